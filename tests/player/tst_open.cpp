// Opening media into the player window: from the dialog, by a drop and
// directly; what the window shows after success and after failure; close.
#include "Application.h"
#include "FilterGraph.h"
#include "Fixtures.h"
#include "Globals.h"
#include "Knob.h"
#include "ProgressBar.h"
#include "Unit1.h"
#include "Unit2.h"
#include "VideoWindow.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>
#include <memory>

using fixtures::Kind;

namespace {

const QString kFailText = QStringLiteral("\r\n上記ファイルを開けませんでした。\r\n対応するメディアファイルではない可能性があります。");
const QString kFolderBox = QStringLiteral("Vidarno\nドロップされたのはフォルダなので開けません\r\nファイルをドロップしてください");

QString mainFailBox(const QString &path) { return QStringLiteral("Vidarno main\n") + path + kFailText; }
QString previewFailBox(const QString &path) { return QStringLiteral("Vidarno preview\n") + path + kFailText; }

bool allBlack(const QImage &img)
{
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0)
                return false;
    return true;
}

} // namespace

class TstOpen : public QObject
{
    Q_OBJECT

    // A Japanese folder with spaces holds every fixture.
    QString mFolder;
    QMap<QString, QString> mClips;
    std::unique_ptr<TFormVidarno> mForm;
    std::unique_ptr<TForm2> mPreview;

    QString clip(const QString &key) { return mClips.value(key); }

    // A drop as the window system delivers it: enter at a point over the
    // picture, then drop, through the window's own event routing.
    void drop(const QList<QUrl> &urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = mForm->VideoWindow1->mapTo(mForm.get(), mForm->VideoWindow1->rect().center());
        mDropTaken = fixtures::dropOn(mForm.get(), at, mime);
        mDropTarget = mForm->childAt(at);
    }
    // On a failure: whether the window took the last drop, and what lay under it.
    bool mDropTaken = false;
    QPointer<QWidget> mDropTarget;

    // The drop is handled from a queued call, so its boxes may come late.
    QStringList dropAndCollect(const QList<QUrl> &urls, int expectedBoxes)
    {
        return fixtures::captureMessageBoxes([&] { drop(urls); }, 600, expectedBoxes);
    }

    // What an open leaves on the window, for comparing before and after.
    struct Shown
    {
        QString caption, fileName, fileHint, size;
        int max;
        bool timer1, timer2;
        bool operator==(const Shown &o) const
        {
            return caption == o.caption && fileName == o.fileName && fileHint == o.fileHint && size == o.size
                   && max == o.max && timer1 == o.timer1 && timer2 == o.timer2;
        }
    };
    Shown shown() const
    {
        return {mForm->windowTitle(), mForm->lblFilename->text(), mForm->lblFilename->toolTip(),
                mForm->lblSize->text(), mForm->ProgressBar1->Max(), mForm->Timer1->isActive(),
                mForm->Timer2->isActive()};
    }

    void expectUntouched()
    {
        QCOMPARE(mForm->windowTitle(), QStringLiteral("Vidarno"));
        QCOMPARE(mForm->lblFilename->text(), QStringLiteral("FileName"));
        QCOMPARE(mForm->lblSize->text(), QStringLiteral("VideoSize"));
        QCOMPARE(mForm->ProgressBar1->Max(), 100);
        QVERIFY(!mForm->Timer1->isActive());
        QVERIFY(!mForm->Timer2->isActive());
        QVERIFY(CurrentFileName.isEmpty());
        QVERIFY(!PreviewLoaded);
    }

    void expectPlaying(const QString &path)
    {
        QCOMPARE(CurrentFileName, path);
        QCOMPARE(mForm->windowTitle(), QFileInfo(path).absolutePath());
        QCOMPARE(mForm->lblFilename->text(), QFileInfo(path).fileName());
        QCOMPARE(mForm->FilterGraph1->State(), gsPlaying);
    }

private slots:
    void initTestCase()
    {
        mFolder = fixtures::scratchFolder() + QStringLiteral("/動画 フォルダ");
        const struct { const char *key; const char *name; Kind kind; } clips[] = {
            {"mp4", "クリップ 1.mp4", Kind::Mp4H264Aac},
            {"webm", "clip two.webm", Kind::WebmVp9Opus},
            {"ogg", "clip.ogg", Kind::OggTheoraVorbis},
            {"mp3", "音声 だけ.mp3", Kind::Mp3},
        };
        for (const auto &c : clips) {
            const QString path = fixtures::makeClip(mFolder, QString::fromUtf8(c.name), c.kind);
            QVERIFY2(!path.isEmpty(), c.name);
            mClips.insert(QString::fromLatin1(c.key), path);
        }
        // Random bytes under a media name.
        QFile junk(mFolder + QStringLiteral("/壊れた ファイル.mp4"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        QRandomGenerator gen(1234);
        gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        junk.write(bytes);
        junk.close();
        mClips.insert(QStringLiteral("junk"), junk.fileName());
        // A media file without an extension, a folder, and a folder with a dot.
        QVERIFY(QFile::copy(clip("mp4"), mFolder + QStringLiteral("/拡張子なし")));
        mClips.insert(QStringLiteral("noext"), mFolder + QStringLiteral("/拡張子なし"));
        QVERIFY(QDir().mkpath(mFolder + QStringLiteral("/sub folder")));
        mClips.insert(QStringLiteral("folder"), mFolder + QStringLiteral("/sub folder"));
        QVERIFY(QDir().mkpath(mFolder + QStringLiteral("/folder.d")));
        mClips.insert(QStringLiteral("dotfolder"), mFolder + QStringLiteral("/folder.d"));
        // A path far over 255 characters.
        QString deep = mFolder;
        for (int i = 0; deep.size() < 400; ++i)
            deep += QStringLiteral("/長いフォルダ名 %1 abcdefghijklmnopqrstuvwxyz").arg(i);
        QVERIFY(QDir().mkpath(deep));
        const QString longPath = deep + QStringLiteral("/長い パス.mp4");
        QVERIFY(QFile::copy(clip("mp4"), longPath));
        QVERIFY(longPath.size() > 255);
        mClips.insert(QStringLiteral("long"), longPath);
    }

    void init()
    {
        CurrentFileName.clear();
        mPreview = std::make_unique<TForm2>();
        Form2 = mPreview.get();
        mForm = std::make_unique<TFormVidarno>(QStringList());
        mForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(mForm.get()));
    }

    void cleanup()
    {
        mForm.reset();
        Form2 = nullptr;
        mPreview.reset();
    }

    // Success on each kind of media: the window shows the file and plays it
    // with the knobs put back to balance 0, volume 5, speed 1.0.
    void openSuccess_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("size");
        QTest::newRow("H.264/AAC MP4") << "mp4" << "320x240";
        QTest::newRow("VP9/Opus WebM") << "webm" << "320x240";
        QTest::newRow("Theora/Vorbis Ogg") << "ogg" << "320x240";
        QTest::newRow("MP3 (no picture)") << "mp3" << "VideoSize";
    }
    void openSuccess()
    {
        QFETCH(QString, key);
        QFETCH(QString, size);
        const QString path = clip(key);
        // Knobs turned away from where an open puts them.
        mForm->nobBalance->SetPosition(-7);
        mForm->nobVolume->SetPosition(9);
        mForm->nobSpeed->SetPosition(30);

        int barPosition = -1;
        QStringList boxes = fixtures::captureMessageBoxes([&] {
            mForm->myFileOpen(path);
            barPosition = mForm->ProgressBar1->Position();
        });
        QCOMPARE(boxes, QStringList());
        QCOMPARE(barPosition, 0);
        expectPlaying(path);
        QCOMPARE(mForm->lblFilename->toolTip(), QFileInfo(path).fileName());
        QCOMPARE(mForm->lblSize->text(), size);
        QCOMPARE(mForm->ProgressBar1->Min(), 0);
        // The range is the length (an MP3 without a length header tells it
        // only once it plays; its length is then an estimate).
        QVERIFY(fixtures::waitFor([&] { return mForm->ProgressBar1->Max() > 0; }, 3000));
        QCOMPARE(mForm->ProgressBar1->Max(), mForm->FilterGraph1->Duration());
        QVERIFY2(qAbs(mForm->ProgressBar1->Max() - 3000) < 300, qPrintable(QString::number(mForm->ProgressBar1->Max())));
        QVERIFY(mForm->Timer1->isActive());
        QVERIFY(mForm->Timer2->isActive());
        QCOMPARE(mForm->nobBalance->Position(), 0);
        QCOMPARE(mForm->nobVolume->Position(), 5);
        QCOMPARE(mForm->nobSpeed->Position(), 10);
        QCOMPARE(mForm->FilterGraph1->Balance(), 0);
        QCOMPARE(mForm->FilterGraph1->Volume(), 5000);
        QCOMPARE(mForm->FilterGraph1->Rate(), 1.0);
        QVERIFY(mForm->FilterGraph1->hasAudio());
        // Time moves on.
        QVERIFY(fixtures::waitFor([&] { return mForm->FilterGraph1->Position() > 500; }, 5000));
        if (key == QLatin1String("mp3")) {
            QCOMPARE(mForm->VideoWindow1->framesShown(), quint64(0));
            QVERIFY(allBlack(mForm->VideoWindow1->grabPixels()));
        } else {
            // The picture moves: frames keep coming and the area is not black.
            const quint64 before = mForm->VideoWindow1->framesShown();
            QVERIFY(fixtures::waitFor([&] { return mForm->VideoWindow1->framesShown() > before + 5; }, 3000));
            QVERIFY(!allBlack(mForm->VideoWindow1->grabPixels()));
        }
        // Opening the same file again starts over, whatever the knobs show.
        mForm->nobVolume->SetPosition(2);
        boxes = fixtures::captureMessageBoxes([&] { mForm->myFileOpen(path); });
        QCOMPARE(boxes, QStringList());
        QCOMPARE(mForm->FilterGraph1->Volume(), 5000);
        QVERIFY(mForm->FilterGraph1->Position() < 1000);
    }

    // A file that is not media: one report; what the previous open showed
    // stays, the previous media is gone, and the window goes on working.
    void openFailure_data()
    {
        QTest::addColumn<bool>("after");
        QTest::newRow("first open") << false;
        QTest::newRow("after a playing file") << true;
    }
    void openFailure()
    {
        QFETCH(bool, after);
        const QString junk = clip("junk");
        if (after)
            mForm->myFileOpen(clip("mp4"));
        const Shown before = shown();

        const QStringList boxes = fixtures::captureMessageBoxes([&] { mForm->myFileOpen(junk); });
        QCOMPARE(boxes, QStringList{mainFailBox(junk)});
        QCOMPARE(CurrentFileName, junk);
        QVERIFY(shown() == before);
        QVERIFY(mForm->FilterGraph1->Active());
        QVERIFY(mForm->FilterGraph1->State() != gsPlaying);
        QVERIFY(allBlack(mForm->VideoWindow1->grabPixels()));
        if (!after)
            QCOMPARE(mForm->windowTitle(), QStringLiteral("Vidarno"));

        // Still usable: a good file opens and plays.
        QCOMPARE(fixtures::captureMessageBoxes([&] { mForm->myFileOpen(clip("webm")); }), QStringList());
        expectPlaying(clip("webm"));
    }

    // Drops: only the first item, local files only, the extension rule.
    void drop_data()
    {
        QTest::addColumn<QStringList>("items");   // keys of mClips, or a URL
        QTest::addColumn<QString>("opens");       // key expected in CurrentFileName, "" for none
        QTest::addColumn<bool>("plays");
        QTest::addColumn<QStringList>("boxes");   // "main:key", "preview:key", "folder"
        QTest::newRow("one file") << QStringList{"mp4"} << "mp4" << true << QStringList();
        QTest::newRow("several files: the first") << QStringList{"ogg", "mp4", "webm"} << "ogg" << true
                                                  << QStringList();
        QTest::newRow("long path") << QStringList{"long"} << "long" << true << QStringList();
        QTest::newRow("no extension") << QStringList{"noext"} << "" << false << QStringList{"folder"};
        QTest::newRow("folder") << QStringList{"folder"} << "" << false << QStringList{"folder"};
        QTest::newRow("folder with a dot") << QStringList{"dotfolder"} << "dotfolder" << false
                                           << QStringList{"main:dotfolder", "preview:dotfolder"};
        QTest::newRow("not media") << QStringList{"junk"} << "junk" << false
                                   << QStringList{"main:junk", "preview:junk"};
        QTest::newRow("remote address") << QStringList{"https://example.com/a.mp4"} << "" << false
                                        << QStringList();
        QTest::newRow("remote first, local second") << QStringList{"https://example.com/a.mp4", "mp4"} << ""
                                                    << false << QStringList();
    }
    void drop()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, opens);
        QFETCH(bool, plays);
        QFETCH(QStringList, boxes);
        QList<QUrl> urls;
        for (const QString &item : items)
            urls << (mClips.contains(item) ? QUrl::fromLocalFile(clip(item)) : QUrl(item));
        QStringList expected;
        for (const QString &b : boxes) {
            if (b == QLatin1String("folder"))
                expected << kFolderBox;
            else if (b.startsWith(QLatin1String("main:")))
                expected << mainFailBox(clip(b.mid(5)));
            else
                expected << previewFailBox(clip(b.mid(8)));
        }

        const QStringList seen = dropAndCollect(urls, int(expected.size()));
        if (seen != expected)
            qWarning() << "the window" << (mDropTaken ? "took" : "did not take") << "the drop, onto" << mDropTarget
                       << "at" << mForm->geometry();
        QCOMPARE(seen, expected);
        if (opens.isEmpty()) {
            expectUntouched();
            QVERIFY(!mForm->FilterGraph1->Active());
            return;
        }
        QCOMPARE(CurrentFileName, clip(opens));
        QVERIFY(PreviewLoaded);
        if (plays) {
            expectPlaying(clip(opens));
            QVERIFY(mPreview->FilterGraph1->State() == gsPaused);
        } else {
            QCOMPARE(mForm->windowTitle(), QStringLiteral("Vidarno"));
            QVERIFY(mForm->FilterGraph1->State() != gsPlaying);
        }
    }

    // The open button with the dialog, and the O key with the dialog cancelled.
    void dialog()
    {
        QStringList boxes;
        fixtures::answerFileDialog(QString(), [&] {
            boxes = fixtures::captureMessageBoxes([&] { QTest::keyClick(mForm.get(), Qt::Key_O); });
        });
        QCOMPARE(boxes, QStringList());
        expectUntouched();

        fixtures::answerFileDialog(clip("webm"), [&] {
            boxes = fixtures::captureMessageBoxes([&] { QTest::mouseClick(mForm->sbtnOpen, Qt::LeftButton); });
        });
        QCOMPARE(boxes, QStringList());
        expectPlaying(clip("webm"));
        QVERIFY(PreviewLoaded);
        QCOMPARE(mPreview->FilterGraph1->State(), gsPaused);

        // Cancel after an open: the file plays on and nothing changes.
        const Shown before = shown();
        fixtures::answerFileDialog(QString(), [&] { QTest::keyClick(mForm->sbtnOpen, Qt::Key_O); });
        QVERIFY(shown() == before);
        QCOMPARE(CurrentFileName, clip("webm"));
        QCOMPARE(mForm->FilterGraph1->State(), gsPlaying);
    }

    // The caption shows the folder, lblFilename the name; drops without an
    // extension get the folder message.
    void pathParts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("extension");
        QTest::newRow("nested") << "/a/b/c.mp4" << "/a/b" << "c.mp4" << true;
        QTest::newRow("root") << "/c.mp4" << "/" << "c.mp4" << true;
        QTest::newRow("bare name") << "c.mp4" << "" << "c.mp4" << true;
        QTest::newRow("relative") << "sub/c.mp4" << "sub" << "c.mp4" << true;
        QTest::newRow("japanese with spaces") << "/home/u/動画 フォルダ/私の 動画.mkv" << "/home/u/動画 フォルダ"
                                              << "私の 動画.mkv" << true;
        QTest::newRow("dot in a folder only") << "/a.b/c" << "/a.b" << "c" << false;
        QTest::newRow("hidden file") << "/a/.profile" << "/a" << ".profile" << true;
        QTest::newRow("colon in a name") << "/v/Ep 1: Start.mp4" << "/v" << "Ep 1: Start.mp4" << true;
        QTest::newRow("backslash in a name") << "/v/a\\b.mp4" << "/v" << "a\\b.mp4" << true;
        QTest::newRow("drive root") << "C:\\x.mp4" << "C:\\" << "x.mp4" << true;
        QTest::newRow("drive folder") << "C:\\Videos\\x.mp4" << "C:\\Videos" << "x.mp4" << true;
        QTest::newRow("drive, slashes") << "D:/v/x.mp4" << "D:/v" << "x.mp4" << true;
        QTest::newRow("drive, no folder") << "C:x.mp4" << "" << "x.mp4" << true;
        QTest::newRow("share") << "\\\\srv\\v\\x.mp4" << "\\\\srv\\v" << "x.mp4" << true;
        QTest::newRow("drive folder, dotted") << "C:\\a.b\\c" << "C:\\a.b" << "c" << false;
    }
    void pathParts()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, extension);
        QCOMPARE(TFormVidarno::folderPart(path), folder);
        QCOMPARE(TFormVidarno::fileNamePart(path), name);
        QCOMPARE(TFormVidarno::hasExtension(path), extension);
    }

    // Closing releases the graph and writes the placement.
    void closeReleases_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::newRow("playing") << true;
        QTest::newRow("nothing opened") << false;
    }
    void closeReleases()
    {
        QFETCH(bool, playing);
        if (playing)
            mForm->myFileOpen(clip("mp4"));
        const QString ini = mForm->settingsPath();
        QFile::remove(ini);
        QSignalSpy handled(mForm.get(), &TFormVidarno::closeHandled);
        QVERIFY(mForm->close());
        QCOMPARE(handled.count(), 1);
        QVERIFY(!mForm->FilterGraph1->Active());
        QCOMPARE(mForm->FilterGraph1->State(), gsUninitialized);
        QVERIFY(QFileInfo(ini).size() > 0);
    }

    // A file whose sound has no decoder opens without a message and plays
    // its picture. Runs in a child process with the AAC decoders disabled.
    void undecodableSound()
    {
        static const char kRanks[] = "avdec_aac:NONE,avdec_aac_fixed:NONE,faad:NONE,fdkaacdec:NONE";
        if (qgetenv("GST_PLUGIN_FEATURE_RANK") != kRanks) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("GST_PLUGIN_FEATURE_RANK"), QString::fromLatin1(kRanks));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("undecodableSound")});
            QVERIFY(child.waitForFinished(120000));
            const QByteArray out = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
            return;
        }
        QCOMPARE(fixtures::captureMessageBoxes([&] { mForm->myFileOpen(clip("mp4")); }), QStringList());
        expectPlaying(clip("mp4"));
        QCOMPARE(mForm->lblSize->text(), QStringLiteral("320x240"));
        QVERIFY(mForm->FilterGraph1->hasVideo());
        QVERIFY(!mForm->FilterGraph1->hasAudio());
        QVERIFY(fixtures::waitFor([&] { return mForm->VideoWindow1->framesShown() > 10; }, 5000));
    }
};

int main(int argc, char **argv)
{
    // The file dialog keeps its state in the user's settings: keep it to this run.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(fixtures::scratchFolder() + QStringLiteral("/config")));
    TApplication app(argc, argv);
    TstOpen t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_open.moc"
