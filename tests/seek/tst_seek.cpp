// Position display and seeking in the player window: the time text, the
// label and seek bar that follow playback, click seeks on the seek bar and
// the graph-bound track bar, all through real mouse events.
#include "Application.h"
#include "DSTrackBar.h"
#include "FilterGraph.h"
#include "Fixtures.h"
#include "Globals.h"
#include "ProgressBar.h"
#include "Unit1.h"
#include "VideoWindow.h"

#include <QFile>
#include <QtTest>
#include <cmath>
#include <memory>

using fixtures::Kind;

namespace {

constexpr qint64 kMs = 1000000;
constexpr qint64 kFrameNs = 1000 * kMs / 30 + 1;

// An audio-only WAV of an exact number of milliseconds.
QString makeWav(const QString &folder, int ms)
{
    const QString path = folder + QStringLiteral("/tone-%1ms.wav").arg(ms);
    if (QFile::exists(path))
        return path;
    const bool ok = fixtures::gstLaunch({QStringLiteral("audiotestsrc"), QStringLiteral("num-buffers=1"),
                                         QStringLiteral("samplesperbuffer=%1").arg(48 * ms), QStringLiteral("!"),
                                         QStringLiteral("audio/x-raw,format=S16LE,rate=48000,channels=2"),
                                         QStringLiteral("!"), QStringLiteral("wavenc"), QStringLiteral("!"),
                                         QStringLiteral("filesink"), QStringLiteral("location=") + path});
    return ok ? path : QString();
}

} // namespace

class TstSeek : public QObject
{
    Q_OBJECT

    QString mFolder;
    QString mClip10;  // 10 s of picture only, exactly 10,000 ms
    std::unique_ptr<TFormVidarno> mForm;

    FilterGraph *graph() const { return mForm->FilterGraph1; }

    void open(const QString &path)
    {
        const QStringList boxes = fixtures::captureMessageBoxes([&] { mForm->myFileOpen(path); });
        QCOMPARE(boxes, QStringList());
        QVERIFY(mForm->Timer1->isActive());
    }

    // The picture on screen is the frame that holds the given time.
    bool showsFrameAt(int ms) const
    {
        const qint64 t = mForm->VideoWindow1->shownFrameTime();
        return t > qint64(ms) * kMs - kFrameNs && t <= qint64(ms) * kMs;
    }

    bool frameComes(int ms) const
    {
        return fixtures::waitFor([&] { return showsFrameAt(ms); }, 10000);
    }
    QByteArray shown() const
    {
        return "frame on screen at " + QByteArray::number(mForm->VideoWindow1->shownFrameTime()) + " ns";
    }

    // Paused at a settled place.
    bool pauseAt(int ms)
    {
        mForm->acPause->trigger();
        graph()->SetPosition(ms);
        return frameComes(ms)
               && fixtures::waitFor([&] { return graph()->State() == gsPaused && graph()->Position() == ms; });
    }

    QPoint barPoint(int clientX) const
    {
        return QPoint(clientX + mForm->ProgressBar1->BorderWidth(), mForm->ProgressBar1->height() / 2);
    }

private slots:
    void initTestCase()
    {
        mFolder = fixtures::scratchFolder() + QStringLiteral("/seek");
        fixtures::ClipOptions o;
        o.seconds = 10;
        mClip10 = fixtures::makeClip(mFolder, QStringLiteral("ten seconds.webm"), Kind::WebmVp8Only, o);
        QVERIFY(!mClip10.isEmpty());
    }

    void init()
    {
        CurrentFileName.clear();
        mForm = std::make_unique<TFormVidarno>(QStringList());
        mForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(mForm.get()));
        // The bar of the examples, whatever the window's layout makes of it.
        mForm->ProgressBar1->setFixedWidth(170);
        QVERIFY(fixtures::waitFor([&] { return mForm->ProgressBar1->width() == 170; }));
    }

    void cleanup() { mForm.reset(); }

    void jiFunByo_data()
    {
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<QString>("kugiri");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << ":" << "0:00:00";
        QTest::newRow("999") << qint64(999) << ":" << "0:00:00";
        QTest::newRow("1499") << qint64(1499) << ":" << "0:00:01";
        QTest::newRow("1500") << qint64(1500) << ":" << "0:00:01";
        QTest::newRow("2500") << qint64(2500) << ":" << "0:00:02";
        QTest::newRow("59999") << qint64(59999) << ":" << "0:00:59";
        QTest::newRow("61000") << qint64(61000) << ":" << "0:01:01";
        QTest::newRow("3599999") << qint64(3599999) << ":" << "0:59:59";
        QTest::newRow("3600000") << qint64(3600000) << ":" << "1:00:00";
        QTest::newRow("360000000") << qint64(360000000) << ":" << "100:00:00";
        QTest::newRow("largest") << qint64(4294967295) << ":" << "1193:02:47";
        QTest::newRow("negative reads as large") << qint64(-1) << ":" << "1193:02:47";
        QTest::newRow("dash") << qint64(3723500) << "-" << "1-02-03";
        QTest::newRow("long separator") << qint64(61000) << " - " << "0 - 01 - 01";
        QTest::newRow("empty separator") << qint64(3723500) << "" << "10203";
    }
    void jiFunByo()
    {
        QFETCH(qint64, pos);
        QFETCH(QString, kugiri);
        QFETCH(QString, text);
        QCOMPARE(TFormVidarno::JiFunByo(quint32(pos), kugiri), text);
    }

    // Before any open: the stored caption stays and clicks change nothing.
    void nothingOpened()
    {
        const int position = mForm->ProgressBar1->Position();
        QTest::mouseClick(mForm->ProgressBar1, Qt::LeftButton, Qt::NoModifier, barPoint(85));
        QTest::qWait(350);
        QCOMPARE(mForm->lblTime->text(), QStringLiteral("VideoTime"));
        QVERIFY(!graph()->Active());
        QCOMPARE(mForm->ProgressBar1->Position(), position);
        QVERIFY(!mForm->DSTrackBar1->timerRunning());
    }

    // A left click seeks to Duration × X ÷ outer width, rounded half to even;
    // the target is what Position reads at once, the picture follows, and the
    // graph keeps its state.
    void clickSeek_data()
    {
        QTest::addColumn<int>("length");  // 0: the 10 s clip, else a WAV of that many ms
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("paused");
        QTest::newRow("X = 0: the start") << 0 << 0 << 0 << true;
        QTest::newRow("X = 17: 1000 ms") << 0 << 17 << 1000 << true;
        QTest::newRow("X = 85: half way") << 0 << 85 << 5000 << true;
        QTest::newRow("last client pixel: 9823.53 rounds up") << 0 << 167 << 9824 << true;
        QTest::newRow("playing stays playing") << 0 << 85 << 5000 << false;
        QTest::newRow("1.5 ms goes to 2") << 3 << 85 << 2 << true;
        QTest::newRow("2.5 ms goes to 2") << 5 << 85 << 2 << true;
    }
    void clickSeek()
    {
        QFETCH(int, length);
        QFETCH(int, x);
        QFETCH(int, target);
        QFETCH(bool, paused);
        const QString path = length ? makeWav(mFolder, length) : mClip10;
        QVERIFY(!path.isEmpty());
        open(path);
        QCOMPARE(graph()->Duration(), length ? length : 10000);
        if (length == 0) {
            // Start well away from the target so that only the seek can bring its picture.
            const int start = target < 5000 ? 8000 : 2000;
            if (paused) {
                QVERIFY(pauseAt(start));
            } else {
                graph()->SetPosition(start);
                QVERIFY2(frameComes(start), shown());
            }
        } else {
            mForm->acPause->trigger();
        }

        QTest::mouseClick(mForm->ProgressBar1, Qt::LeftButton, Qt::NoModifier, barPoint(x));
        QCOMPARE(graph()->Position(), target);
        if (length == 0)
            QVERIFY2(frameComes(target), shown());
        QVERIFY(fixtures::waitFor([&] { return graph()->State() == (paused ? gsPaused : gsPlaying); }));
        if (paused && length == 0) {
            // The label shows the new place at the next tick, and it stays there.
            QTest::qWait(250);
            QCOMPARE(mForm->lblTime->text(), TFormVidarno::JiFunByo(quint32(target), QStringLiteral(":"))
                                                 + QStringLiteral("/0:00:10"));
            const int settled = graph()->Position();
            QVERIFY(qAbs(settled - target) < 34);
            QTest::qWait(300);
            QCOMPARE(graph()->Position(), settled);
            QCOMPARE(graph()->State(), gsPaused);
        } else if (!paused) {
            QVERIFY(fixtures::waitFor([&] { return graph()->Position() > target + 300; }));
        }
    }

    // The buttons held decide, not the button pressed: right alone does
    // nothing, right while left is down seeks; the border is not the client area.
    void clickButtons()
    {
        open(mClip10);
        QVERIFY(pauseAt(8000));
        TProgressBar *bar = mForm->ProgressBar1;
        QTest::mouseClick(bar, Qt::RightButton, Qt::NoModifier, barPoint(85));
        QTest::mouseClick(bar, Qt::MiddleButton, Qt::NoModifier, barPoint(85));
        // Border pixels on either side.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(0, bar->height() / 2));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() - 1, bar->height() / 2));
        QTest::qWait(200);
        QCOMPARE(graph()->Position(), 8000);

        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, barPoint(17));
        QCOMPARE(graph()->Position(), 1000);
        QTest::mousePress(bar, Qt::RightButton, Qt::NoModifier, barPoint(85));
        QCOMPARE(graph()->Position(), 5000);
        QTest::mouseRelease(bar, Qt::RightButton, Qt::NoModifier, barPoint(85));
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, barPoint(85));
        QVERIFY2(frameComes(5000), shown());
        QCOMPARE(graph()->State(), gsPaused);
    }

    // Seeks asked for faster than they finish never queue up: the newest
    // target wins, and the picture ends on that exact frame, not a keyframe.
    void burstEndsOnNewestTarget()
    {
        open(mClip10);
        QVERIFY(pauseAt(500));
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(mForm.get(), Qt::Key_Right);
        QCOMPARE(graph()->Position(), 5500);
        QVERIFY2(frameComes(5500), shown());
        QTest::qWait(300);
        QVERIFY(showsFrameAt(5500));
        QCOMPARE(graph()->State(), gsPaused);
        QVERIFY(qAbs(graph()->Position() - 5500) < 34);
    }

    // The label and the bar follow playback, in full screen too; paused they stand.
    void followsPlayback()
    {
        open(mClip10);
        QVERIFY(fixtures::waitFor([&] { return mForm->lblTime->text() == QStringLiteral("0:00:01/0:00:10"); }));
        QVERIFY(mForm->ProgressBar1->Position() >= 1000);
        QCOMPARE(mForm->ProgressBar1->Max(), 10000);

        mForm->VideoWindow1->SetFullScreen(true);
        const QString before = mForm->lblTime->text();
        const int bar = mForm->ProgressBar1->Position();
        QVERIFY(fixtures::waitFor([&] { return mForm->lblTime->text() != before; }));
        QVERIFY(mForm->ProgressBar1->Position() > bar);
        mForm->VideoWindow1->SetFullScreen(false);

        QVERIFY(pauseAt(6500));
        QTest::qWait(250);
        QCOMPARE(mForm->lblTime->text(), QStringLiteral("0:00:06/0:00:10"));
        QCOMPARE(mForm->ProgressBar1->Position(), 6500);
        QTest::qWait(300);
        QCOMPARE(mForm->ProgressBar1->Position(), 6500);
    }

    // A failed open leaves the timer on the rebuilt, empty graph: zeros, an
    // empty bar, the previous range.
    void failedOpenShowsZero()
    {
        open(mClip10);
        QVERIFY(fixtures::waitFor([&] { return mForm->ProgressBar1->Position() > 500; }));
        const QString junk = mFolder + QStringLiteral("/not media.mp4");
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        const QStringList boxes = fixtures::captureMessageBoxes([&] { mForm->myFileOpen(junk); });
        QCOMPARE(boxes.size(), 1);
        QVERIFY(mForm->Timer1->isActive());
        QVERIFY(graph()->Active());
        QCOMPARE(graph()->Position(), 0);
        QCOMPARE(graph()->Duration(), 0);
        QTest::qWait(250);
        QCOMPARE(mForm->lblTime->text(), QStringLiteral("0:00:00/0:00:00"));
        QCOMPARE(mForm->ProgressBar1->Position(), 0);
        QCOMPARE(mForm->ProgressBar1->Max(), 10000);
        // Nothing to seek in.
        QTest::mouseClick(mForm->ProgressBar1, Qt::LeftButton, Qt::NoModifier, barPoint(85));
        QCOMPARE(graph()->Position(), 0);
    }

    // The track bar: whole seconds on its own timer while playing; held by
    // the left button it stands still, let go it seeks to stop × position ÷ max.
    void trackBarHoldAndRelease()
    {
        open(mClip10);
        DSTrackBar *bar = mForm->DSTrackBar1;
        QVERIFY(bar->timerRunning());
        QVERIFY(fixtures::waitFor([&] { return bar->maximum() == 10 && bar->value() >= 1; }, 3000));
        QCOMPARE(bar->minimum(), 0);

        const QPoint from(bar->width() / 4, bar->height() / 2);
        const QPoint to(bar->width() * 3 / 4, bar->height() / 2);
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
        QVERIFY(bar->held());
        QTest::mouseMove(bar, to);
        const int held = bar->value();
        QVERIFY2(held >= 6 && held <= 9, qPrintable(QString::number(held)));
        // Ticks come and go; the thumb stays where the pointer put it and
        // playback goes on where it was.
        QTest::qWait(1300);
        QCOMPARE(bar->value(), held);
        QVERIFY(graph()->Position() < 5000);

        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(!bar->held());
        // 100,000,000 × held ÷ 10 in 100-ns units.
        const int target = held * 1000;
        QCOMPARE(graph()->Position(), target);
        QVERIFY2(frameComes(target), shown());
        QVERIFY(fixtures::waitFor([&] { return bar->value() == graph()->Position() / 1000; }, 3000));
    }

    // Only Play, Pause and Stop reach the bar's timer; writing the state does not.
    void trackBarTimer()
    {
        DSTrackBar *bar = mForm->DSTrackBar1;
        QCOMPARE(bar->TimerInterval(), 1000);
        open(mClip10);
        QVERIFY(bar->timerRunning());
        mForm->playpause();  // pauses by writing the state
        QCOMPARE(graph()->State(), gsPaused);
        QVERIFY(bar->timerRunning());
        mForm->acPause->trigger();
        QVERIFY(!bar->timerRunning());
        mForm->playpause();  // resumes by writing the state
        QCOMPARE(graph()->State(), gsPlaying);
        QVERIFY(!bar->timerRunning());
        mForm->acPlay->trigger();
        QVERIFY(bar->timerRunning());
        mForm->close();
        QVERIFY(!bar->timerRunning());
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstSeek t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_seek.moc"
