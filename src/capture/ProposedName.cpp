/*
 * Builds the save dialog's proposed name: the time text, "_", the media file's name without its
 * folder or last extension, then the given extension.
 */
#include "ProposedName.h"

QString proposedFileName(const QString &timeText, const QString &currentFileName,
                         const QString &extension)
{
    // Windows-style paths may reach us too (a drive letter, backslashes).
    qsizetype start = 0;
    // Scans back for the last slash, backslash or colon, so "C:\clips\a.b.mp4" yields "a.b.mp4".
    for (qsizetype i = currentFileName.size(); i > 0; --i) {
        const QChar c = currentFileName.at(i - 1);
        if (c == u'\\' || c == u'/' || c == u':') {
            start = i;
            break;
        }
    }
    QString name = currentFileName.mid(start);
    // Only the last dot is cut ("a.b.mp4" gives "a.b"); a name without a dot stays whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return timeText + u'_' + name + extension;
}
