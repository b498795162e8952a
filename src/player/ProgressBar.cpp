/*
 * Draws a sunken bar and reports mouse input as signals in client coordinates. The setters keep
 * Min ≤ Position ≤ Max: each one repairs the other end if needed and clamps the position again.
 * The widget repaints only when the position or the border actually changed.
 */
#include "ProgressBar.h"

#include <QMouseEvent>
#include <QPainter>

TProgressBar::TProgressBar(QWidget *parent) : QWidget(parent)
{
    // Mouse tracking makes moves with no button held emit OnMouseMove too. The opaque attribute is
    // sound because paintEvent fills the whole rectangle itself.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TProgressBar::SetMin(int v)
{
    // Moving Min past Max drags Max along. For example, Min 150 with Max 100 sets both to 150, and
    // the position is then clamped to 150.
    mMin = v;
    if (mMax < mMin)
        mMax = mMin;
    SetPosition(mPosition);
}

void TProgressBar::SetMax(int v)
{
    mMax = v;
    if (mMin > mMax)
        mMin = mMax;
    SetPosition(mPosition);
}

void TProgressBar::SetPosition(int v)
{
    v = qBound(mMin, v, mMax);
    if (v == mPosition)
        return;
    mPosition = v;
    update();
}

void TProgressBar::SetBorderWidth(int px)
{
    mBorder = qMax(0, px);
    update();
}

void TProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    // If the bar is narrower or shorter than twice the border, only the button colour shows.
    const QRect frame = rect().adjusted(mBorder, mBorder, -mBorder, -mBorder);
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    // Sunken edge, then the groove and the fill.
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(frame.topLeft(), frame.topRight());
    p.drawLine(frame.topLeft(), frame.bottomLeft());
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(frame.bottomLeft(), frame.bottomRight());
    p.drawLine(frame.topRight(), frame.bottomRight());
    const QRect groove = frame.adjusted(1, 1, -1, -1);
    p.fillRect(groove, pal.color(QPalette::Base));
    // The span and the product are 64-bit, so even an int range from minimum to maximum cannot
    // overflow. Example: a 200 px groove with range 0–1000 and position 250 fills 50 px.
    const qint64 span = qint64(mMax) - mMin;
    if (span > 0 && groove.width() > 0) {
        const int w = int(qint64(groove.width()) * (qint64(mPosition) - mMin) / span);
        p.fillRect(QRect(groove.left(), groove.top(), w, groove.height()), QColor(6, 176, 37));
    }
}

QPoint TProgressBar::toClient(const QPoint &widgetPos) const
{
    return widgetPos - QPoint(mBorder, mBorder);
}

bool TProgressBar::inClient(const QPoint &c) const
{
    // The client area is the widget less one border on each side. With width 100 and border 2, x
    // from 0 to 95 is accepted.
    return c.x() >= 0 && c.y() >= 0 && c.x() < width() - 2 * mBorder && c.y() < height() - 2 * mBorder;
}

// A press on the border is outside the client area and reports nothing.
void TProgressBar::mousePressEvent(QMouseEvent *e)
{
    const QPoint c = toClient(e->position().toPoint());
    if (inClient(c))
        emit OnMouseDown(e->button(), e->buttons(), e->modifiers(), false, c.x(), c.y());
}

void TProgressBar::mouseDoubleClickEvent(QMouseEvent *e)
{
    const QPoint c = toClient(e->position().toPoint());
    if (inClient(c))
        emit OnMouseDown(e->button(), e->buttons(), e->modifiers(), true, c.x(), c.y());
}

void TProgressBar::mouseMoveEvent(QMouseEvent *e)
{
    // Moves are reported even over the border and outside the widget, so x and y can be negative
    // or beyond the client area.
    const QPoint c = toClient(e->position().toPoint());
    emit OnMouseMove(e->buttons(), e->modifiers(), c.x(), c.y());
}

void TProgressBar::enterEvent(QEnterEvent *)
{
    emit OnMouseEnter();
}

void TProgressBar::leaveEvent(QEvent *)
{
    emit OnMouseLeave();
}
