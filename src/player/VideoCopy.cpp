// Capture of the video area's picture.
#include "Application.h"
#include "FilterGraph.h"
#include "Globals.h"
#include "ImageWriters.h"
#include "ProposedName.h"
#include "SettingsPath.h"
#include "Unit1.h"
#include "VideoWindow.h"
#include "Wallpaper.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QThreadPool>

#include <functional>

namespace {

// Encoding a picture and writing it out takes long enough (PNG most of all,
// and the wallpaper's scaling to the screen) to hold up the frames on screen,
// so it happens on a thread of its own. One capture after the other, so two
// wallpaper captures in a row end with the second picture. The pool belongs
// to the window: closing the window waits for a write in progress.
QThreadPool *captureWriter(QObject *owner)
{
    const QString name = QStringLiteral("captureWriter");
    auto *pool = owner->findChild<QThreadPool *>(name, Qt::FindDirectChildrenOnly);
    if (!pool) {
        pool = new QThreadPool(owner);
        pool->setObjectName(name);
        pool->setMaxThreadCount(1);
    }
    return pool;
}

// Runs job on the writer; an error it raises reaches the error report on the
// UI thread, as one raised by the command itself would.
void writeInBackground(QObject *owner, std::function<void()> job)
{
    QThreadPool *pool = captureWriter(owner);
    pool->start([pool, job = std::move(job)] {
        try {
            job();
        } catch (const std::exception &e) {
            const QString error = QString::fromUtf8(e.what());
            // Queued to the pool, which lives on the UI thread: a report still
            // pending when the window goes is dropped with the pool.
            QMetaObject::invokeMethod(pool, [error] { TApplication::ShowException(error); }, Qt::QueuedConnection);
        }
    });
}

void copyToClipboard(const QImage &picture)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto *data = new QMimeData; // the clipboard's from here on
    data->setImageData(picture);
    clipboard->setMimeData(data);
    // The window system may refuse (another program took the clipboard after
    // our last input); the clipboard then still serves that program's data.
    if (clipboard->mimeData() != data)
        throw CaptureError(QStringLiteral("クリップボードを開けません"));
}

} // namespace

void TFormVidarno::videoCopy(int syu)
{
    static const char *const extensions[] = {"", ".png", ".jpg", ".bmp", ""};
    if (syu < 0 || syu > 4)
        return;
    reportErrors([&] {
        // The name and the picture are both of the moment the command arrives.
        const int position = FilterGraph1->Active() ? FilterGraph1->Position() : 0;
        const QString name = proposedFileName(JiFunByo(quint32(position), QStringLiteral("-")), CurrentFileName,
                                              QString::fromLatin1(extensions[syu]));
        FileSaveDialog1->selectFile(name);
        // 24-bit colour; the writers lay it out as their formats want.
        const QImage picture = VideoWindow1->grabPixels();
        switch (syu) {
        case 0:
            copyToClipboard(picture);
            ShowInformation(this, QStringLiteral("Vidarno"), QStringLiteral("画面コピーしました。"));
            break;
        case 1:
        case 2:
        case 3: {
            // The picture plays on while the dialog is open.
            if (FileSaveDialog1->exec() != QDialog::Accepted || FileSaveDialog1->selectedFiles().isEmpty())
                return;
            // Exactly the name chosen: no extension is added or changed.
            const QString path = FileSaveDialog1->selectedFiles().first();
            writeInBackground(this, [syu, picture, path] {
                if (syu == 1)
                    writePng(picture, path);
                else if (syu == 2)
                    writeJpeg(picture, path);
                else
                    writeBmp(picture, path);
            });
            break;
        }
        case 4: {
            const QString path = programFolderOrDataFolder(QCoreApplication::applicationFilePath())
                                 + QStringLiteral("壁紙用画像ファイル.bmp");
            // A file that could not be written leaves the wallpaper as it was.
            writeInBackground(this, [picture, path, monitors = wallpaperMonitors()] {
                writeBmp(picture, path);
                setDesktopWallpaper(path, monitors);
            });
            break;
        }
        }
    });
}
