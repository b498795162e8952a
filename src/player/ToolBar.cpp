/*
 * Lets toolbars live either as stacked bands in a TControlBar or alone in a floating TToolDockForm
 * window, and move between the two by dragging. A left press on a toolbar's background, or on the
 * grip strip left of a band, arms a drag. Once the pointer has moved the start-drag distance, a
 * TToolDockObject floats the toolbar, moves its window with the pointer, highlights the owner
 * window's control bar under it, and docks the toolbar there on release. Each band takes whole
 * rows of RowSize pixels, stacked in order of y. A floating window keeps reapplying its place
 * until the window manager's frame has settled.
 */
#include "ToolBar.h"

#include <QApplication>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace {
// Property under which SetControlWidth keeps the width asked for, even a negative one that no
// widget can show.
const char *const kWidth = "Width";

int rowHeight(int bandHeight)
{
    // Rounds up to whole rows, with at least one. If RowSize were 20, a 25 px toolbar would take
    // 40 px and a 0 px toolbar 20 px.
    const int rows = qMax(1, (bandHeight + TControlBar::RowSize - 1) / TControlBar::RowSize);
    return rows * TControlBar::RowSize;
}

// Panels and captions carry the toolbar's background; anything else
// (buttons, knobs, bars) keeps its own mouse handling.
bool isBackground(const QWidget *w)
{
    // The metaobject is compared exactly, so subclasses of QWidget or QFrame, such as
    // TProgressBar, are not background. Any QLabel subclass is.
    const QMetaObject *mo = w->metaObject();
    return mo == &QWidget::staticMetaObject || mo == &QFrame::staticMetaObject || qobject_cast<const QLabel *>(w);
}
} // namespace

void SetControlWidth(QWidget *control, int width)
{
    control->setProperty(kWidth, width);
    control->resize(qMax(0, width), control->height());
}

int ControlWidth(const QWidget *control)
{
    // The kept value counts only while the control still shows it; a control
    // sized by other means reports its real width.
    const QVariant v = control->property(kWidth);
    // After SetControlWidth(c, -5) the widget is 0 wide and -5 is returned. Once something else
    // resizes it to 80, 80 is returned.
    if (v.isValid() && qMax(0, v.toInt()) == control->width())
        return v.toInt();
    return control->width();
}

// ---------------------------------------------------------------------------

TControlBar::TControlBar(QWidget *parent) : QFrame(parent)
{
}

void TControlBar::SetAutoSize(bool on)
{
    mAutoSize = on;
    if (on)
        ScheduleFit();
}

void TControlBar::SetHeight(int height)
{
    setFixedHeight(qMax(0, height));
    // A self-sizing bar that holds toolbars takes its rows' height again,
    // once the caller's steps are done (it may be about to lose its toolbar).
    if (mAutoSize)
        ScheduleFit();
}

// Only direct children that are not windows themselves count. The stable sort by y keeps child
// order for equal y, and this order is the band order used everywhere else.
QList<TToolBar *> TControlBar::Bands() const
{
    QList<TToolBar *> bands;
    for (QObject *o : children())
        if (auto *tb = qobject_cast<TToolBar *>(o); tb && !tb->isWindow())
            bands.append(tb);
    std::stable_sort(bands.begin(), bands.end(), [](const TToolBar *a, const TToolBar *b) {
        return a->y() < b->y();
    });
    return bands;
}

int TControlBar::RowsHeight() const
{
    int h = 0;
    for (const TToolBar *tb : Bands())
        h += rowHeight(tb->height());
    return h;
}

void TControlBar::SetDropHighlight(bool on)
{
    if (mDropHighlight == on)
        return;
    mDropHighlight = on;
    update();
}

// The toolbar goes before the first other band whose row midpoint lies below y, otherwise at the
// end. With two 40 px rows: y 15 goes first (15 < 20), y 50 goes second (20 ≤ 50 < 60), and y 100
// goes last.
void TControlBar::InsertBand(TToolBar *toolbar, int y)
{
    QList<TToolBar *> order = Bands();
    order.removeAll(toolbar);
    int index = order.size();
    int top = 0;
    for (int i = 0; i < order.size(); ++i) {
        const int rh = rowHeight(order.at(i)->height());
        if (y < top + rh / 2) {
            index = i;
            break;
        }
        top += rh;
    }
    order.insert(index, toolbar);
    Arrange(order);
    // A bar that does not size itself still grows to show a toolbar dropped
    // into it: a band below its edge could never be reached again.
    if (mAutoSize || RowsHeight() > height())
        setFixedHeight(RowsHeight());
}

void TControlBar::BandsChanged()
{
    Arrange(Bands());
    Fit();
}

void TControlBar::Arrange(const QList<TToolBar *> &order)
{
    mArranged = true;
    int top = 0;
    for (TToolBar *tb : order) {
        const int rh = rowHeight(tb->height());
        // Bands start at GrabWidth, leaving room for the grip, and are centred in their rows: a 30
        // px toolbar in a 40 px row sits 5 px down. mArranged lets later band height changes and
        // Fit rearrange the bands.
        tb->move(GrabWidth, top + (rh - tb->height()) / 2);
        top += rh;
    }
    update();
}

void TControlBar::Fit()
{
    if (!mAutoSize)
        return;
    const QList<TToolBar *> bands = Bands();
    if (bands.isEmpty())
        return; // an empty bar keeps its height
    if (mArranged)
        Arrange(bands);
    setFixedHeight(RowsHeight());
}

void TControlBar::ScheduleFit()
{
    // Any number of requests before the event loop runs again produce one queued Fit, which runs
    // after the caller's remaining steps.
    if (mFitPending)
        return;
    mFitPending = true;
    QMetaObject::invokeMethod(this, [this] {
        mFitPending = false;
        Fit();
    }, Qt::QueuedConnection);
}

TToolBar *TControlBar::GripAt(const QPoint &pos) const
{
    // A grip is the strip from the bar's left edge to where the band starts, across the band's
    // height.
    for (TToolBar *tb : Bands())
        if (pos.x() >= 0 && pos.x() < tb->x() && pos.y() >= tb->y() && pos.y() < tb->y() + tb->height())
            return tb;
    return nullptr;
}

void TControlBar::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    const QPalette &pal = palette();
    for (const TToolBar *tb : Bands()) {
        // Two ridges at x 3 and 6, clipped to the bar's height. They are skipped when too short to
        // draw.
        const int top = tb->y() + 2;
        const int bottom = qMin(tb->y() + tb->height(), height()) - 3;
        if (bottom <= top)
            continue;
        for (int x : {3, 6}) {
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(x, top, x, bottom);
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(x + 1, top, x + 1, bottom);
        }
    }
    if (mDropHighlight) {
        QColor c = pal.color(QPalette::Highlight);
        p.setPen(QPen(c, 2));
        c.setAlpha(60);
        p.setBrush(c);
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void TControlBar::mousePressEvent(QMouseEvent *event)
{
    // Cleared on every press, so moves and releases only reach a band that this press picked. A
    // press off every grip is ignored and goes on to the parent.
    mGripBand = nullptr;
    if (event->button() == Qt::LeftButton) {
        if (TToolBar *tb = GripAt(event->position().toPoint())) {
            mGripBand = tb;
            tb->DragPress(event->globalPosition().toPoint());
            event->accept();
            return;
        }
    }
    event->ignore();
}

void TControlBar::mouseMoveEvent(QMouseEvent *event)
{
    if (mGripBand)
        mGripBand->DragMoveTo(event->globalPosition().toPoint(), event->buttons());
    else
        event->ignore();
}

void TControlBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (mGripBand && event->button() == Qt::LeftButton) {
        QPointer<TToolBar> tb = mGripBand;
        // Cleared before the drop, which may move the toolbar into another bar, so no later event
        // reaches a band that is no longer here.
        mGripBand = nullptr;
        tb->DragRelease(event->globalPosition().toPoint());
    } else {
        event->ignore();
    }
}

// ---------------------------------------------------------------------------

TToolDockObject::TToolDockObject(TToolBar *control) : mControl(control)
{
    // A floating toolbar keeps the offset of DragStartPos from its window, so the window does not
    // jump under the pointer. A docked one is floated first, with the pointer 10,10 into its
    // window.
    if (!control)
        return;
    if (TToolDockForm *site = control->FloatingSite()) {
        mGrab = control->DragStartPos() - site->pos();
    } else {
        mGrab = QPoint(10, 10);
        control->ManualFloat(control->DragPos() - mGrab);
    }
}

TToolDockObject::~TToolDockObject()
{
    // Destroying the drag object, with or without a drop, leaves no bar highlighted.
    Highlight(nullptr);
}

void TToolDockObject::DragMove(const QPoint &global)
{
    if (!mControl)
        return;
    if (TToolDockForm *site = mControl->FloatingSite())
        site->PlaceFrameAt(global - mGrab);
    Highlight(TargetAt(global));
}

void TToolDockObject::DragDrop(const QPoint &global)
{
    Highlight(nullptr);
    if (!mControl)
        return;
    if (TControlBar *bar = TargetAt(global))
        mControl->ManualDock(bar, bar->mapFromGlobal(global).y());
}

TControlBar *TToolDockObject::TargetAt(const QPoint &global) const
{
    // Only control bars inside the owner window itself count, and only while that window is
    // visible and not minimized. The first visible bar in findChildren order that contains the
    // point wins.
    if (!mControl)
        return nullptr;
    QWidget *owner = mControl->OwnerWindow();
    if (!owner || !owner->isVisible() || owner->isMinimized())
        return nullptr;
    const QList<TControlBar *> bars = owner->findChildren<TControlBar *>();
    for (TControlBar *bar : bars)
        if (bar->window() == owner && bar->isVisible() && bar->rect().contains(bar->mapFromGlobal(global)))
            return bar;
    return nullptr;
}

void TToolDockObject::Highlight(TControlBar *bar)
{
    // At most one bar is highlighted: the old one is switched off before the new one is switched
    // on.
    if (mHighlighted == bar)
        return;
    if (mHighlighted)
        mHighlighted->SetDropHighlight(false);
    mHighlighted = bar;
    if (bar)
        bar->SetDropHighlight(true);
}

// ---------------------------------------------------------------------------

TToolBar::TToolBar(QWidget *parent) : QWidget(parent)
{
}

TToolBar::~TToolBar()
{
    // Gives the mouse back if the toolbar is destroyed mid-drag.
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
}

bool TToolBar::Floating() const
{
    return FloatingSite() != nullptr;
}

TControlBar *TToolBar::HostDockSite() const
{
    return qobject_cast<TControlBar *>(parentWidget());
}

TToolDockForm *TToolBar::FloatingSite() const
{
    return qobject_cast<TToolDockForm *>(parentWidget());
}

QWidget *TToolBar::OwnerWindow() const
{
    if (TToolDockForm *site = FloatingSite())
        return site->Owner();
    // A toolbar that is a top-level window itself has no owner.
    return window() == this ? nullptr : window();
}

void TToolBar::SetHeight(int height)
{
    resize(width(), qMax(0, height));
}

void TToolBar::ManualFloat(const QPoint &topLeft)
{
    // A floating toolbar only moves its window. Otherwise the FloatingDockSiteClass factory may
    // supply the window, else a default one is made. Its constructor reparents the toolbar, so the
    // old bar rearranges only afterwards.
    if (TToolDockForm *site = FloatingSite()) {
        site->PlaceFrameAt(topLeft);
        return;
    }
    TControlBar *bar = HostDockSite();
    QWidget *owner = OwnerWindow();
    TToolDockForm *site = FloatingDockSiteClass ? FloatingDockSiteClass(this, owner) : nullptr;
    if (!site)
        site = new TToolDockForm(this, owner);
    site->PlaceFrameAt(topLeft);
    site->show();
    if (bar)
        bar->BandsChanged();
}

void TToolBar::ManualDock(TControlBar *bar, int y)
{
    if (!bar)
        return;
    TControlBar *old = HostDockSite();
    TToolDockForm *site = FloatingSite();
    // Released from the floating form before reparenting, so the form's filter stops following the
    // toolbar and its hide leaves the toolbar shown. The empty form is deleted once control
    // returns to the event loop.
    if (site)
        site->ReleaseControl();
    if (old != bar)
        setParent(bar);
    bar->InsertBand(this, y);
    show();
    if (old && old != bar)
        old->BandsChanged();
    if (site) {
        site->hide();
        site->deleteLater();
    }
}

bool TToolBar::IsGrip(const QPoint &pos) const
{
    // Walks from the child under the point up to the toolbar. Any non-background widget on the way
    // means no grip. Empty space, where childAt gives null, is a grip.
    for (const QWidget *w = childAt(pos); w && w != this; w = w->parentWidget())
        if (!isBackground(w))
            return false;
    return true;
}

void TToolBar::DragPress(const QPoint &global)
{
    if (Dragging())
        return;
    mPressed = true;
    mPressGlobal = mPointer = global;
}

void TToolBar::DragMoveTo(const QPoint &global, Qt::MouseButtons buttons)
{
    if (!mPressed)
        return;
    mPointer = global;
    if (!(buttons & Qt::LeftButton)) {
        // The release went elsewhere (a lost grab): end the drag here.
        DragRelease(global);
        return;
    }
    if (Dragging()) {
        mDragObject->DragMove(global);
    } else if ((global - mPressGlobal).manhattanLength() >= QApplication::startDragDistance()) {
        BeginDrag();
    }
}

void TToolBar::DragRelease(const QPoint &global)
{
    if (!mPressed)
        return;
    mPressed = false;
    mPointer = global;
    if (Dragging())
        EndDrag(global);
}

void TToolBar::BeginDrag()
{
    TToolDockObject *dragObject = nullptr;
    // OnStartDock may supply its own drag object. The default one's constructor floats a docked
    // toolbar. The first DragMove at the last pointer position places the window at once.
    if (OnStartDock)
        OnStartDock(this, dragObject);
    if (!dragObject)
        dragObject = new TToolDockObject(this);
    mDragObject.reset(dragObject);
    // The toolbar may have moved to another window: keep the pointer until the drop.
    grabMouse();
    mDragObject->DragMove(mPointer);
}

void TToolBar::EndDrag(const QPoint &global)
{
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    // Taken out of mDragObject before the drop, so Dragging() is false during DragDrop. The object
    // is destroyed after the drop, which clears any highlight.
    std::unique_ptr<TToolDockObject> dragObject = std::move(mDragObject);
    if (dragObject)
        dragObject->DragDrop(global);
}

void TToolBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !Dragging() && IsGrip(event->position().toPoint())) {
        DragPress(event->globalPosition().toPoint());
        event->accept();
    } else {
        event->ignore();
    }
}

void TToolBar::mouseMoveEvent(QMouseEvent *event)
{
    if (mPressed)
        DragMoveTo(event->globalPosition().toPoint(), event->buttons());
    else
        event->ignore();
}

void TToolBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (mPressed && event->button() == Qt::LeftButton)
        DragRelease(event->globalPosition().toPoint());
    else
        event->ignore();
}

void TToolBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Reacts only to height changes, not to the first resize with an invalid old size, and only
    // once the bar has arranged its bands.
    if (event->oldSize().isValid() && event->oldSize().height() != event->size().height())
        if (TControlBar *bar = HostDockSite(); bar && bar->mArranged)
            bar->BandsChanged();
}

// ---------------------------------------------------------------------------

TToolDockForm::TToolDockForm(TToolBar *control, QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowCloseButtonHint),
      mControl(control)
{
    // Only a close button: a minimized toolbar window would have nowhere to come back from.
    // Appearing during a drag, it leaves the keyboard with the player window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(control->windowTitle());
    // Being this form's child is what makes the toolbar floating. The filter follows its resizes
    // and title changes.
    control->setParent(this);
    control->move(0, 0);
    control->installEventFilter(this);
    control->show();
    FollowControl();
}

TToolDockForm::~TToolDockForm() = default;

void TToolDockForm::PlaceFrameAt(const QPoint &topLeft)
{
    // topLeft is where the frame's corner should be. It is applied at once. Until a frame has once
    // been seen to settle, a 15 ms poll keeps reapplying it.
    mFrameTarget = topLeft;
    ApplyGeometry(topLeft);
    if (mFramed)
        return;
    if (!mFramePoll) {
        mFramePoll = new QTimer(this);
        mFramePoll->setInterval(15);
        connect(mFramePoll, &QTimer::timeout, this, &TToolDockForm::CheckFrame);
    }
    mFramePolls = 0;
    mFrameSteady = 0;
    mFramePoll->start();
}

void TToolDockForm::CheckFrame()
{
    if (!isVisible())
        return;
    // What Qt knows of the frame settles over a few round trips with the
    // window manager: keep putting the window back until it stays put.
    if (frameGeometry() != geometry()) {
        if (pos() != mFrameTarget || size() != WantedSize()) {
            ApplyGeometry(mFrameTarget);
            mFrameSteady = 0;
        } else if (++mFrameSteady >= 10) {
            mFramed = true;
            mFramePoll->stop();
            return;
        }
    }
    // No frame after two seconds: a window manager without decorations.
    if (++mFramePolls > 130)
        mFramePoll->stop();
}

void TToolDockForm::ReleaseControl()
{
    if (mControl)
        mControl->removeEventFilter(this);
    mControl = nullptr;
}

QSize TToolDockForm::WantedSize() const
{
    // A window cannot be empty: a toolbar with no width still gets one pixel.
    return mControl ? QSize(qMax(1, mControl->width()), qMax(1, mControl->height())) : size();
}

void TToolDockForm::FollowControl()
{
    // During the settling poll the target is used rather than pos(), which may still be an older
    // answer.
    ApplyGeometry(mFramePoll && mFramePoll->isActive() ? mFrameTarget : pos());
}

// The place and the size are always asked for together: a request for only
// one of them would fill in the other from what Qt last heard from the
// window system, which may be an older answer still on its way.
void TToolDockForm::ApplyGeometry(const QPoint &frameTopLeft)
{
    const QSize s = WantedSize();
    if (s != size()) {
        // Requested sizes are remembered, at most 32, so resizeEvent can tell them apart from
        // sizing by the user.
        mRequested.append(s);
        if (mRequested.size() > 32)
            mRequested.removeFirst();
    }
    if (!testAttribute(Qt::WA_WState_Created)) {
        move(frameTopLeft);
        resize(s);
        return;
    }
    // The frame corner is turned into the client corner with the current frame offset. With pos
    // (100,100) and geometry at (104,128), a target of (200,50) gives a client corner of (204,78).
    const QRect r(frameTopLeft + (geometry().topLeft() - pos()), s);
    if (r != geometry())
        setGeometry(r);
}

bool TToolDockForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mControl) {
        if (event->type() == QEvent::Resize)
            FollowControl();
        else if (event->type() == QEvent::WindowTitleChange)
            setWindowTitle(mControl->windowTitle());
    }
    return QWidget::eventFilter(watched, event);
}

void TToolDockForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!mControl || !event->spontaneous())
        return;
    // The window system confirming a size asked for earlier.
    const int i = mRequested.indexOf(event->size());
    if (i >= 0) {
        mRequested.remove(0, i + 1);
        return;
    }
    // Sized by the user: the toolbar fills the window.
    SetControlWidth(mControl, event->size().width());
    mControl->SetHeight(event->size().height());
}

void TToolDockForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only a hide asked for by the program hides the toolbar, and only while the toolbar still
    // belongs to this window.
    if (!event->spontaneous() && mControl && mControl->parentWidget() == this)
        mControl->hide();
}
