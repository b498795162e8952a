/*
 * Picks where the program's files live: beside the program when the process may write into its
 * folder, otherwise in a "vidarno" folder under an XDG base, which is created on the way.
 */
#include "SettingsPath.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

// Write and search permission together are what creating a file in the folder needs; access()
// checks them for the real user.
bool folderWritable(const QString &folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are to be ignored), else the fallback below the home folder.
QString xdgFolder(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + fallback;
}

QString vidarnoFolder(const QString &base)
{
    // cleanPath folds a doubled slash, so a base of "/home/u/.config/" still gives
    // "/home/u/.config/vidarno".
    const QString folder = QDir::cleanPath(base + QStringLiteral("/vidarno"));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/');
}

} // namespace

QString settingsFilePath(const QString &programPath)
{
    const QFileInfo program(programPath);
    QString name = program.fileName();
    // Only the file name is searched, so dots in folder names never count: "vidarno.bin" gives
    // "vidarno.ini", and ".vidarno" gives ".ini".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    name += QStringLiteral(".ini");

    const QString folder = program.absolutePath();
    if (folderWritable(folder))
        return QDir(folder).filePath(name);
    return vidarnoFolder(xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"))) + name;
}

QString dataFolder()
{
    return vidarnoFolder(xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")));
}

QString programFolderOrDataFolder(const QString &programPath)
{
    const QString folder = QFileInfo(programPath).absolutePath();
    // absolutePath() ends with '/' only for the root folder.
    if (folderWritable(folder))
        return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return dataFolder();
}
