// The playback graph on its own: pictures that follow the video area's size
// while playing, playing without a sound server, and WAV files.
#include "FilterGraph.h"
#include "Fixtures.h"
#include "VideoWindow.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <memory>

using fixtures::Kind;

namespace {

// Runs the named test function of this program again in a child process with
// the given environment; returns its output, failing the test when it failed.
// The GStreamer library reports misuse on the standard error only, so the
// child's output is where such reports show.
QByteArray runInChild(const char *function, const QStringList &env)
{
    QProcess child;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("VIDARNO_MEDIA_CHILD"), QString::fromLatin1(function));
    for (const QString &kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QString which = QString::fromLatin1(function);
    if (QTest::currentDataTag())
        which += QLatin1Char(':') + QString::fromUtf8(QTest::currentDataTag());
    child.start(QCoreApplication::applicationFilePath(), {which});
    if (!child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray out = child.readAll();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        qWarning("%s", out.constData());
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 ? out : QByteArray("CHILD FAILED\n" + out);
}

bool inChild(const char *function)
{
    return qgetenv("VIDARNO_MEDIA_CHILD") == function;
}

} // namespace

class TstMedia : public QObject
{
    Q_OBJECT

    QString mFolder;
    std::unique_ptr<QWidget> mHost;
    VideoWindow *mVideo = nullptr;
    std::unique_ptr<FilterGraph> mGraph;

    void makeGraph(bool silentOutput)
    {
        mHost = std::make_unique<QWidget>();
        mHost->resize(320, 240);
        mVideo = new VideoWindow(mHost.get());
        mVideo->setGeometry(0, 0, 320, 240);
        mHost->show();
        QVERIFY(QTest::qWaitForWindowExposed(mHost.get()));
        mGraph = std::make_unique<FilterGraph>();
        mGraph->SetVideoWindow(mVideo);
        if (silentOutput)
            mGraph->SetAudioSinkDescription(QStringLiteral("fakesink sync=true"));
        mGraph->SetActive(true);
    }

    // The colour bars of the test picture run straight down: a frame read
    // with another frame's geometry comes out slanted.
    bool barsStraight(const QImage &shot)
    {
        // The picture is letterboxed: find its rows by the first non-black column.
        int top = -1, bottom = -1;
        const int x0 = shot.width() / 2;
        for (int y = 0; y < shot.height(); ++y) {
            if ((shot.pixel(x0, y) & 0xFFFFFF) != 0) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        if (top < 0 || bottom - top < 20)
            return false;
        const int h = bottom - top;
        const int y1 = top + h / 10, y2 = top + h * 3 / 10;
        int differing = 0;
        for (int x = 4; x < shot.width() - 4; x += 7) {
            const QColor a = shot.pixelColor(x, y1), b = shot.pixelColor(x, y2);
            if (qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) > 60)
                ++differing;
        }
        return differing <= 2;  // scaled edges between two bars
    }

private slots:
    void initTestCase()
    {
        mFolder = fixtures::scratchFolder() + QStringLiteral("/media");
    }

    void cleanup()
    {
        mGraph.reset();
        mHost.reset();
        mVideo = nullptr;
    }

    // The video area resized again and again while playing, seeks, and the
    // file opened again and the graph cleared while a frame is on screen: each
    // frame is read with its own size, and the graph reports no misuse.
    void resizeWhilePlaying()
    {
        if (!inChild("resizeWhilePlaying")) {
            const QByteArray out = runInChild("resizeWhilePlaying", {});
            QVERIFY2(!out.startsWith("CHILD FAILED"), out.constData());
            QVERIFY2(!out.contains("CRITICAL"), out.constData());
            return;
        }
        fixtures::ClipOptions o;
        o.seconds = 6;
        const QString clip = fixtures::makeClip(mFolder, QStringLiteral("bars.webm"), Kind::WebmVp8Only, o);
        QVERIFY(!clip.isEmpty());
        makeGraph(true);
        mGraph->RenderFile(clip);
        mGraph->Play();
        const QSize sizes[] = {{320, 240}, {200, 300}, {480, 200}, {97, 61}, {640, 480}, {321, 239}};
        for (int round = 0; round < 3; ++round) {
            for (const QSize &s : sizes) {
                mHost->resize(s);
                mVideo->setGeometry(QRect(QPoint(), s));
                const quint64 before = mVideo->framesShown();
                QVERIFY(fixtures::waitFor([&] { return mVideo->framesShown() > before + 2; }, 10000));
                const QImage shot = mVideo->grabPixels();
                QCOMPARE(shot.size(), s * mVideo->devicePixelRatioF());
                QVERIFY2(barsStraight(shot), qPrintable(QStringLiteral("%1x%2").arg(s.width()).arg(s.height())));
            }
        }
        for (int ms : {3000, 500, 4000, 1000}) {
            const quint64 before = mVideo->framesShown();
            mGraph->SetPosition(ms);
            QVERIFY(fixtures::waitFor([&] { return mVideo->framesShown() > before + 2; }, 10000));
        }
        mGraph->RenderFile(clip);
        mGraph->Play();
        QVERIFY(fixtures::waitFor([&] { return mVideo->hasPicture() && mVideo->framesShown() > 0; }, 10000));
        mGraph->ClearGraph();
        QVERIFY(!mVideo->hasPicture());
    }

    // Each open builds a new graph: the released ones leave no descriptors
    // (and with them no memory) behind.
    void releasedGraphsLeaveNothing()
    {
        const QString clip = fixtures::makeClip(mFolder, QStringLiteral("again.webm"), Kind::WebmVp9Opus);
        QVERIFY(!clip.isEmpty());
        makeGraph(true);
        auto openOnce = [&] {
            mGraph->ClearGraph();
            mGraph->SetActive(false);
            mGraph->SetActive(true);
            mGraph->RenderFile(clip);
            mGraph->Play();
            const quint64 before = mVideo->framesShown();
            return fixtures::waitFor([&] { return mVideo->framesShown() > before + 2; }, 10000);
        };
        auto descriptors = [] {
            return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
        };
        for (int i = 0; i < 3; ++i)
            QVERIFY(openOnce());
        const qsizetype settled = descriptors();
        for (int i = 0; i < 10; ++i)
            QVERIFY(openOnce());
        QCOMPARE(descriptors(), settled);
    }

    // A graph without sound (the preview's) takes a file of sound only
    // every time: nothing to show, nothing to report, nothing it refuses.
    void silentGraphTakesSoundOnly()
    {
        const QString clip = fixtures::makeClip(mFolder, QStringLiteral("sound.mp3"), Kind::Mp3);
        QVERIFY(!clip.isEmpty());
        makeGraph(false);
        for (int i = 0; i < 12; ++i) {
            mGraph->ClearGraph();
            mGraph->SetActive(false);
            mGraph->SetAudioEnabled(false);
            mGraph->SetActive(true);
            mGraph->RenderFile(clip);
            QVERIFY(!mGraph->hasVideo());
            mGraph->SetPosition(0);
            mGraph->Pause();
            mGraph->SetState(gsPaused);
            mGraph->SeekKeyframe(1500);
        }
    }

    // No sound server: files with and without a picture open and play, the
    // pictures at their own pace.
    void withoutSoundServer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("H.264/AAC MP4") << int(Kind::Mp4H264Aac);
        QTest::newRow("VP8 WebM, picture only") << int(Kind::WebmVp8Only);
        QTest::newRow("MP3, sound only") << int(Kind::Mp3);
    }
    void withoutSoundServer()
    {
        if (!inChild("withoutSoundServer")) {
            const QByteArray out = runInChild("withoutSoundServer",
                                              {QStringLiteral("PULSE_SERVER=unix:/nonexistent/vidarno/native")});
            QVERIFY2(!out.startsWith("CHILD FAILED"), out.constData());
            return;
        }
        QFETCH(int, kind);
        const char *ext = Kind(kind) == Kind::Mp3 ? "mp3" : Kind(kind) == Kind::Mp4H264Aac ? "mp4" : "webm";
        const QString name = QStringLiteral("noserver-%1.%2").arg(kind).arg(QLatin1String(ext));
        const QString clip = fixtures::makeClip(mFolder, name, Kind(kind));
        QVERIFY(!clip.isEmpty());
        makeGraph(false);
        mGraph->RenderFile(clip);
        QCOMPARE(mGraph->hasVideo(), Kind(kind) != Kind::Mp3);
        mGraph->Play();
        QVERIFY(fixtures::waitFor([&] { return mGraph->Position() > 1000; }, 10000));
        if (mGraph->hasVideo())
            QVERIFY(mVideo->framesShown() > 10);
        // Kept in time, not raced through: still short of the end a moment later.
        QVERIFY(mGraph->Position() < 2900);
    }

    // A seek drops the graph to paused until it has prerolled again; the
    // state it reports is still the one asked for, so a pause pressed then
    // pauses instead of playing on.
    void stateAcrossSeeks_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::newRow("playing") << true;
        QTest::newRow("paused") << false;
    }
    void stateAcrossSeeks()
    {
        QFETCH(bool, playing);
        fixtures::ClipOptions o;
        o.seconds = 6;
        const QString clip = fixtures::makeClip(mFolder, QStringLiteral("bars.webm"), Kind::WebmVp8Only, o);
        QVERIFY(!clip.isEmpty());
        makeGraph(true);
        mGraph->RenderFile(clip);
        const TGraphState asked = playing ? gsPlaying : gsPaused;
        mGraph->SetState(asked);
        for (int ms : {3000, 500, 4000}) {
            mGraph->SetPosition(ms);
            QCOMPARE(mGraph->State(), asked);
            // Playing on from there shows the seek has landed.
            if (playing)
                QVERIFY(fixtures::waitFor([&] { return mGraph->Position() > ms; }, 10000));
        }
        QCOMPARE(mGraph->State(), asked);
    }

    // WAV as wavenc writes it, PCM of 16 and 24 bits, mono and stereo,
    // also when the writer never finished its header.
    void wav_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("finished");
        QTest::newRow("16-bit mono") << "S16LE" << 1 << true;
        QTest::newRow("16-bit stereo") << "S16LE" << 2 << true;
        QTest::newRow("24-bit mono") << "S24LE" << 1 << true;
        QTest::newRow("24-bit stereo") << "S24LE" << 2 << true;
        QTest::newRow("16-bit stereo, header never finished") << "S16LE" << 2 << false;
    }
    void wav()
    {
        QFETCH(QString, format);
        QFETCH(int, channels);
        QFETCH(bool, finished);
        const QString path = QStringLiteral("%1/%2-%3-%4.wav").arg(mFolder, format).arg(channels).arg(finished);
        QDir().mkpath(mFolder);
        const QStringList words = {QStringLiteral("audiotestsrc"), QStringLiteral("num-buffers=100"),
                                   QStringLiteral("samplesperbuffer=960"), QStringLiteral("!"),
                                   QStringLiteral("audioconvert"), QStringLiteral("!"),
                                   QStringLiteral("audio/x-raw,rate=48000,format=%1,channels=%2").arg(format).arg(channels),
                                   QStringLiteral("!"), QStringLiteral("wavenc"), QStringLiteral("!"),
                                   QStringLiteral("filesink"), QStringLiteral("location=") + path};
        if (finished) {
            QVERIFY(fixtures::gstLaunch(words));
        } else {
            // Cut short as a killed recorder leaves it: the header still says no data.
            QVERIFY(fixtures::gstLaunch(words));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            const qsizetype data = bytes.indexOf("data");
            QVERIFY(data > 0);
            bytes.replace(4, 4, QByteArray(4, '\0'));
            bytes.replace(data + 4, 4, QByteArray(4, '\0'));
            f.seek(0);
            f.write(bytes);
        }
        makeGraph(true);
        mGraph->RenderFile(path);
        QVERIFY(mGraph->hasAudio());
        QVERIFY(!mGraph->hasVideo());
        if (finished)
            QVERIFY2(qAbs(mGraph->Duration() - 2000) < 50, qPrintable(QString::number(mGraph->Duration())));
        mGraph->Play();
        QVERIFY(fixtures::waitFor([&] { return mGraph->Position() > 500; }, 10000));
        mGraph->SetPosition(1000);
        QVERIFY(fixtures::waitFor([&] { return mGraph->Position() >= 1000; }, 10000));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TstMedia t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_media.moc"
