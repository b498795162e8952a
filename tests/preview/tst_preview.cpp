// The hover preview: the small window above the seek bar, driven by real
// pointer moves over the bar, and its own graph.
#include "Application.h"
#include "FilterGraph.h"
#include "Fixtures.h"
#include "Globals.h"
#include "ProgressBar.h"
#include "Unit1.h"
#include "Unit2.h"
#include "VideoWindow.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using fixtures::waitFor;

namespace {

const QString kFailText = QStringLiteral("\r\n上記ファイルを開けませんでした。\r\n対応するメディアファイルではない可能性があります。");

// Sound outputs that this process has open on the sound server; -1 when no server answers.
int ownSinkInputs()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!p.waitForFinished(5000) || p.exitCode() != 0)
        return -1;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    return int(out.count(QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid())));
}

} // namespace

class TstPreview : public QObject
{
    Q_OBJECT

    QString mLong;   // 60 s of picture only, a keyframe every 2 s
    QString mShort;  // 3 s with picture and sound
    std::unique_ptr<TFormVidarno> mPlayer;
    std::unique_ptr<TForm2> mPreview;

    // The program's windows in start-up order, the player shown where the
    // preview fits above its seek bar.
    void makeWindows(const QStringList &args = {})
    {
        // Far from where the seek bar will be.
        QCursor::setPos(5, 5);
        QVERIFY(waitFor([] { return QCursor::pos() == QPoint(5, 5); }));
        mPlayer = std::make_unique<TFormVidarno>(args);
        mPreview = std::make_unique<TForm2>();
        Form2 = mPreview.get();
        mPlayer->show();
        QVERIFY(QTest::qWaitForWindowExposed(mPlayer.get()));
        mPlayer->move(60, 200);
        QVERIFY(waitFor([&] { return mPlayer->ProgressBar1->mapToGlobal(QPoint()).y() > 200; }));
        mPlayer->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mPlayer.get()));
    }

    TProgressBar *bar() const { return mPlayer->ProgressBar1; }

    // The bar's own coordinates of client x (the handlers get client coordinates).
    QPoint onBar(int clientX) const { return QPoint(clientX + bar()->BorderWidth(), bar()->height() / 2); }

    // Pointer onto the picture: off the seek bar, still over the player.
    void pointerOffBar()
    {
        QTest::mouseMove(mPlayer->VideoWindow1, mPlayer->VideoWindow1->rect().center());
        QVERIFY(waitFor([&] { return !bar()->underMouse(); }));
    }

    void pointerOnBar(int clientX)
    {
        QTest::mouseMove(bar(), onBar(clientX));
        QVERIFY2(waitFor([&] { return bar()->underMouse(); }),
                 qPrintable(QStringLiteral("pointer at %1,%2; bar at %3,%4 %5x%6; under it: %7")
                                .arg(QCursor::pos().x()).arg(QCursor::pos().y())
                                .arg(bar()->mapToGlobal(QPoint()).x()).arg(bar()->mapToGlobal(QPoint()).y())
                                .arg(bar()->width()).arg(bar()->height())
                                .arg(QApplication::widgetAt(QCursor::pos())
                                         ? QApplication::widgetAt(QCursor::pos())->objectName() : QStringLiteral("-"))));
    }

    void openBoth(const QString &path)
    {
        mPlayer->dropFile(path);
        QVERIFY(mPlayer->FilterGraph1->Active());
        QVERIFY(Form2->FilterGraph1->Duration() > 0);
    }

private slots:
    void initTestCase()
    {
        const QString folder = fixtures::scratchFolder();
        mShort = fixtures::makeClip(folder, QStringLiteral("short.mp4"), fixtures::Kind::Mp4H264Aac);
        QVERIFY(!mShort.isEmpty());
        mLong = QDir(folder).filePath(QStringLiteral("long.mp4"));
        QVERIFY(fixtures::gstLaunch(
            QStringLiteral("videotestsrc num-buffers=1800 pattern=smpte ! video/x-raw,width=320,height=180,framerate=30/1 "
                           "! timeoverlay ! videoconvert ! openh264enc gop-size=60 ! h264parse ! mp4mux "
                           "! filesink location=%1").arg(mLong).split(QLatin1Char(' '))));
    }

    void cleanup()
    {
        Form2 = nullptr;
        mPreview.reset();
        mPlayer.reset();
        PreviewLoaded = false;
        CurrentFileName.clear();
    }

    void windowMakeUp()
    {
        TForm2 w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Vidarno プレビュー"));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w.isHidden());
        // Laid out before it is ever shown: the graph scales to this size.
        QCOMPARE(w.size(), QSize(192, 108));
        QCOMPARE(w.VideoWindow2->geometry(), QRect(1, 1, 190, 106));
        QCOMPARE(w.VideoWindow2->findChild<QWidget *>()->size(), QSize(190, 106));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.frameGeometry().size(), QSize(192, 108));
    }

    void nothingBeforeFirstOpen()
    {
        makeWindows();
        const QPoint at = Form2->pos();
        pointerOnBar(20);
        QTest::mouseMove(bar(), onBar(60));
        QTest::qWait(200);
        QVERIFY(Form2->isHidden());
        QCOMPARE(Form2->pos(), at);
        pointerOffBar();
        QVERIFY(Form2->isHidden());
        QVERIFY(!Form2->FilterGraph1->Active());
        QVERIFY(!PreviewLoaded);
    }

    // Above the pointer on every move, never under it, never taking the focus;
    // hidden on leaving; the player plays on undisturbed.
    void hoverFollowsPointer()
    {
        makeWindows();
        openBoth(mLong);
        pointerOffBar();
        QVERIFY(Form2->isHidden());
        const int before = mPlayer->FilterGraph1->Position();
        for (int x : {30, 200, 31}) {
            pointerOnBar(x);
            QVERIFY(waitFor([&] { return Form2->isVisible(); }));
            const QPoint p = QCursor::pos();
            QCOMPARE(p, bar()->mapToGlobal(onBar(x)));
            QVERIFY(waitFor([&] { return Form2->frameGeometry().topLeft() == QPoint(p.x(), p.y() - 108); }));
            // Still there once the window manager has had its say.
            QTest::qWait(100);
            QCOMPARE(Form2->frameGeometry(), QRect(p.x(), p.y() - 108, 192, 108));
            QVERIFY(!Form2->frameGeometry().contains(p));
            QCOMPARE(QApplication::activeWindow(), mPlayer.get());
            QVERIFY(bar()->underMouse());
        }
        pointerOffBar();
        QVERIFY(waitFor([&] { return Form2->isHidden(); }));
        QCOMPARE(mPlayer->FilterGraph1->State(), gsPlaying);
        const int after = mPlayer->FilterGraph1->Position();
        QVERIFY2(after >= before && after - before < 5000, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    }

    // Target = duration × X ÷ the bar's outer width, rounded half to even;
    // the nearest keyframe is shown first, then the exact frame.
    void seekTarget_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("target");
        QTest::newRow("170 px, middle") << 170 << 85 << 30000;
        QTest::newRow("left edge") << 170 << 0 << 0;
        QTest::newRow("right edge stays under the end") << 170 << 167 << 58941;
        QTest::newRow("half goes to even, down") << 128 << 6 << 2812;
        QTest::newRow("half goes to even, up") << 128 << 10 << 4688;
    }

    void seekTarget()
    {
        QFETCH(int, width);
        QFETCH(int, x);
        QFETCH(int, target);
        makeWindows();
        openBoth(mLong);
        QCOMPARE(Form2->FilterGraph1->Duration(), 60000);
        bar()->setFixedWidth(width);
        QVERIFY(waitFor([&] { return bar()->width() == width; }));
        pointerOffBar();
        // Somewhere else first, so that the target frame is new to the preview.
        pointerOnBar(width / 3 + 7);
        QVERIFY(waitFor([&] { return Form2->isVisible(); }));
        QTest::qWait(300);

        QList<qint64> shown;
        connect(Form2->VideoWindow2, &VideoWindow::frameShown, this,
                [&] { shown << Form2->VideoWindow2->shownFrameTime() / 1000000; });
        QTest::mouseMove(bar(), onBar(x));
        QVERIFY2(waitFor([&] { return !shown.isEmpty() && shown.last() == target; }),
                 qPrintable(QStringLiteral("shown: %1").arg(QStringList([&] {
                     QStringList l;
                     for (qint64 t : shown)
                         l << QString::number(t);
                     return l;
                 }()).join(QLatin1Char(' ')))));
        // The clip has a keyframe every 2 s.
        QVERIFY2(shown.first() % 2000 == 0 && qAbs(shown.first() - target) < 2000,
                 qPrintable(QString::number(shown.first())));
        QCOMPARE(Form2->FilterGraph1->Position(), target);
        QCOMPARE(Form2->FilterGraph1->State(), gsPaused);
        // Resting shows no further frames.
        QTest::qWait(300);
        QCOMPARE(shown.last(), qint64(target));
    }

    // Moves faster than the graph can seek: the newest position wins, and no
    // older picture turns up after it.
    void burstEndsAtLastPosition()
    {
        makeWindows();
        openBoth(mLong);
        bar()->setFixedWidth(300);
        QVERIFY(waitFor([&] { return bar()->width() == 300; }));
        pointerOffBar();
        pointerOnBar(10);
        QVERIFY(waitFor([&] { return Form2->isVisible(); }));
        for (int x = 17; x <= 197; x += 9)
            QTest::mouseMove(bar(), onBar(x));
        const qint64 last = qint64(std::nearbyint(60000.0 * (197.0 / 300.0)));
        QVERIFY(waitFor([&] { return Form2->VideoWindow2->shownFrameTime() / 1000000 == last; }));
        QTest::qWait(500);
        QCOMPARE(Form2->VideoWindow2->shownFrameTime() / 1000000, last);
        QCOMPARE(Form2->FilterGraph1->Position(), int(last));
    }

    void firstEntryLoadsAfterStartupOpen()
    {
        makeWindows({mShort});
        QCOMPARE(mPlayer->FilterGraph1->State(), gsPlaying);
        QVERIFY(!PreviewLoaded);
        QVERIFY(!Form2->FilterGraph1->Active());
        QSignalSpy loads(Form2->FilterGraph1, &FilterGraph::activated);
        pointerOnBar(40);
        QVERIFY(waitFor([&] { return Form2->isVisible(); }));
        QVERIFY(PreviewLoaded);
        QCOMPARE(loads.count(), 1);
        QCOMPARE(Form2->FilterGraph1->Duration(), mPlayer->FilterGraph1->Duration());
        pointerOffBar();
        QVERIFY(waitFor([&] { return Form2->isHidden(); }));
        pointerOnBar(50);
        QVERIFY(waitFor([&] { return Form2->isVisible(); }));
        QCOMPARE(loads.count(), 1);
    }

    QString brokenFile()
    {
        const QString path = QDir(fixtures::scratchFolder()).filePath(QStringLiteral("壊れた 動画.mp4"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("this is no film\n");
        return path;
    }

    // A dropped file that neither graph can open: the player's message, then
    // the preview's, each once, also when the pointer is back on the seek bar
    // as they close.
    void unopenableFileGivesTwoMessages()
    {
        makeWindows();
        const QString path = brokenFile();
        pointerOnBar(40);
        const QStringList boxes = fixtures::captureMessageBoxes([&] { mPlayer->dropFile(path); }, 600);
        QCOMPARE(boxes, QStringList({QStringLiteral("Vidarno main\n") + path + kFailText,
                                     QStringLiteral("Vidarno preview\n") + path + kFailText}));
        QVERIFY(PreviewLoaded);
        // Hovering does not try again.
        const QStringList later = fixtures::captureMessageBoxes([&] {
            pointerOnBar(40);
            QTest::mouseMove(bar(), onBar(80));
        }, 600);
        QVERIFY2(later.isEmpty(), qPrintable(later.join(QLatin1Char('|'))));
    }

    // The same file named at start-up: the preview's message comes with the
    // first entry into the bar, once.
    void unopenableStartupFileOneMessageOnEntry()
    {
        const QString path = brokenFile();
        const QStringList atStart = fixtures::captureMessageBoxes([&] { makeWindows({path}); }, 600);
        QCOMPARE(atStart, QStringList({QStringLiteral("Vidarno main\n") + path + kFailText}));
        QVERIFY(!PreviewLoaded);
        const QStringList onEntry = fixtures::captureMessageBoxes([&] { pointerOnBar(40); }, 1500);
        QCOMPARE(onEntry, QStringList({QStringLiteral("Vidarno preview\n") + path + kFailText}));
        QVERIFY(PreviewLoaded);
    }

    // No sound at all (it would double the player's and ignore the volume
    // knob), and no decoding while hidden: it waits paused at the start.
    void previewIsSilentAndWaits()
    {
        makeWindows();
        mPlayer->FilterGraph1->SetAudioSinkDescription(QStringLiteral("fakesink sync=true"));
        openBoth(mShort);
        FilterGraph *g = Form2->FilterGraph1;
        QVERIFY(mPlayer->FilterGraph1->hasAudio());
        QVERIFY(!g->hasAudio());
        QVERIFY(!g->audioSinkForTests());
        QCOMPARE(g->State(), gsPaused);
        QTest::qWait(700);
        QCOMPARE(g->Position(), 0);
        QVERIFY(Form2->VideoWindow2->shownFrameTime() <= 0);
        pointerOnBar(100);
        QVERIFY(waitFor([&] { return Form2->isVisible(); }));
        QTest::qWait(300);
        const int outputs = ownSinkInputs();
        if (outputs < 0)
            QSKIP("no sound server to ask");
        QCOMPARE(outputs, 0);
    }

    // Leaving the bar, minimising or closing the player and a new open all hide it.
    void neverStuck_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("leave the bar") << "leave";
        QTest::newRow("minimise the player") << "minimise";
        QTest::newRow("close the player") << "close";
        QTest::newRow("open another file") << "open";
    }

    void neverStuck()
    {
        QFETCH(QString, action);
        makeWindows();
        openBoth(mLong);
        pointerOffBar();
        pointerOnBar(70);
        QVERIFY(waitFor([&] { return Form2->isVisible(); }));
        if (action == QLatin1String("leave"))
            pointerOffBar();
        else if (action == QLatin1String("minimise"))
            mPlayer->showMinimized();
        else if (action == QLatin1String("close"))
            mPlayer->close();
        else
            mPlayer->dropFile(mShort);
        QVERIFY(waitFor([&] { return Form2->isHidden(); }, 2000));
        QTest::qWait(200);
        QVERIFY(Form2->isHidden());
    }
};

int main(int argc, char **argv)
{
    // Settings of our own (the file dialogs save theirs on destruction), so a
    // suite that holds the shared settings file cannot block this one.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    TApplication app(argc, argv);
    TstPreview t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_preview.moc"
