// The balance, volume and speed knobs of the player window, turned with the
// mouse: indicator colours, tooltips, what the graph receives, middle-click
// resets, Ctrl+wheel steps that still seek, and the resets of every open.
#include "Application.h"
#include "FilterGraph.h"
#include "Fixtures.h"
#include "Knob.h"
#include "Unit1.h"

#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

namespace {

constexpr quint32 kNavy = 8388608, kGreen = 32768, kOrange = 42495, kMaroon = 128, kFuchsia = 16711935,
                  kRed = 255, kTomato = 4678655;

const QString kBalanceHint = QStringLiteral("音左右バランス(中ボタンクリック:リセット)");
const QString kBalanceValue = QStringLiteral("音左右バランス(中ボタンクリック:リセット) -左,+右=");

// A point of the disc, as far out as possible, where a left press turns the
// knob to position p; null when no pixel maps to p.
QPoint pointFor(const TKnob *k, int p)
{
    QPoint best;
    double bestDistance = -1;
    const double r = k->width() / 2.0;
    for (int y = 0; y < k->height(); ++y)
        for (int x = 0; x < k->width(); ++x) {
            const double dx = x + 0.5 - r, dy = y + 0.5 - r;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d > r - 3 || d <= bestDistance)
                continue;
            if (k->AngleToPosition(TKnob::PointerAngle(x, y, k->width(), k->height())) == p) {
                best = QPoint(x, y);
                bestDistance = d;
            }
        }
    return best;
}

// A wheel turn as the window system hands it over: spontaneous, so that the
// parents see it when the knob leaves it.
void wheel(QWidget *w, int delta, Qt::KeyboardModifiers mods)
{
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    QApplication::sendEvent(w, &e);
}

} // namespace

class TstKnobHandlers : public QObject
{
    Q_OBJECT

    QString mClip;
    std::unique_ptr<TFormVidarno> mForm;

    TKnob *knob(const QString &name) const { return mForm->findChild<TKnob *>(name); }

    // Paused at a known place, so that seeks show as exact position changes.
    void pauseAt(int ms)
    {
        mForm->FilterGraph1->Pause();
        mForm->FilterGraph1->SetPosition(ms);
        QVERIFY(fixtures::waitFor([&] {
            QTest::qWait(50);
            return mForm->FilterGraph1->Position() == ms;
        }));
    }

private slots:
    void initTestCase()
    {
        mClip = fixtures::makeClip(fixtures::scratchFolder(), QStringLiteral("tone.mp4"), fixtures::Kind::Mp4H264Aac,
                                   {6});
        QVERIFY(!mClip.isEmpty());
    }

    // One window at a time, as in the program: a window takes the
    // application's input hooks when it is made and drops them when it goes.
    void init()
    {
        if (mForm || QByteArray(QTest::currentTestFunction()) == "startUp")
            return;
        mForm = std::make_unique<TFormVidarno>(QStringList());
        mForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(mForm.get()));
        // A sink that keeps time but makes no sound.
        mForm->FilterGraph1->SetAudioSinkDescription(QStringLiteral("fakesink sync=true"));
        QVERIFY(fixtures::captureMessageBoxes([&] { mForm->myFileOpen(mClip); }).isEmpty());
        QVERIFY(mForm->FilterGraph1->Active());
    }

    void cleanupTestCase() { mForm.reset(); }

    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // The stored settings and the start-up tooltips, with and without a file
    // named on the command line; the speed knob without a graph turns colour
    // and tooltip only.
    void startUp_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::newRow("no file") << false;
        QTest::newRow("file on the command line") << true;
    }
    void startUp()
    {
        QFETCH(bool, withFile);
        std::unique_ptr<TFormVidarno> form;
        const QStringList boxes = fixtures::captureMessageBoxes([&] {
            form = std::make_unique<TFormVidarno>(withFile ? QStringList{mClip} : QStringList());
        });
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
        const struct { TKnob *k; int min, max, pos; QString hint; } knobs[] = {
            {form->nobBalance, -10, 10, 0, kBalanceHint},
            {form->nobVolume, 0, 10, withFile ? 5 : 0,
             withFile ? QStringLiteral("音量=5") : QStringLiteral("音量(中ボタンクリック:音量0)")},
            {form->nobSpeed, 2, 50, 10,
             withFile ? QStringLiteral("再生速度=1") : QStringLiteral("再生速度(中ボタンクリック:標準速度)")},
        };
        for (const auto &k : knobs) {
            QCOMPARE(k.k->Min(), k.min);
            QCOMPARE(k.k->Max(), k.max);
            QCOMPARE(k.k->Position(), k.pos);
            QCOMPARE(k.k->size(), QSize(40, 40));
            QVERIFY(!k.k->AbleKey());
            QCOMPARE(k.k->toolTip(), k.hint);
            QCOMPARE(k.k->LineColor(), withFile && k.k == form->nobVolume ? kOrange : kNavy);
        }
        QCOMPARE(form->FilterGraph1->Active(), withFile);
        if (withFile)
            QCOMPARE(form->FilterGraph1->Volume(), 5000);

        if (!withFile) {
            form->nobSpeed->SetPosition(20);
            QCOMPARE(form->nobSpeed->LineColor(), kTomato);
            QCOMPARE(form->nobSpeed->toolTip(), QStringLiteral("再生速度=2"));
            QVERIFY(!form->FilterGraph1->Active());
            QCOMPARE(form->FilterGraph1->Rate(), 1.0);
        }
    }

    // A left press on the knob turns it; its handler colours it, writes its
    // tooltip and hands the value to the graph.
    void turn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("position");
        QTest::addColumn<quint32>("color");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("sent"); // Volume, Balance or rate
        const QLocale c = QLocale::c();
        const struct { int p; quint32 color; } volume[] = {
            {0, kNavy}, {1, kNavy}, {2, kGreen}, {3, kGreen}, {4, kOrange}, {5, kOrange},
            {6, kMaroon}, {7, kMaroon}, {8, kFuchsia}, {9, kFuchsia}, {10, kRed},
        };
        for (const auto &v : volume)
            QTest::addRow("volume %d", v.p) << "nobVolume" << v.p << v.color << QStringLiteral("音量=%1").arg(v.p)
                                            << c << v.p * 1000.0;
        QTest::newRow("balance -3") << "nobBalance" << -3 << kTomato << kBalanceValue + "-3" << c << 3000.0;
        QTest::newRow("balance -10") << "nobBalance" << -10 << kTomato << kBalanceValue + "-10" << c << 10000.0;
        QTest::newRow("balance 0") << "nobBalance" << 0 << kNavy << kBalanceValue + "0" << c << 0.0;
        QTest::newRow("balance 1") << "nobBalance" << 1 << kTomato << kBalanceValue + "1" << c << -1000.0;
        QTest::newRow("speed 15") << "nobSpeed" << 15 << kTomato << QStringLiteral("再生速度=1.5") << c << 1.5;
        QTest::newRow("speed 10") << "nobSpeed" << 10 << kNavy << QStringLiteral("再生速度=1") << c << 1.0;
        QTest::newRow("speed 2") << "nobSpeed" << 2 << kTomato << QStringLiteral("再生速度=0.2") << c << 0.2;
        QTest::newRow("speed 50") << "nobSpeed" << 50 << kTomato << QStringLiteral("再生速度=5") << c << 5.0;
        QTest::newRow("speed 3") << "nobSpeed" << 3 << kTomato << QStringLiteral("再生速度=0.3") << c << 0.3;
        QTest::newRow("speed 25, German") << "nobSpeed" << 25 << kTomato << QStringLiteral("再生速度=2,5")
                                          << QLocale(QLocale::German, QLocale::Germany) << 2.5;
    }
    void turn()
    {
        QFETCH(QString, name);
        QFETCH(int, position);
        QFETCH(quint32, color);
        QFETCH(QString, hint);
        QFETCH(QLocale, locale);
        QFETCH(double, sent);
        QLocale::setDefault(locale);
        TKnob *k = knob(name);
        QVERIFY(k);
        const QPoint at = pointFor(k, position);
        QVERIFY(!at.isNull());
        QTest::mouseClick(k, Qt::LeftButton, {}, at);
        QCOMPARE(k->Position(), position);
        QCOMPARE(k->LineColor(), color);
        QCOMPARE(k->toolTip(), hint);
        FilterGraph *g = mForm->FilterGraph1;
        const double got = name == "nobVolume" ? g->Volume() : name == "nobBalance" ? g->Balance() : g->Rate();
        QCOMPARE(got, sent);
    }

    // A middle click puts a knob back wherever it is pressed; other buttons
    // leave the value to the knob.
    void middleClick_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("start");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("expected");
        QTest::addColumn<quint32>("color");
        QTest::newRow("balance") << "nobBalance" << 5 << Qt::MiddleButton << QPoint(20, 20) << 0 << kNavy;
        QTest::newRow("volume") << "nobVolume" << 7 << Qt::MiddleButton << QPoint(30, 10) << 0 << kNavy;
        QTest::newRow("speed") << "nobSpeed" << 25 << Qt::MiddleButton << QPoint(20, 30) << 10 << kNavy;
        QTest::newRow("speed, corner") << "nobSpeed" << 25 << Qt::MiddleButton << QPoint(1, 1) << 10 << kNavy;
        QTest::newRow("right button") << "nobVolume" << 7 << Qt::RightButton << QPoint(20, 20) << 7 << kMaroon;
    }
    void middleClick()
    {
        QFETCH(QString, name);
        QFETCH(int, start);
        QFETCH(Qt::MouseButton, button);
        QFETCH(QPoint, at);
        QFETCH(int, expected);
        QFETCH(quint32, color);
        TKnob *k = knob(name);
        k->SetPosition(start);
        QTest::mouseClick(k, button, {}, at);
        QCOMPARE(k->Position(), expected);
        QCOMPARE(k->LineColor(), color);
        if (name == "nobSpeed")
            QCOMPARE(mForm->FilterGraph1->Rate(), expected * 0.1);
    }

    // Ctrl and the wheel step a knob one notch per event, against the
    // direction of the turn; the window seeks on the same event (33 ms with
    // Ctrl), and without Ctrl only the window acts.
    void wheelStep_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("delta");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("changes"); // OnChange notifications
        QTest::addColumn<int>("seek");    // position change, ms
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        QTest::newRow("volume at 0, away") << "nobVolume" << 0 << 120 << ctrl << 0 << 1 << -33;
        QTest::newRow("volume, toward") << "nobVolume" << 5 << -120 << ctrl << 6 << 1 << 33;
        QTest::newRow("volume, three notches at once") << "nobVolume" << 5 << 360 << ctrl << 4 << 1 << -33;
        QTest::newRow("volume, fine wheel") << "nobVolume" << 5 << 15 << ctrl << 4 << 1 << -33;
        QTest::newRow("balance, toward") << "nobBalance" << 0 << -120 << ctrl << 1 << 1 << 33;
        QTest::newRow("speed, away") << "nobSpeed" << 10 << 120 << ctrl << 9 << 1 << -33;
        QTest::newRow("no Ctrl") << "nobVolume" << 5 << 120 << Qt::KeyboardModifiers() << 5 << 0 << -3333;
        QTest::newRow("Shift") << "nobBalance" << 2 << -120 << Qt::KeyboardModifiers(Qt::ShiftModifier) << 2 << 0
                               << 333;
    }
    void wheelStep()
    {
        QFETCH(QString, name);
        QFETCH(int, start);
        QFETCH(int, delta);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(int, expected);
        QFETCH(int, changes);
        QFETCH(int, seek);
        TKnob *k = knob(name);
        k->SetPosition(start);
        mForm->nobSpeed->SetPosition(10);
        pauseAt(4000);
        QSignalSpy spy(k, &TKnob::OnChange);
        wheel(k, delta, mods);
        QCOMPARE(k->Position(), expected);
        QCOMPARE(spy.count(), changes);
        QCOMPARE(mForm->FilterGraph1->Position(), 4000 + seek);
        if (name == "nobVolume")
            QCOMPARE(mForm->FilterGraph1->Volume(), expected * 1000);
        else if (name == "nobSpeed")
            QCOMPARE(mForm->FilterGraph1->Rate(), expected * 0.1);
    }

    // A drag turns the volume knob through its colours; the lower-right wedge
    // takes it to full level and holds it there until the button is let go.
    void drag()
    {
        TKnob *k = mForm->nobVolume;
        const struct { QPoint at; int position; quint32 color; } path[] = {
            {{20, 5}, 5, kOrange},   // straight up: the middle
            {{30, 10}, 6, kMaroon},
            {{34, 24}, 9, kFuchsia},
            {{25, 38}, 10, kRed},    // into the wedge below
            {{6, 24}, 10, kRed},     // held
        };
        QTest::mousePress(k, Qt::LeftButton, {}, path[0].at);
        for (const auto &step : path) {
            QTest::mouseMove(k, step.at);
            QCOMPARE(k->Position(), step.position);
            QCOMPARE(k->LineColor(), step.color);
            QCOMPARE(mForm->FilterGraph1->Volume(), step.position * 1000);
        }
        QTest::mouseRelease(k, Qt::LeftButton, {}, path[4].at);
        QCOMPARE(k->Position(), 10);
        QCOMPARE(k->toolTip(), QStringLiteral("音量=10"));
    }

    // Every successful open puts the knobs back to centre, half volume and
    // normal speed, and the graph gets those values; a failed open keeps them.
    void resetsOnOpen_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::newRow("open") << true;
        QTest::newRow("failed open") << false;
    }
    void resetsOnOpen()
    {
        QFETCH(bool, opens);
        mForm->nobBalance->SetPosition(4);
        mForm->nobVolume->SetPosition(9);
        mForm->nobSpeed->SetPosition(30);
        QSignalSpy balance(mForm->nobBalance, &TKnob::OnChange);
        QSignalSpy volume(mForm->nobVolume, &TKnob::OnChange);
        QSignalSpy speed(mForm->nobSpeed, &TKnob::OnChange);
        const QString path = opens ? mClip : fixtures::scratchFolder() + QStringLiteral("/missing.mp4");
        const QStringList boxes = fixtures::captureMessageBoxes([&] { mForm->myFileOpen(path); });
        QCOMPARE(boxes.size(), opens ? 0 : 1);
        FilterGraph *g = mForm->FilterGraph1;
        if (opens) {
            QCOMPARE(balance.count(), 1);
            QCOMPARE(volume.count(), 1);
            QCOMPARE(speed.count(), 1);
            QCOMPARE(mForm->nobBalance->Position(), 0);
            QCOMPARE(mForm->nobBalance->toolTip(), kBalanceValue + "0");
            QCOMPARE(mForm->nobBalance->LineColor(), kNavy);
            QCOMPARE(mForm->nobVolume->Position(), 5);
            QCOMPARE(mForm->nobVolume->LineColor(), kOrange);
            QCOMPARE(mForm->nobSpeed->Position(), 10);
            QCOMPARE(mForm->nobSpeed->LineColor(), kNavy);
            QCOMPARE(g->Balance(), 0);
            QCOMPARE(g->Volume(), 5000);
            QCOMPARE(g->Rate(), 1.0);
            QCOMPARE(g->State(), gsPlaying);
        } else {
            QCOMPARE(balance.count() + volume.count() + speed.count(), 0);
            QCOMPARE(mForm->nobBalance->Position(), 4);
            QCOMPARE(mForm->nobVolume->Position(), 9);
            QCOMPARE(mForm->nobSpeed->Position(), 30);
            QCOMPARE(g->Volume(), 9000);
            QCOMPARE(g->Balance(), -4000);
            // The graph exists but holds nothing: the speed knob changes nothing there.
            QVERIFY(g->Active());
            mForm->nobSpeed->SetPosition(20);
            QCOMPARE(g->Rate(), 1.0);
            QCOMPARE(mForm->nobSpeed->toolTip(), QStringLiteral("再生速度=2"));
            // Ready for the next test.
            QVERIFY(fixtures::captureMessageBoxes([&] { mForm->myFileOpen(mClip); }).isEmpty());
        }
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstKnobHandlers t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_knobhandlers.moc"
