/*
 * Tests TKnob, a rotary control, by sending it events and reading back its state, its signals and
 * the pixels it paints. Most cases use Fixture, which shows the knob at (10, 10) inside a Host
 * window with the focus parked on another widget, so a test can see whether the knob takes the
 * focus and whether wheel turns reach the parent. The data rows pin the mapping between positions
 * and angles: a 300 degree sweep from 240 at Min to -60 at Max, with 90 straight up and halves
 * rounded to even. ProbeKnob records paint regions to check that a change of position repaints
 * only around the indicator.
 */
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include "Colors.h"
#include "Knob.h"
#include "ShiftState.h"

namespace {

// Records the wheel turns that reach the window behind the knob.
class Host : public QWidget
{
public:
    // Accepting the event ends its travel here, so the count shows exactly how many turns left the
    // knob.
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent *e) override
    {
        ++wheels;
        e->accept();
    }
};

// Records which part of the knob each paint covers.
class ProbeKnob : public TKnob
{
public:
    using TKnob::TKnob;
    // Paint count and the region of the latest paint, read by positionChangeRepaintsIndicatorOnly.
    int paints = 0;
    QRegion lastRegion;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        ++paints;
        lastRegion = e->region();
        TKnob::paintEvent(e);
    }
};

// A knob at (10, 10) in an active window, with the focus on another control.
struct Fixture
{
    Host host;
    TKnob *knob;
    QWidget *other;

    // A knob passed in is adopted in place of a new TKnob; the bounds are applied before the
    // window is shown, and a window that never becomes active only warns.
    explicit Fixture(int min = 0, int max = 10, TKnob *k = nullptr)
        : knob(k ? k : new TKnob)
        , other(new QWidget(&host))
    {
        // Parenting hands ownership to host, so the knob is deleted with the fixture.
        knob->setParent(&host);
        knob->move(10, 10);
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(100, 100, 20, 20);
        host.resize(200, 200);
        knob->SetMin(min);
        knob->SetMax(max);
        host.show();
        host.activateWindow();
        if (!QTest::qWaitForWindowActive(&host))
            qWarning("window not active");
        // The focus moves to other only after activation, so every test starts with the knob
        // unfocused.
        other->setFocus(Qt::OtherFocusReason);
    }

    // A pointer move without buttons, routed through the window like a real one.
    void hover(QPoint pt) { QTest::mouseMove(host.windowHandle(), knob->mapTo(&host, pt)); }
};

// The press goes straight to the knob, with the point in the knob's own coordinates.
void press(TKnob *k, QPoint pt, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {})
{
    QTest::mousePress(k, b, m, pt);
}

} // namespace

class TestKnob : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void angleStep_data();
    void angleStep();
    void positionAngle_data();
    void positionAngle();
    void angleToPosition_data();
    void angleToPosition();
    void pressSetsPosition_data();
    void pressSetsPosition();
    void mouseDownSignal_data();
    void mouseDownSignal();
    void clamping_data();
    void clamping();
    void writeWithoutChangeStillNotifies();
    void keys_data();
    void keys();
    void keysOff();
    void squareResize_data();
    void squareResize();
    void positionLabel();
    void positionLabelDestroyed();
    void labelFollowsKnob();
    void dragAndDeadZone_data();
    void dragAndDeadZone();
    void trackingPreviewsInLabel();
    void springLoaded_data();
    void springLoaded();
    void lineColor();
    void ring_data();
    void ring();
    void positionChangeRepaintsIndicatorOnly();
    void wheelPassesOn();
    void colours_data();
    void colours();
};

// 0..127 spread over 300 degrees gives an interval of 300/127, and position 0 sits at 240, the Min
// end.
void TestKnob::defaults()
{
    Host host;
    TKnob *k = new TKnob(&host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(k->Min(), 0);
    QCOMPARE(k->Max(), 127);
    QCOMPARE(k->Position(), 0);
    QCOMPARE(k->PageSize(), quint16(10));
    QVERIFY(k->AbleKey());
    QVERIFY(!k->SpringLoaded());
    QCOMPARE(k->LineColor(), clActiveCaption);
    // Pins the raw stored number of clActiveCaption, so its value stays fixed.
    QCOMPARE(qint32(k->LineColor()), -16777214);
    QCOMPARE(k->size(), QSize(40, 40));
    QVERIFY(k->focusPolicy() & Qt::TabFocus);
    QVERIFY(k->testAttribute(Qt::WA_OpaquePaintEvent));
    QCOMPARE(k->AngleInterval(), float(300.0 / 127));
    QCOMPARE(k->Angle(), 240);
    QCOMPARE(k->property("Position").toInt(), 0);
    // Writing through the property system proves Max is exposed as a writable property.
    QVERIFY(k->setProperty("Max", 50));
    QCOMPARE(k->Max(), 50);
}

// step = 300 / (max - min): 300/10 = 30, 300/20 = 15, 300/48 = 6.25; a reversed range gives -30
// with 10 steps, an empty range gives 0 instead of a division by zero, and the widest range, whose
// width does not fit in int, reports INT_MAX steps.
void TestKnob::angleStep_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<float>("step");
    QTest::addColumn<int>("steps");
    QTest::newRow("volume 0..10") << 0 << 10 << 30.0f << 10;
    QTest::newRow("balance -10..10") << -10 << 10 << 15.0f << 20;
    QTest::newRow("speed 2..50") << 2 << 50 << 6.25f << 48;
    QTest::newRow("reversed 10..0") << 10 << 0 << -30.0f << 10;
    QTest::newRow("empty 5..5") << 5 << 5 << 0.0f << 0;
    QTest::newRow("widest") << INT_MIN << INT_MAX << float(300.0 / 4294967295.0) << INT_MAX;
}

void TestKnob::angleStep()
{
    QFETCH(int, min);
    QFETCH(int, max);
    TKnob k;
    k.SetMax(max);
    k.SetMin(min);
    QTEST(k.AngleInterval(), "step");
    QTEST(k.Steps(), "steps");
}

// angle = 240 - (pos - min) * step: on 0..10, position 5 gives 240 - 150 = 90; on 2..50, position
// 10 gives 240 - 8 * 6.25 = 190, and position 4 gives 240 - 12.5, where 12.5 rounds to even as 12,
// so 228. The inner and outer points lie 7 and 15 pixels from the centre (20, 20), so straight up
// is (20, 13) and (20, 5). Position 9 on 5..5 is clamped to 5, so the angle stays at 240.
void TestKnob::positionAngle_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("angle");
    QTest::addColumn<QPoint>("inner");
    QTest::addColumn<QPoint>("outer");
    QTest::newRow("volume 5 straight up") << 0 << 10 << 5 << 90 << QPoint(20, 13) << QPoint(20, 5);
    QTest::newRow("volume 0 at Min") << 0 << 10 << 0 << 240 << QPoint(17, 26) << QPoint(13, 33);
    QTest::newRow("volume 10 at Max") << 0 << 10 << 10 << -60 << QPoint(23, 26) << QPoint(27, 33);
    QTest::newRow("speed 10") << 2 << 50 << 10 << 190 << QPoint(13, 21) << QPoint(5, 23);
    QTest::newRow("speed 4, 12.5 to even") << 2 << 50 << 4 << 228 << QPoint(15, 25) << QPoint(10, 31);
    QTest::newRow("empty range stays at Min") << 5 << 5 << 9 << 240 << QPoint(17, 26) << QPoint(13, 33);
}

void TestKnob::positionAngle()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, pos);
    TKnob k;
    k.SetMin(min);
    k.SetMax(max);
    k.SetPosition(pos);
    QTEST(k.Angle(), "angle");
    QTEST(k.IndicatorInnerPosition(), "inner");
    QTEST(k.IndicatorOuterPosition(), "outer");
}

// The inverse, pos = min + (240 - angle) / step, rounded half to even: 225 gives 0.5, so 0; 195
// gives 1.5, so 2; 45 gives 6.5, so 6; 135 gives 3.5, so 4. Angles in the dead zone are not
// clamped here: 270 gives -1 and -90 gives 11. On 10..0, 10 + 150 / -30 = 5.
void TestKnob::angleToPosition_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("pos");
    QTest::newRow("225: 0.5 to 0") << 0 << 10 << 225 << 0;
    QTest::newRow("195: 1.5 to 2") << 0 << 10 << 195 << 2;
    QTest::newRow("45: 6.5 to 6") << 0 << 10 << 45 << 6;
    QTest::newRow("135") << 0 << 10 << 135 << 4;
    QTest::newRow("dead zone left, not clamped") << 0 << 10 << 270 << -1;
    QTest::newRow("dead zone right, not clamped") << 0 << 10 << -90 << 11;
    QTest::newRow("offset by Min") << 2 << 50 << 190 << 10;
    QTest::newRow("reversed") << 10 << 0 << 90 << 5;
    QTest::newRow("empty range gives Min") << 7 << 7 << 0 << 7;
}

void TestKnob::angleToPosition()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, angle);
    TKnob k;
    k.SetMin(min);
    k.SetMax(max);
    QTEST(k.AngleToPosition(angle), "pos");
}

// The angle is measured around the centre (20, 20) with y pointing up: (30, 10) is 10 right and 10
// up, so 45, then 6.5, then 6. The centre itself counts as straight up, and a press straight below
// falls in the dead zone, where the rows expect 240 and Min.
void TestKnob::pressSetsPosition_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("pos");
    QTest::newRow("upper right") << QPoint(30, 10) << 45 << 6;
    QTest::newRow("upper left") << QPoint(10, 10) << 135 << 4;
    QTest::newRow("below centre") << QPoint(20, 30) << 240 << 0;
    QTest::newRow("above centre") << QPoint(20, 5) << 90 << 5;
    QTest::newRow("centre") << QPoint(20, 20) << 90 << 5;
}

// One left press on the disc sets the position, starts dragging, emits OnChange once with the knob
// as argument and takes the focus; the release ends the drag but keeps Tracking on, with no second
// signal.
void TestKnob::pressSetsPosition()
{
    QFETCH(QPoint, at);
    Fixture f;
    f.knob->SetPosition(3);
    QSignalSpy changes(f.knob, &TKnob::OnChange);
    press(f.knob, at);
    QTEST(f.knob->MouseAngle(), "angle");
    QTEST(f.knob->Position(), "pos");
    QVERIFY(f.knob->Dragging());
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).value<QObject *>(), f.knob);
    QCOMPARE(QApplication::focusWidget(), f.knob);
    QTest::mouseRelease(f.knob, Qt::LeftButton, {}, at);
    QVERIFY(!f.knob->Dragging());
    QVERIFY(f.knob->Tracking());
    QTEST(f.knob->Position(), "pos");
    QCOMPARE(changes.count(), 1);
}

// OnMouseDown carries the button, the ShiftState bits, x and y; only the left button turns
// Tracking on, even when the press misses the disc in the corner.
void TestKnob::mouseDownSignal_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("shift");
    QTest::addColumn<bool>("tracking");
    QTest::newRow("left in the corner") << Qt::LeftButton << Qt::KeyboardModifiers() << QPoint(1, 1)
                                        << int(ssLeft) << true;
    QTest::newRow("middle with ctrl") << Qt::MiddleButton << Qt::KeyboardModifiers(Qt::ControlModifier)
                                      << QPoint(20, 5) << int(ssMiddle | ssCtrl) << false;
    QTest::newRow("right with shift+alt") << Qt::RightButton << (Qt::ShiftModifier | Qt::AltModifier)
                                          << QPoint(30, 10) << int(ssRight | ssShift | ssAlt) << false;
}

// Presses that do not land on the disc with the left button change nothing but
// still reach the handlers.
void TestKnob::mouseDownSignal()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(QPoint, at);
    Fixture f;
    f.knob->SetPosition(3);
    QSignalSpy changes(f.knob, &TKnob::OnChange);
    QSignalSpy downs(f.knob, &TKnob::OnMouseDown);
    press(f.knob, at, button, mods);
    QCOMPARE(downs.count(), 1);
    QCOMPARE(downs.at(0).at(0).value<Qt::MouseButton>(), button);
    QTEST(downs.at(0).at(1).toInt(), "shift");
    QCOMPARE(downs.at(0).at(2).toInt(), at.x());
    QCOMPARE(downs.at(0).at(3).toInt(), at.y());
    QTEST(f.knob->Tracking(), "tracking");
    QVERIFY(!f.knob->Dragging());
    QCOMPARE(f.knob->Position(), 3);
    QCOMPARE(changes.count(), 0);
    QVERIFY(!f.knob->hasFocus());
    QTest::mouseRelease(f.knob, button, mods, at);
}

// With 10..0, a write past either end lands on the opposite bound: 11 gives 0 and -1 gives 10.
void TestKnob::clamping_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("write");
    QTest::addColumn<int>("pos");
    QTest::newRow("above Max") << 0 << 10 << 11 << 10;
    QTest::newRow("below Min") << 0 << 10 << -1 << 0;
    QTest::newRow("inside") << -10 << 10 << -3 << -3;
    QTest::newRow("reversed, inside") << 10 << 0 << 4 << 4;
    QTest::newRow("reversed, past Min wraps to Max") << 10 << 0 << 11 << 0;
    QTest::newRow("reversed, past Max wraps to Min") << 10 << 0 << -1 << 10;
    QTest::newRow("empty range") << 5 << 5 << 9 << 5;
}

void TestKnob::clamping()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, write);
    TKnob k;
    k.SetMax(max);
    k.SetMin(min);
    k.SetPosition(write);
    QTEST(k.Position(), "pos");
}

void TestKnob::writeWithoutChangeStillNotifies()
{
    TKnob k;
    // Written in the order a window description does it: the bounds in force at
    // each write decide.
    k.SetMax(50);
    k.SetMin(2);
    k.SetPosition(10);
    QCOMPARE(k.Position(), 10);
    // Lowering Max below the current position pulls the position down to the new Max.
    k.SetMax(8);
    QCOMPARE(k.Position(), 8);

    // Each of these writes leaves its value as it was, yet every one still emits OnChange, hence
    // three signals.
    QSignalSpy changes(&k, &TKnob::OnChange);
    k.SetPosition(8);
    k.SetMin(2);
    k.SetMax(8);
    QCOMPARE(changes.count(), 3);
}

// The default PageSize of 10 gives PgUp 5 to 15, capped at 10 on 0..10; arrows move by 1, Left and
// Down down, Right and Up up; on 10..0 the ends wrap as in clamping, and Up at INT_MAX must stay
// there without overflowing.
void TestKnob::keys_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("pos");
    QTest::newRow("PgUp") << 0 << 30 << 5 << int(Qt::Key_PageUp) << 15;
    QTest::newRow("PgUp clamps") << 0 << 10 << 5 << int(Qt::Key_PageUp) << 10;
    QTest::newRow("PgDn") << 0 << 30 << 25 << int(Qt::Key_PageDown) << 15;
    QTest::newRow("End") << 0 << 10 << 5 << int(Qt::Key_End) << 10;
    QTest::newRow("Home") << 0 << 10 << 5 << int(Qt::Key_Home) << 0;
    QTest::newRow("Left") << 0 << 10 << 5 << int(Qt::Key_Left) << 4;
    QTest::newRow("Down") << 0 << 10 << 5 << int(Qt::Key_Down) << 4;
    QTest::newRow("Right") << 0 << 10 << 5 << int(Qt::Key_Right) << 6;
    QTest::newRow("Up") << 0 << 10 << 5 << int(Qt::Key_Up) << 6;
    QTest::newRow("Up at Max stays") << 0 << 10 << 10 << int(Qt::Key_Up) << 10;
    QTest::newRow("reversed Up at Min wraps") << 10 << 0 << 10 << int(Qt::Key_Up) << 0;
    QTest::newRow("reversed Down at Max wraps") << 10 << 0 << 0 << int(Qt::Key_Down) << 10;
    QTest::newRow("Up at INT_MAX does not overflow") << 0 << INT_MAX << INT_MAX << int(Qt::Key_Up) << INT_MAX;
}

void TestKnob::keys()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, start);
    QFETCH(int, key);
    TKnob k;
    k.SetMax(max);
    k.SetMin(min);
    k.SetPosition(start);
    QSignalSpy changes(&k, &TKnob::OnChange);
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&k, &e);
    QTEST(k.Position(), "pos");
    // Every handled key emits exactly one OnChange, including Up at Max, where the position does
    // not move.
    QCOMPARE(changes.count(), 1);
    QVERIFY(e.isAccepted());
}

// With AbleKey off the keys stay unaccepted, so they can travel on to the parent, and the position
// does not change.
void TestKnob::keysOff()
{
    TKnob k;
    k.SetAbleKey(false);
    k.SetPosition(5);
    QSignalSpy changes(&k, &TKnob::OnChange);
    for (int key : {Qt::Key_Up, Qt::Key_PageDown, Qt::Key_End}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&k, &e);
        QVERIFY(!e.isAccepted());
    }
    QCOMPARE(k.Position(), 5);
    QCOMPARE(changes.count(), 0);
}

// The rows pin the side length chosen when a request is not square; the knob stays square and
// keeps its top-left corner.
void TestKnob::squareResize_data()
{
    QTest::addColumn<QSize>("start");
    QTest::addColumn<QSize>("request");
    QTest::addColumn<QSize>("result");
    QTest::newRow("grow one side") << QSize(40, 40) << QSize(60, 50) << QSize(60, 60);
    QTest::newRow("shrink one side") << QSize(60, 60) << QSize(50, 60) << QSize(50, 50);
    QTest::newRow("grow and shrink") << QSize(40, 40) << QSize(30, 50) << QSize(50, 50);
    QTest::newRow("shrink both") << QSize(40, 40) << QSize(30, 20) << QSize(20, 20);
}

void TestKnob::squareResize()
{
    QFETCH(QSize, start);
    QFETCH(QSize, request);
    Fixture f;
    f.knob->resize(start);
    QCOMPARE(f.knob->size(), start);
    const QPoint topLeft = f.knob->pos();
    f.knob->resize(request);
    QTEST(f.knob->size(), "result");
    QCOMPARE(f.knob->pos(), topLeft);
    QTEST(f.knob->sizeHint(), "result");
    // The indicator is laid out on the new radius: straight up, 13 to 5 pixels inside the rim.
    f.knob->SetPosition(5);
    // r is the centre column; the indicator's offsets from the top edge, 13 and 5, stay the same
    // at any size.
    const int r = f.knob->width() / 2;
    QCOMPARE(f.knob->IndicatorInnerPosition(), QPoint(r, 13));
    QCOMPARE(f.knob->IndicatorOuterPosition(), QPoint(r, 5));
}

// The label shows "<position> <caption>" and is refreshed on every change of position or caption.
void TestKnob::positionLabel()
{
    TKnob k;
    QLabel label;
    k.SetCaption(QStringLiteral("nobVolume"));
    k.SetPosition(5);
    k.SetPositionLabel(&label);
    QCOMPARE(label.text(), QStringLiteral("5 nobVolume"));
    k.SetPosition(7);
    QCOMPARE(label.text(), QStringLiteral("7 nobVolume"));
    // The caption is text, not a format or markup.
    k.SetCaption(QStringLiteral("50% <b>%d</b> &x"));
    QCOMPARE(label.text(), QStringLiteral("7 50% <b>%d</b> &x"));
    QCOMPARE(label.textFormat(), Qt::PlainText);
}

// Deleting the label clears PositionLabel to null, and later writes must not reach it; the caption
// change emits no OnChange, so only the position write is counted.
void TestKnob::positionLabelDestroyed()
{
    TKnob k;
    auto *label = new QLabel;
    k.SetPositionLabel(label);
    delete label;
    QCOMPARE(k.PositionLabel(), nullptr);
    QSignalSpy changes(&k, &TKnob::OnChange);
    k.SetPosition(9);
    k.SetCaption(QStringLiteral("x"));
    QCOMPARE(k.Position(), 9);
    QCOMPARE(changes.count(), 1);
    QVERIFY(k.grab().width() > 0);
}

// The label mirrors the knob's enabled state and its own show and hide calls.
void TestKnob::labelFollowsKnob()
{
    Fixture f;
    auto *label = new QLabel(&f.host);
    label->show();
    f.knob->SetPositionLabel(label);
    QVERIFY(label->isVisible());
    f.knob->setEnabled(false);
    QVERIFY(!label->isEnabled());
    f.knob->setEnabled(true);
    QVERIFY(label->isEnabled());
    f.knob->hide();
    QVERIFY(label->isHidden());
    f.knob->show();
    QVERIFY(label->isVisible());
    // Hiding the whole window is not a change of the knob's own visibility.
    f.host.hide();
    QVERIFY(!label->isHidden());
}

// Dragging into the dead zone below the disc snaps to the end on that side of the centre column:
// (15, 38) gives Min and (21, 38) gives Max.
void TestKnob::dragAndDeadZone_data()
{
    QTest::addColumn<QPoint>("into");
    QTest::addColumn<int>("end");
    QTest::newRow("lower-left wedge sets Min") << QPoint(15, 38) << 0;
    QTest::newRow("lower-right wedge sets Max") << QPoint(21, 38) << 10;
}

void TestKnob::dragAndDeadZone()
{
    QFETCH(QPoint, into);
    Fixture f;
    QSignalSpy changes(f.knob, &TKnob::OnChange);
    press(f.knob, QPoint(20, 5));
    QCOMPARE(f.knob->Position(), 5);
    QTest::mouseMove(f.knob, QPoint(30, 10));
    QCOMPARE(f.knob->Position(), 6);
    QTest::mouseMove(f.knob, into);
    QTEST(f.knob->Position(), "end");
    QVERIFY(!f.knob->Tracking());
    QVERIFY(f.knob->Dragging());
    // Frozen: later moves and the release leave it at the end.
    QTest::mouseMove(f.knob, QPoint(20, 5));
    QTEST(f.knob->Position(), "end");
    QTest::mouseRelease(f.knob, Qt::LeftButton, {}, QPoint(20, 5));
    QTEST(f.knob->Position(), "end");
    QVERIFY(!f.knob->Dragging());
    // At least three changes: the press to 5, the move to 6, and the snap to the end.
    QVERIFY(changes.count() >= 3);
    // The next press follows the pointer again.
    press(f.knob, QPoint(10, 10));
    QCOMPARE(f.knob->Position(), 4);
    QTest::mouseRelease(f.knob, Qt::LeftButton, {}, QPoint(10, 10));
}

// After a click Tracking stays on: hovering previews the pointer's position in the label ("6 "
// with an empty caption) without changing Position or emitting, and Leave restores the real value
// and ends tracking.
void TestKnob::trackingPreviewsInLabel()
{
    Fixture f;
    QLabel label;
    f.knob->SetPositionLabel(&label);
    press(f.knob, QPoint(20, 5));
    QTest::mouseRelease(f.knob, Qt::LeftButton, {}, QPoint(20, 5));
    QSignalSpy changes(f.knob, &TKnob::OnChange);
    f.hover(QPoint(30, 10));
    QCOMPARE(label.text(), QStringLiteral("6 "));
    QCOMPARE(f.knob->Position(), 5);
    QCOMPARE(changes.count(), 0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.knob, &leave);
    QCOMPARE(label.text(), QStringLiteral("5 "));
    QVERIFY(!f.knob->Tracking());
    // No longer tracking: moves change nothing.
    f.hover(QPoint(10, 10));
    QCOMPARE(label.text(), QStringLiteral("5 "));
}

// With springs on, the rest position is 0 when the range holds it and Min otherwise, 2 for 2..10.
void TestKnob::springLoaded_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("rest");
    QTest::addColumn<bool>("byFocusLoss");
    QTest::newRow("release") << -10 << 0 << false;
    QTest::newRow("focus loss") << -10 << 0 << true;
    QTest::newRow("release, 0 outside the range") << 2 << 2 << false;
    QTest::newRow("focus loss, 0 outside the range") << 2 << 2 << true;
}

void TestKnob::springLoaded()
{
    QFETCH(int, min);
    QFETCH(bool, byFocusLoss);
    QFETCH(int, rest);
    Fixture f(min, 10);
    f.knob->SetPosition(7);
    // Turning springs on moves the knob to its rest position at once, before any input.
    f.knob->SetSpringLoaded(true);
    QCOMPARE(f.knob->Position(), rest);

    press(f.knob, QPoint(30, 10));
    QVERIFY(f.knob->Position() != rest);
    QVERIFY(f.knob->hasFocus());
    if (byFocusLoss) {
        f.other->setFocus(Qt::TabFocusReason);
        QTEST(f.knob->Position(), "rest");
        QVERIFY(!f.knob->Dragging());
        QTest::mouseRelease(f.knob, Qt::LeftButton, {}, QPoint(30, 10));
    } else {
        QTest::mouseRelease(f.knob, Qt::LeftButton, {}, QPoint(30, 10));
        QVERIFY(!f.knob->Dragging());
    }
    QTEST(f.knob->Position(), "rest");
}

// SetLineColor ignores clBtnFace, so the colour stays red; pixel (20, 9) lies on the straight-up
// line between (20, 13) and (20, 5).
void TestKnob::lineColor()
{
    TKnob k;
    k.SetMax(10);
    k.SetPosition(5);
    k.SetLineColor(clRed);
    QCOMPARE(k.LineColor(), clRed);
    k.SetLineColor(clBtnFace);
    QCOMPARE(k.LineColor(), clRed);
    // Middle of the indicator line, straight up.
    QCOMPARE(k.grab().toImage().pixelColor(20, 9), QColor(255, 0, 0));
    k.SetLineColor(clNavy);
    QCOMPARE(k.grab().toImage().pixelColor(20, 9), QColor(0, 0, 128));
}

void TestKnob::ring_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("upperLeftBlack");
    QTest::addColumn<bool>("lowerRightBlack");
    QTest::newRow("focused") << true << true << true << true;
    QTest::newRow("unfocused") << true << false << false << true;
    QTest::newRow("disabled") << false << false << false << false;
}

// (0, 20) and (39, 20) sit on the left and right rim; each must be either dark (grey below 60) or
// mid grey (100 to 220). Focused gives both dark, unfocused only the right one, and disabled
// neither.
void TestKnob::ring()
{
    QFETCH(bool, enabled);
    QFETCH(bool, focused);
    Fixture f;
    if (focused) {
        f.knob->setFocus(Qt::TabFocusReason);
        QVERIFY(f.knob->hasFocus());
    }
    f.knob->setEnabled(enabled);
    const QImage img = f.knob->grab().toImage();
    const auto black = [&](int x, int y) { return qGray(img.pixel(x, y)) < 60; };
    const auto grey = [&](int x, int y) { return qGray(img.pixel(x, y)) > 100 && qGray(img.pixel(x, y)) < 220; };
    QTEST(black(0, 20), "upperLeftBlack");
    QTEST(black(39, 20), "lowerRightBlack");
    QCOMPARE(grey(0, 20), !black(0, 20));
    QCOMPARE(grey(39, 20), !black(39, 20));
}

void TestKnob::positionChangeRepaintsIndicatorOnly()
{
    auto *probe = new ProbeKnob;
    Fixture f(0, 10, probe);
    QTRY_VERIFY(probe->paints > 0);
    // Lets late paints from showing finish, so the count taken next reflects only the position
    // change.
    QTest::qWait(50);
    const int before = probe->paints;
    probe->SetPosition(5);
    QTRY_VERIFY(probe->paints > before);
    const QRect area = probe->lastRegion.boundingRect();
    // A bounding box narrower or shorter than the whole 40x40 knob proves the repaint was partial.
    QVERIFY2(area.width() < 40 || area.height() < 40, qPrintable(QString("%1x%2").arg(area.width()).arg(area.height())));
    // Both the old line (lower left) and the new one (straight up) are covered.
    for (QPoint pt : {QPoint(17, 26), QPoint(13, 33), QPoint(20, 13), QPoint(20, 5)})
        QVERIFY(probe->lastRegion.contains(pt));
    // The last drawn line is remembered so the next partial repaint can cover and erase it.
    QCOMPARE(probe->LastIndicatorInnerPosition(), QPoint(20, 13));

    // Turning it around leaves no trace of earlier lines on screen.
    for (int pos : {10, 1, 7, 0, 9, 3}) {
        const int n = probe->paints;
        probe->SetPosition(pos);
        QTRY_VERIFY(probe->paints > n);
    }
    // Compares what is on screen with a fresh full render; any line left behind by partial
    // repaints would make them differ.
    const QImage shown = f.host.screen()->grabWindow(f.host.winId())
                             .toImage().copy(QRect(probe->pos(), probe->size()))
                             .convertToFormat(QImage::Format_RGB32);
    const QImage whole = probe->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown, whole);
}

void TestKnob::wheelPassesOn()
{
    // A Ctrl wheel turn of 120 must be reported through OnMouseWheel as ssCtrl, the delta and the
    // global point, then pass on to the host without moving the knob.
    Fixture f;
    QSignalSpy wheels(f.knob, &TKnob::OnMouseWheel);
    QSignalSpy changes(f.knob, &TKnob::OnChange);
    const QPointF local(20, 20);
    QWheelEvent e(local, f.knob->mapToGlobal(local), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::ControlModifier, Qt::NoScrollPhase, false);
    // Delivered as from the window system, so that it may travel on to the parents.
    QSpontaneKeyEvent::setSpontaneous(&e);
    // notify is called rather than sendEvent so the spontaneous flag decides propagation as it
    // would for real input.
    qApp->notify(f.knob, &e);
    QCOMPARE(wheels.count(), 1);
    QCOMPARE(wheels.at(0).at(0).toInt(), int(ssCtrl));
    QCOMPARE(wheels.at(0).at(1).toInt(), 120);
    QCOMPARE(wheels.at(0).at(2).toPoint(), f.knob->mapToGlobal(QPoint(20, 20)));
    QCOMPARE(f.host.wheels, 1);
    QCOMPARE(changes.count(), 0);
}

// Plain values hold red in the low byte, then green, then blue: 42495 is 0x00A5FF, giving (255,
// 165, 0), and 4678655 is 0x4763FF, giving (255, 99, 71). The system colour constants take their
// colour from the palette passed in: face from Button, highlight from Light, shadow from Dark and
// active caption from Highlight.
void TestKnob::colours_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QColor>("colour");
    const QPalette pal;
    QTest::newRow("navy") << clNavy << QColor(0, 0, 128);
    QTest::newRow("orange") << quint32(42495) << QColor(255, 165, 0);
    QTest::newRow("tomato") << quint32(4678655) << QColor(255, 99, 71);
    QTest::newRow("fuchsia") << clFuchsia << QColor(255, 0, 255);
    QTest::newRow("face") << clBtnFace << pal.color(QPalette::Active, QPalette::Button);
    QTest::newRow("highlight") << clBtnHighlight << pal.color(QPalette::Active, QPalette::Light);
    QTest::newRow("shadow") << clBtnShadow << pal.color(QPalette::Active, QPalette::Dark);
    QTest::newRow("active caption") << clActiveCaption << pal.color(QPalette::Active, QPalette::Highlight);
}

void TestKnob::colours()
{
    QFETCH(quint32, value);
    QTEST(toQColor(value, QPalette()), "colour");
}

QTEST_MAIN(TestKnob)
#include "tst_knob.moc"
