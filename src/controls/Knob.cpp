#include "Knob.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kMinAngle = 240;  // where Min sits
constexpr int kMaxAngle = -60;  // where Max sits
constexpr double kPi = 3.14159265358979323846;

int saturate(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= double(INT_MIN))
        return INT_MIN;
    if (v >= double(INT_MAX))
        return INT_MAX;
    return int(v);
}

// Nearest integer, halves to the even neighbour, whatever the FPU's mode.
int roundEven(double v)
{
    double f = std::floor(v);
    const double frac = v - f;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(f, 2.0) != 0.0))
        f += 1.0;
    return saturate(f);
}

QRect boundsOf(std::initializer_list<QPoint> pts)
{
    int l = INT_MAX, t = INT_MAX, r = INT_MIN, b = INT_MIN;
    for (const QPoint &p : pts) {
        l = std::min(l, p.x());
        t = std::min(t, p.y());
        r = std::max(r, p.x());
        b = std::max(b, p.y());
    }
    return QRect(QPoint(l, t), QPoint(r, b));
}

} // namespace

TKnob::TKnob(QWidget *parent)
    : QWidget(parent)
{
    // Paints every pixel itself, corners included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Focus comes by Tab or by a press on the disc, never by a press in the corners.
    setFocusPolicy(Qt::TabFocus);
    // After a click the label previews the value under the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(40, 40);
    CalcAngleInterval();
    CalcAngle();
}

QSize TKnob::sizeHint() const
{
    const int d = fDiameter > 0 ? fDiameter : std::max(width(), height());
    return QSize(d, d);
}

// ---- values ---------------------------------------------------------------

void TKnob::SetPosition(int value) { SetParams(value, fMin, fMax); }
void TKnob::SetMin(int value) { SetParams(fPosition, value, fMax); }
void TKnob::SetMax(int value) { SetParams(fPosition, fMin, value); }

void TKnob::SetParams(int APosition, int AMin, int AMax)
{
    if (AMin != fMin) {
        fMin = AMin;
        CalcAngleInterval();
    }
    if (AMax != fMax) {
        fMax = AMax;
        CalcAngleInterval();
    }
    if (fAngleInterval >= 0.0f) {
        if (APosition < AMin)
            APosition = AMin;
        if (APosition > AMax)
            APosition = AMax;
    } else {
        // Reversed knob: stepping past one end lands on the other.
        if (APosition > AMin)
            APosition = AMax;
        if (APosition < AMax)
            APosition = AMin;
    }
    fPosition = APosition;
    CalcAngle();
    DrawIndicator();
    UpdatePositionLabel(fPosition);
    emit OnChange(this);
}

void TKnob::CalcAngleInterval()
{
    const qint64 span = qint64(fMax) - qint64(fMin);
    if (span == 0) {
        fSteps = 0;
        fAngleInterval = 0.0f;
    } else {
        fAngleInterval = float(300.0 / double(span));
        fSteps = int(std::min<qint64>(span < 0 ? -span : span, INT_MAX));
    }
}

void TKnob::CalcAngle()
{
    fAngle = kMinAngle - roundEven((double(fPosition) - double(fMin)) * double(fAngleInterval));
}

int TKnob::AngleToPosition(int angle) const
{
    if (fAngleInterval == 0.0f)
        return fMin;
    return saturate(double(roundEven((double(kMinAngle) - angle) / double(fAngleInterval))) + fMin);
}

int TKnob::PointerAngle(int x, int y, int w, int h)
{
    const int cx = w / 2;
    const int cy = h / 2;
    if (x == cx)
        return y > cy ? 240 : 90;
    int a = roundEven(std::atan(double(cy - y) / double(x - cx)) * 180.0 / kPi);
    if (x < cx)
        a = (a + 540) % 360;
    return a;
}

void TKnob::SetLineColor(quint32 value)
{
    if (value == fLineColor || value == clBtnFace)
        return;
    fLineColor = value;
    update();
}

void TKnob::SetSpringLoaded(bool value)
{
    fSpringLoaded = value;
    if (value)
        SetPosition(0);
}

void TKnob::SetPositionLabel(QLabel *label)
{
    fPositionLabel = label;
    if (label) {
        label->setTextFormat(Qt::PlainText);
        UpdatePositionLabel(fPosition);
    }
}

void TKnob::SetCaption(const QString &value)
{
    fCaption = value;
    UpdatePositionLabel(fPosition);
}

void TKnob::UpdatePositionLabel(int value)
{
    if (fPositionLabel)
        fPositionLabel->setText(QString::asprintf("%d ", value) + fCaption);
}

void TKnob::SyncLabelEnabled()
{
    if (fPositionLabel && fPositionLabel->isEnabled() != isEnabled())
        fPositionLabel->setEnabled(isEnabled());
}

// ---- painting -------------------------------------------------------------

QColor TKnob::color(quint32 c) const { return toQColor(c, palette()); }

void TKnob::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The corners outside the disc show the parent's background.
    const QWidget *pw = parentWidget();
    p.fillRect(rect(), pw ? pw->palette().color(pw->backgroundRole()) : palette().color(QPalette::Window));
    DrawFace(p);
    DrawBorder(p);
    CalcIndicatorEnds();
    PaintIndicator(p);
}

// Boxes below are given as (left, top, right, bottom) with right and bottom
// exclusive; a 1-pixel outline runs through the outermost pixel centres.

void TKnob::DrawFace(QPainter &p)
{
    const int W = width(), H = height();
    p.setPen(Qt::NoPen);
    p.setBrush(color(clBtnFace));
    p.drawEllipse(QRectF(2, 2, W - 4, H - 4));
    p.setBrush(Qt::NoBrush);

    // Bevel: light upper-left half, dark lower-right half.
    QPen pen(color(clBtnHighlight), 2);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawArc(QRectF(2, 2, W - 2, H - 2), 45 * 16, 180 * 16);
    pen.setColor(color(clBtnShadow));
    p.setPen(pen);
    p.drawArc(QRectF(1, 1, W - 2, H - 2), 225 * 16, 180 * 16);
}

void TKnob::DrawBorder(QPainter &p)
{
    const QRectF ring(0.5, 0.5, width() - 1, height() - 1);
    p.setBrush(Qt::NoBrush);
    QPen pen(isEnabled() ? color(clBlack) : color(clBtnShadow), 1);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawEllipse(ring);
    // A focused knob shows a whole black ring, an unfocused one a grey upper-left half.
    pen.setColor(hasFocus() ? color(clBlack) : color(clBtnShadow));
    p.setPen(pen);
    p.drawArc(ring, 45 * 16, 180 * 16);
    SyncLabelEnabled();
}

void TKnob::CalcIndicatorEnds()
{
    fLastIndicatorInnerPosition = fIndicatorInnerPosition;
    fLastIndicatorOuterPosition = fIndicatorOuterPosition;
    const float a = float(fAngle * kPi / 180.0);
    const double c = double(float(std::cos(double(a))));
    const double s = double(float(std::sin(double(a))));
    const int r = fRadius;
    fIndicatorInnerPosition = QPoint(r + roundEven((r - 13) * c), r - roundEven((r - 13) * s));
    fIndicatorOuterPosition = QPoint(r + roundEven((r - 5) * c), r - roundEven((r - 5) * s));
}

void TKnob::PaintIndicator(QPainter &p)
{
    // The ends name pixels; the line runs through their centres.
    const QPointF inner = QPointF(fIndicatorInnerPosition) + QPointF(0.5, 0.5);
    const QPointF outer = QPointF(fIndicatorOuterPosition) + QPointF(0.5, 0.5);
    const QPointF one(1, 1);
    QPen pen(color(clBtnHighlight), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(inner + one, outer + one);
    pen.setColor(color(fLineColor));
    p.setPen(pen);
    p.drawLine(inner, outer);
}

// A position change repaints only the strip under the old and the new line.
void TKnob::DrawIndicator()
{
    const QPoint oldInner = fIndicatorInnerPosition;
    const QPoint oldOuter = fIndicatorOuterPosition;
    CalcIndicatorEnds();
    const QPoint one(1, 1);
    const QRect r = boundsOf({oldInner, oldOuter, oldInner + one, oldOuter + one,
                              fIndicatorInnerPosition, fIndicatorOuterPosition,
                              fIndicatorInnerPosition + one, fIndicatorOuterPosition + one});
    update(r.adjusted(-3, -3, 3, 3));
}

// ---- size -----------------------------------------------------------------

void TKnob::resizeEvent(QResizeEvent *e)
{
    // Keep square: growing either side takes the larger side, shrinking the smaller.
    const int w = width(), h = height();
    int d = fDiameter;
    if (d < h || d < w)
        d = std::max(h, w);
    else if (d > h || d > w)
        d = std::min(h, w);
    const bool changed = d != fDiameter;
    fDiameter = d;
    fRadius = d / 2;
    if ((w != d || h != d) && !fInResize) {
        fInResize = true;
        resize(d, d);
        fInResize = false;
    }
    if (changed)
        updateGeometry();
    QWidget::resizeEvent(e);
}

// ---- mouse ----------------------------------------------------------------

void TKnob::handlePress(QMouseEvent *e, bool dbl)
{
    const QPoint pt = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        fMouseLeftOn = true;
        // Inside the inscribed ellipse, tested at the pixel's centre.
        const double rx = width() / 2.0, ry = height() / 2.0;
        const double dx = (pt.x() + 0.5 - rx) / rx, dy = (pt.y() + 0.5 - ry) / ry;
        if (rx > 0 && ry > 0 && dx * dx + dy * dy <= 1.0) {
            setFocus(Qt::MouseFocusReason);
            fDragging = true;
            fMouseAngle = PointerAngle(pt.x(), pt.y(), width(), height());
            SetPosition(AngleToPosition(fMouseAngle));
            DrawIndicator();
        }
    }
    e->accept();
    emit OnMouseDown(e->button(), shiftStateFrom(e->modifiers(), e->buttons(), dbl), pt.x(), pt.y());
}

void TKnob::mousePressEvent(QMouseEvent *e) { handlePress(e, false); }
void TKnob::mouseDoubleClickEvent(QMouseEvent *e) { handlePress(e, true); }

void TKnob::mouseMoveEvent(QMouseEvent *e)
{
    if (fMouseLeftOn) {
        const QPoint pt = e->position().toPoint();
        fMouseAngle = PointerAngle(pt.x(), pt.y(), width(), height());
        // The wedge below the centre stops the knob until the next press.
        if (fMouseAngle > kMinAngle || fMouseAngle < kMaxAngle)
            fMouseLeftOn = false;
        const int v = AngleToPosition(fMouseAngle);
        if (fDragging && v != fPosition)
            SetPosition(v);
        UpdatePositionLabel(v);
    }
    QWidget::mouseMoveEvent(e);
}

void TKnob::mouseReleaseEvent(QMouseEvent *e)
{
    if (fDragging) {
        if (fSpringLoaded) {
            SetPosition(0);
        } else {
            const int v = AngleToPosition(fMouseAngle);
            if (v != fPosition)
                SetPosition(v);
        }
        fDragging = false;
    }
    e->accept();
}

void TKnob::leaveEvent(QEvent *e)
{
    fMouseLeftOn = false;
    UpdatePositionLabel(fPosition);
    QWidget::leaveEvent(e);
}

void TKnob::wheelEvent(QWheelEvent *e)
{
    int delta = e->angleDelta().y();
    // Some platforms turn Alt+wheel into a sideways turn; it is still the wheel.
    if (delta == 0 && (e->modifiers() & Qt::AltModifier))
        delta = e->angleDelta().x();
    if (delta != 0)
        emit OnMouseWheel(shiftStateFrom(e->modifiers(), e->buttons()), delta,
                          e->globalPosition().toPoint());
    // Left for the parents: the window seeks on the same turn.
    e->ignore();
}

// ---- keyboard and focus ---------------------------------------------------

void TKnob::keyPressEvent(QKeyEvent *e)
{
    if (!fAbleKey) {
        QWidget::keyPressEvent(e);
        return;
    }
    qint64 v;
    switch (e->key()) {
    case Qt::Key_PageUp: v = qint64(fPosition) + fPageSize; break;
    case Qt::Key_PageDown: v = qint64(fPosition) - fPageSize; break;
    case Qt::Key_End: v = fMax; break;
    case Qt::Key_Home: v = fMin; break;
    case Qt::Key_Left:
    case Qt::Key_Down: v = qint64(fPosition) - 1; break;
    case Qt::Key_Right:
    case Qt::Key_Up: v = qint64(fPosition) + 1; break;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    SetPosition(int(std::clamp<qint64>(v, INT_MIN, INT_MAX)));
    e->accept();
}

void TKnob::focusInEvent(QFocusEvent *e)
{
    update();
    QWidget::focusInEvent(e);
}

void TKnob::focusOutEvent(QFocusEvent *e)
{
    // A popup menu borrows the focus only for a moment; the knob stays as it is.
    if (e->reason() != Qt::PopupFocusReason) {
        fDragging = false;
        if (fSpringLoaded)
            SetPosition(0);
    }
    update();
    QWidget::focusOutEvent(e);
}

void TKnob::changeEvent(QEvent *e)
{
    switch (e->type()) {
    case QEvent::EnabledChange:
        SyncLabelEnabled();
        update();
        break;
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(e);
}

bool TKnob::event(QEvent *e)
{
    // The label is shown and hidden with the knob itself, not with its window.
    if (fPositionLabel) {
        if (e->type() == QEvent::ShowToParent)
            fPositionLabel->setVisible(true);
        else if (e->type() == QEvent::HideToParent)
            fPositionLabel->setVisible(false);
    }
    return QWidget::event(e);
}
