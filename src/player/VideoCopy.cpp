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
        const QImage picture = VideoWindow1->grabPixels().convertToFormat(QImage::Format_RGB888);
        switch (syu) {
        case 0:
            QGuiApplication::clipboard()->setImage(picture);
            ShowInformation(this, QStringLiteral("Vidarno"), QStringLiteral("画面コピーしました。"));
            break;
        case 1:
        case 2:
        case 3: {
            if (FileSaveDialog1->exec() != QDialog::Accepted || FileSaveDialog1->selectedFiles().isEmpty())
                return;
            const QString path = FileSaveDialog1->selectedFiles().first();
            if (syu == 1)
                writePng(picture, path);
            else if (syu == 2)
                writeJpeg(picture, path);
            else
                writeBmp(picture, path);
            break;
        }
        case 4: {
            const QString path = programFolderOrDataFolder(QCoreApplication::applicationFilePath())
                                 + QStringLiteral("壁紙用画像ファイル.bmp");
            writeBmp(picture, path);
            setDesktopWallpaper(path);
            break;
        }
        }
    });
}
