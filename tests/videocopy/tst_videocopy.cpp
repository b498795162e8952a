// Frame capture from the player window: the five kinds from their buttons,
// menu items and letter keys; the written pictures against a screenshot of
// the video area; the proposed names; the clipboard; the wallpaper; cancel
// and failures.
#include "Application.h"
#include "FilterGraph.h"
#include "Fixtures.h"
#include "Globals.h"
#include "PrivateDisplay.h"
#include "SettingsPath.h"
#include "Unit1.h"
#include "VideoWindow.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <jpeglib.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const QString kWallpaperName = QStringLiteral("壁紙用画像ファイル.bmp");
const QString kCopied = QStringLiteral("Vidarno\n画面コピーしました。");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint32 be32(const QByteArray &b, qsizetype i)
{
    return quint32(quint8(b[i])) << 24 | quint32(quint8(b[i + 1])) << 16 | quint32(quint8(b[i + 2])) << 8 | quint8(b[i + 3]);
}
quint16 be16(const QByteArray &b, qsizetype i) { return quint16(quint8(b[i]) << 8 | quint8(b[i + 1])); }
quint32 le32(const QByteArray &b, qsizetype i)
{
    return quint32(quint8(b[i])) | quint32(quint8(b[i + 1])) << 8 | quint32(quint8(b[i + 2])) << 16 | quint32(quint8(b[i + 3])) << 24;
}
quint16 le16(const QByteArray &b, qsizetype i) { return quint16(quint8(b[i]) | quint8(b[i + 1]) << 8); }

// Everything in a folder, hidden files included.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QImage rgb(const QImage &img) { return img.convertToFormat(QImage::Format_RGB32); }

double meanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    if (x.size() != y.size() || x.isNull())
        return 1e9;
    qint64 total = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row), *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            total += qAbs(int(p[i]) - int(q[i]));
    }
    return double(total) / (double(x.width()) * x.height() * 3);
}

// "PNG 998 595" as ImageMagick reads the file; empty when it cannot.
QString identify(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), path});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The format fields that say how the file was written. Empty when they are as
// the capture writes them, else what is wrong.
QString formatFault(int kind, const QByteArray &f, const QSize &size)
{
    if (kind == 1) {
        if (!f.startsWith("\x89PNG\r\n\x1a\n") || f.mid(12, 4) != "IHDR")
            return QStringLiteral("no PNG");
        if (QSize(int(be32(f, 16)), int(be32(f, 20))) != size)
            return QStringLiteral("PNG size");
        if (f[24] != 8 || f[25] != 2 || f[28] != 0)
            return QStringLiteral("PNG not 8-bit truecolour without alpha, not interlaced");
        const qsizetype idat = f.indexOf("IDAT");
        if (idat < 0 || (quint8(f[idat + 4]) & 0x0f) != 8)
            return QStringLiteral("no deflate stream");
        // zlib writes FLEVEL 3 for levels 7 to 9; its default level 6 gives 2.
        if ((quint8(f[idat + 5]) >> 6) != 3)
            return QStringLiteral("deflate level not 7");
        return QString();
    }
    if (kind == 2) {
        if (!f.startsWith("\xff\xd8"))
            return QStringLiteral("no JPEG");
        QList<int> frames;
        QMap<int, QList<int>> tables;
        static const int zigzag[64] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48,
                                       41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22,
                                       15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55,
                                       62, 63};
        QSize frameSize;
        int components = 0;
        for (qsizetype pos = 2; pos + 4 <= f.size();) {
            const int marker = quint8(f[pos + 1]);
            const int len = be16(f, pos + 2);
            const QByteArray seg = f.mid(pos + 4, len - 2);
            if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
                frames << marker;
                frameSize = QSize(be16(seg, 3), be16(seg, 1));
                components = quint8(seg[5]);
            } else if (marker == 0xdb) {
                for (qsizetype i = 0; i + 65 <= seg.size(); i += 65) {
                    QList<int> natural(64);
                    for (int k = 0; k < 64; ++k)
                        natural[zigzag[k]] = quint8(seg[i + 1 + k]);
                    tables[quint8(seg[i]) & 0x0f] = natural;
                }
            } else if (marker == 0xda) {
                break;
            }
            pos += 2 + len;
        }
        if (frames != QList<int>{0xc0} || components != 3)
            return QStringLiteral("JPEG not baseline colour");
        if (frameSize != size)
            return QStringLiteral("JPEG size");
        // libjpeg's standard tables scaled for quality 90.
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        cinfo.in_color_space = JCS_RGB;
        cinfo.input_components = 3;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        QString fault;
        for (int t = 0; t < 2; ++t) {
            QList<int> expected(64);
            for (int i = 0; i < 64; ++i)
                expected[i] = cinfo.quant_tbl_ptrs[t]->quantval[i];
            if (tables.value(t) != expected)
                fault = QStringLiteral("JPEG tables not those of quality 90");
        }
        jpeg_destroy_compress(&cinfo);
        return fault;
    }
    if (kind == 3 || kind == 4) {
        if (!f.startsWith("BM") || f.size() < 54 || le32(f, 2) != quint32(f.size()))
            return QStringLiteral("no BMP");
        if (QSize(int(le32(f, 18)), int(le32(f, 22))) != size)
            return QStringLiteral("BMP size or not bottom-up");
        if (le16(f, 28) != 24 || le32(f, 30) != 0)
            return QStringLiteral("BMP not 24-bit uncompressed");
        return QString();
    }
    return QStringLiteral("no file kind");
}

// Calls onModal with the modal window of type T once it has been open holdMs,
// while action runs. onModal closes it.
template <typename T>
void whenModal(int holdMs, const std::function<void(T *)> &onModal, const std::function<void()> &action)
{
    QTimer poll;
    poll.setInterval(10);
    QElapsedTimer open;
    T *seen = nullptr;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!w)
            return;
        if (w != seen) {
            seen = w;
            open.start();
        }
        if (open.elapsed() >= holdMs) {
            seen = nullptr;
            onModal(w);
        }
    });
    poll.start();
    action();
    poll.stop();
}

// A file name typed into the save dialog as a user would: the whole path.
void typeAndAccept(QFileDialog *dlg, const QString &path)
{
    if (auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        edit->setText(path);
    QMetaObject::invokeMethod(dlg, "accept", Qt::DirectConnection);
}

QString proposedInDialog(QFileDialog *dlg)
{
    auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    return edit ? edit->text() : QString();
}

// ---- X11: the root window's background ----

Pixmap rootPixmap(Display *dpy)
{
    const Atom atom = XInternAtom(dpy, "_XROOTPMAP_ID", True);
    if (!atom)
        return 0;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    Pixmap result = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, 1, False, XA_PIXMAP, &type, &format, &n, &after, &data) == Success
        && type == XA_PIXMAP && n == 1)
        result = *reinterpret_cast<Pixmap *>(data);
    if (data)
        XFree(data);
    return result;
}

// The pixmap's pixels, for the usual 24-bit TrueColor visual of Xvfb.
QImage pixmapImage(Display *dpy, Pixmap pm, const QSize &size)
{
    XImage *xi = XGetImage(dpy, pm, 0, 0, unsigned(size.width()), unsigned(size.height()), AllPlanes, ZPixmap);
    if (!xi)
        return QImage();
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, QRgb(XGetPixel(xi, x, y)) | 0xff000000);
    XDestroyImage(xi);
    return img;
}

} // namespace

class TstVideoCopy : public QObject
{
    Q_OBJECT

    std::unique_ptr<TFormVidarno> mForm;
    QString mClip;
    QString mOut;          // where the save dialog writes
    QString mProgramDir;   // where the wallpaper file goes
    QString mWallpaper;
    QByteArray mWallpaperBefore; // a wallpaper file that was there before the tests
    Display *mDpy = nullptr;

    VideoWindow *area() const { return mForm->VideoWindow1; }

    // What the screen shows in the video area now.
    QImage screenshot() const
    {
        const QPoint at = area()->mapTo(mForm.get(), QPoint(0, 0));
        return rgb(mForm->screen()->grabWindow(mForm->winId(), at.x(), at.y(), area()->width(), area()->height()).toImage());
    }

    // Waits for the writes the captures have handed on.
    void waitForWriter()
    {
        if (auto *pool = mForm->findChild<QThreadPool *>())
            QVERIFY(pool->waitForDone(30000));
        QTest::qWait(50); // a failure's report is queued to the UI thread
    }

    void play()
    {
        if (CurrentFileName != mClip)
            openClip(mClip);
        if (mForm->FilterGraph1->Duration() - mForm->FilterGraph1->Position() < 6000)
            mForm->FilterGraph1->SetPosition(0);
        mForm->FilterGraph1->Play();
        const quint64 frames = area()->framesShown();
        QVERIFY(fixtures::waitFor([&] { return area()->framesShown() > frames + 5; }, 10000));
    }

    void pauseAt(int ms)
    {
        mForm->FilterGraph1->Pause();
        mForm->FilterGraph1->SetPosition(ms);
        QVERIFY(fixtures::waitFor([&] { return mForm->FilterGraph1->State() == gsPaused && mForm->FilterGraph1->Position() == ms; }, 10000));
        QTest::qWait(300); // the frame of the position on screen
    }

    void openClip(const QString &path)
    {
        QCOMPARE(fixtures::captureMessageBoxes([&] { mForm->myFileOpen(path); }), QStringList());
        QCOMPARE(mForm->FilterGraph1->State(), gsPlaying);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X11 display");
        mDpy = XOpenDisplay(nullptr);
        QVERIFY(mDpy);
        // The root window only: no desktop's own setting is touched.
        qputenv("XDG_CURRENT_DESKTOP", "");
        qputenv("XDG_DATA_HOME", QFile::encodeName(fixtures::scratchFolder() + QStringLiteral("/data")));

        fixtures::ClipOptions o;
        o.seconds = 30;
        mClip = fixtures::makeClip(fixtures::scratchFolder() + QStringLiteral("/media"), QStringLiteral("clip.mp4"),
                                   fixtures::Kind::Mp4H264Aac, o);
        QVERIFY(!mClip.isEmpty());
        mOut = fixtures::scratchFolder() + QStringLiteral("/保存先");
        QVERIFY(QDir().mkpath(mOut));

        // The program folder is the test program's; a wallpaper file of an
        // earlier run is put back at the end.
        mProgramDir = programFolderOrDataFolder(QCoreApplication::applicationFilePath());
        mWallpaper = mProgramDir + kWallpaperName;
        if (QFileInfo(mWallpaper).isFile())
            mWallpaperBefore = readAll(mWallpaper);

        mForm = std::make_unique<TFormVidarno>(QStringList());
        mForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(mForm.get()));
        mForm->FileSaveDialog1->setDirectory(mOut);
    }

    void cleanupTestCase()
    {
        mForm.reset();
        QFile::remove(mWallpaper);
        QDir(mWallpaper).removeRecursively();
        if (!mWallpaperBefore.isEmpty()) {
            QFile f(mWallpaper);
            if (f.open(QIODevice::WriteOnly))
                f.write(mWallpaperBefore);
        }
        if (mDpy)
            XCloseDisplay(mDpy);
    }

    // The name proposed in the save dialog, for every file kind; cancel
    // writes nothing. The first row runs before anything was opened.
    void proposedName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("nothing opened") << "" << 1 << "0-00-00_.png";
        QTest::newRow("several dots") << "a.b.mp4" << 2 << "0-00-12_a.b.jpg";
        QTest::newRow("leading dot only") << ".hidden" << 3 << "0-00-12_.bmp";
        QTest::newRow("no dot") << "noext" << 1 << "0-00-12_noext.png";
        QTest::newRow("japanese") << "旅行 2024.06.webm.mp4" << 2 << "0-00-12_旅行 2024.06.webm.jpg";
    }
    void proposedName()
    {
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(QString, proposed);
        if (!file.isEmpty()) {
            const QString path = fixtures::scratchFolder() + QStringLiteral("/names/") + file;
            QDir().mkpath(QFileInfo(path).path());
            QFile::remove(path);
            QVERIFY(QFile::copy(mClip, path));
            openClip(path);
            pauseAt(12345);
            if (QTest::currentTestFailed())
                return;
        }
        const QStringList before = entries(mOut);
        QString shown;
        const QStringList boxes = fixtures::captureMessageBoxes([&] {
            whenModal<QFileDialog>(0, [&](QFileDialog *dlg) {
                shown = proposedInDialog(dlg);
                dlg->reject();
            }, [&] { mForm->videoCopy(kind); });
            waitForWriter();
        });
        QCOMPARE(shown, proposed);
        QCOMPARE(boxes, QStringList());
        QCOMPARE(entries(mOut), before);
    }

    // Each kind from its button, menu item and letter key. The save dialog
    // gets a name without extension where a file of that name is there
    // already: it is replaced without a question, in the kind's format.
    void commands_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("kind");
        const char *inputs[] = {"button", "menu", "key"};
        for (const char *input : inputs)
            for (int kind = 0; kind <= 4; ++kind)
                QTest::newRow(QByteArray(input).append(' ').append(QByteArray::number(kind)).constData())
                    << QString::fromLatin1(input) << kind;
    }
    void commands()
    {
        QFETCH(QString, input);
        QFETCH(int, kind);
        if (mForm->FilterGraph1->State() != gsPaused) {
            openClip(mClip);
            pauseAt(2000);
            if (QTest::currentTestFailed())
                return;
        }
        QToolButton *const buttons[] = {mForm->sbtnCopy, mForm->sbtnPNG, mForm->sbtnJPEG, mForm->sbtnBMP, mForm->sbtnKabe};
        QAction *const items[] = {mForm->pmCopy, mForm->pmPNG, mForm->pmJPEG, mForm->pmBMP, mForm->pmKabe};
        const Qt::Key keys[] = {Qt::Key_C, Qt::Key_P, Qt::Key_J, Qt::Key_B, Qt::Key_K};
        auto command = [&] {
            if (input == QLatin1String("button")) {
                QVERIFY(buttons[kind]->isVisible());
                QTest::mouseClick(buttons[kind], Qt::LeftButton);
            } else if (input == QLatin1String("menu")) {
                items[kind]->trigger();
            } else {
                QTest::keyClick(area(), keys[kind]);
            }
        };

        const QString target = QStringLiteral("%1/%2-%3").arg(mOut, input).arg(kind);
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older file");
        }
        QFile::remove(mWallpaper);
        QGuiApplication::clipboard()->setText(QStringLiteral("text before"));

        const QStringList boxes = fixtures::captureMessageBoxes([&] {
            if (kind >= 1 && kind <= 3)
                fixtures::answerFileDialog(target, command);
            else
                command();
            waitForWriter();
        });
        const QSize size = area()->size();
        if (kind == 0) {
            QCOMPARE(boxes, QStringList{kCopied});
            const QMimeData *data = QGuiApplication::clipboard()->mimeData();
            QVERIFY(data && data->hasImage() && !data->hasText());
            QCOMPARE(QGuiApplication::clipboard()->image().size(), size);
        } else {
            QCOMPARE(boxes, QStringList());
            const QString file = kind == 4 ? mWallpaper : target;
            const QString fault = formatFault(kind, readAll(file), size);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        // No temporary file stays behind.
        QVERIFY(!entries(mOut).join(u'|').contains(QLatin1String(".tmp")));
        QVERIFY(!entries(mProgramDir).join(u'|').contains(QLatin1String(".tmp")));
    }

    // While playing: the result is the picture of the moment of the command,
    // pixel for pixel what the screen showed there (JPEG within its loss),
    // and playback goes on while the dialog or message is open.
    void picture_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("clipboard") << 0;
        QTest::newRow("png") << 1;
        QTest::newRow("jpeg") << 2;
        QTest::newRow("bmp") << 3;
        QTest::newRow("wallpaper") << 4;
    }
    void picture()
    {
        QFETCH(int, kind);
        play();
        if (QTest::currentTestFailed())
            return;
        static const char *const ext[] = {"", ".png", ".jpg", ".bmp", ""};
        const QString target = mOut + QStringLiteral("/playing") + QLatin1String(ext[kind]);
        QFile::remove(target);
        const Pixmap rootBefore = rootPixmap(mDpy);

        QImage clipboardWhileOpen, shownWhileOpen;
        quint64 framesWhileOpen = 0;
        const quint64 framesAtCommand = area()->framesShown();
        // Taken just before the command, with no event in between: the same frame.
        const QImage shown = screenshot();
        const QSize size = area()->size();
        QCOMPARE(shown.size(), size);

        auto onModal = [&](QDialog *dlg) {
            framesWhileOpen = area()->framesShown();
            shownWhileOpen = screenshot();
            if (kind == 0) {
                clipboardWhileOpen = rgb(QGuiApplication::clipboard()->image());
                dlg->done(QMessageBox::Ok);
            } else {
                typeAndAccept(qobject_cast<QFileDialog *>(dlg), target);
            }
        };
        QStringList boxes;
        if (kind == 0)
            whenModal<QMessageBox>(700, onModal, [&] { mForm->pmCopy->trigger(); });
        else if (kind <= 3)
            boxes = fixtures::captureMessageBoxes([&] {
                whenModal<QFileDialog>(700, onModal, [&] { mForm->videoCopy(kind); });
                waitForWriter();
            });
        else
            boxes = fixtures::captureMessageBoxes([&] { mForm->pmKabe->trigger(); waitForWriter(); });
        QCOMPARE(boxes, QStringList());

        // A picture with black bars beside it.
        QCOMPARE(shown.pixel(2, size.height() / 2) & 0xffffff, 0u);
        QVERIFY(shown.pixel(size.width() / 2, size.height() / 2) & 0xffffff);

        if (kind != 4) {
            QVERIFY2(framesWhileOpen > framesAtCommand + 10,
                     qPrintable(QStringLiteral("%1 frames while open").arg(framesWhileOpen - framesAtCommand)));
            QVERIFY(meanDifference(shownWhileOpen, shown) > 0); // the picture moved on meanwhile
        }
        if (kind == 0) {
            QCOMPARE(clipboardWhileOpen, shown);
            return;
        }

        const QString file = kind == 4 ? mWallpaper : target;
        const QByteArray bytes = readAll(file);
        const QString fault = formatFault(kind, bytes, size);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        static const char *const magick[] = {"", "PNG", "JPEG", "BMP", "BMP"};
        const QString seen = identify(file);
        QVERIFY2(seen.startsWith(QLatin1String(magick[kind])) && seen.endsWith(QStringLiteral(" %1 %2").arg(size.width()).arg(size.height())),
                 qPrintable(seen));
        const QImage written = QImage::fromData(bytes);
        if (kind == 2) {
            // Within the loss, and nearer to the moment of the command than to a later one.
            const double diff = meanDifference(written, shown);
            const double later = meanDifference(written, shownWhileOpen);
            QVERIFY2(diff < 3.0 && diff < later, qPrintable(QStringLiteral("%1 %2").arg(diff).arg(later)));
        } else {
            QCOMPARE(rgb(written), shown);
        }

        if (kind == 4) {
            // The root window shows the picture, filling the screen.
            const Pixmap pm = rootPixmap(mDpy);
            QVERIFY(pm && pm != rootBefore);
            const int scr = DefaultScreen(mDpy);
            const QSize rootSize(DisplayWidth(mDpy, scr), DisplayHeight(mDpy, scr));
            const QSize scaled = size.scaled(rootSize, Qt::KeepAspectRatioByExpanding);
            const QImage expected = shown.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                        .copy(QRect(QPoint((scaled.width() - rootSize.width()) / 2,
                                                           (scaled.height() - rootSize.height()) / 2), rootSize));
            const double diff = meanDifference(pixmapImage(mDpy, pm, rootSize), expected);
            QVERIFY2(diff < 3.0, qPrintable(QString::number(diff)));
        }
    }

    // The picture has the video area's size of the moment.
    void pictureFollowsResize()
    {
        const QSize old = mForm->size();
        mForm->resize(old.width() - 123, old.height() - 77);
        QVERIFY(fixtures::waitFor([&] { return mForm->size() == QSize(old.width() - 123, old.height() - 77); }));
        QTest::qWait(200);
        const QStringList boxes = fixtures::captureMessageBoxes([&] { mForm->pmCopy->trigger(); });
        QCOMPARE(boxes, QStringList{kCopied});
        QCOMPARE(QGuiApplication::clipboard()->image().size(), area()->size());
        mForm->resize(old);
    }

    // A file that cannot be written: the error report with the reason, and
    // nothing left behind, neither under the name nor as a temporary file.
    void unwritableTarget_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("reason");
        const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
        const QString notDir = QString::fromLocal8Bit(std::strerror(ENOTDIR));
        for (int kind = 1; kind <= 3; ++kind) {
            QTest::addRow("%d into a missing folder", kind) << kind << "missing folder/frame" << missing;
            QTest::addRow("%d below a file", kind) << kind << "plain.txt/frame" << notDir;
        }
        QTest::newRow("wallpaper over a folder") << 4 << "" << QString::fromLocal8Bit(std::strerror(EISDIR));
    }
    void unwritableTarget()
    {
        QFETCH(int, kind);
        QFETCH(QString, where);
        QFETCH(QString, reason);
        mForm->FilterGraph1->Pause();
        {
            QFile plain(mOut + QStringLiteral("/plain.txt"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
        QFile::remove(mWallpaper);
        if (kind == 4)
            QVERIFY(QDir().mkpath(mWallpaper));
        const QString target = kind == 4 ? mWallpaper : mOut + QLatin1Char('/') + where;
        const QStringList outBefore = entries(mOut);
        const QStringList programBefore = entries(mProgramDir);
        const Pixmap rootBefore = rootPixmap(mDpy);

        const QStringList boxes = fixtures::captureMessageBoxes([&] {
            if (kind == 4) {
                mForm->pmKabe->trigger();
            } else {
                whenModal<QFileDialog>(0, [&](QFileDialog *dlg) { typeAndAccept(dlg, target); },
                                       [&] { mForm->videoCopy(kind); });
            }
            waitForWriter();
        }, 400);
        QCOMPARE(boxes, QStringList{QStringLiteral("Vidarno\n%1 に書き込めません: %2").arg(target, reason)});
        QCOMPARE(entries(mOut), outBefore);
        QCOMPARE(entries(mProgramDir), programBefore);
        if (kind == 4) {
            QVERIFY(entries(mWallpaper).isEmpty());
            QCOMPARE(rootPixmap(mDpy), rootBefore); // the wallpaper stays as it was
            QDir(mWallpaper).removeRecursively();
        }
    }

    // Another program took the clipboard later than our last input: the
    // error report instead of the success message.
    void clipboardRefused()
    {
        const Window owner = XCreateSimpleWindow(mDpy, DefaultRootWindow(mDpy), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(mDpy, "CLIPBOARD", False);
        QThread::msleep(20); // server time moves past the player's last event
        XSetSelectionOwner(mDpy, clipboard, owner, CurrentTime);
        XSync(mDpy, False);
        QCOMPARE(XGetSelectionOwner(mDpy, clipboard), owner);

        const QStringList boxes = fixtures::captureMessageBoxes([&] { QTest::keyClick(area(), Qt::Key_C); });
        QCOMPARE(boxes, QStringList{QStringLiteral("Vidarno\nクリップボードを開けません")});
        QCOMPARE(XGetSelectionOwner(mDpy, clipboard), owner);
        XDestroyWindow(mDpy, owner);
        XSync(mDpy, False);
    }
};

int main(int argc, char **argv)
{
    // A display of our own: the screenshots compared with the captures must
    // not catch another suite's window over the player, and only this
    // display's root window gets a wallpaper.
    PrivateDisplay display;
    display.startOrShare();
    TApplication app(argc, argv);
    TstVideoCopy t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_videocopy.moc"
