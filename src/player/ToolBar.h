#pragma once
// Dockable toolbars: control bars that hold toolbar bands in rows, toolbars
// that can be dragged out into a floating window and dropped into any control
// bar of their window again, and the floating window itself.

#include <QFrame>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class TControlBar;
class TToolBar;
class TToolDockForm;

// Widths as the program sets them: a computed width is kept as given, also
// when it is zero or negative, and read back unchanged; on screen the control
// is max(0, width) wide, so a negative one shows nothing.
void SetControlWidth(QWidget *control, int width);
int ControlWidth(const QWidget *control);

// A bar along a window edge that holds toolbars, one band per row. Rows are
// RowSize pixels high (a taller toolbar takes several); each band has a grip
// of GrabWidth pixels on its left by which it can be dragged.
class TControlBar : public QFrame
{
    Q_OBJECT
public:
    static constexpr int RowSize = 26;
    static constexpr int GrabWidth = 11;

    explicit TControlBar(QWidget *parent = nullptr);

    // Self-sizing: a bar that holds toolbars fits its height to their rows;
    // an empty one keeps the height it has.
    bool AutoSize() const { return mAutoSize; }
    void SetAutoSize(bool on);
    void SetHeight(int height);

    // The docked toolbars, top row first.
    QList<TToolBar *> Bands() const;
    // The height the rows of the docked toolbars need.
    int RowsHeight() const;
    bool DropHighlight() const { return mDropHighlight; }
    void SetDropHighlight(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class TToolBar;
    // toolbar has just become a child of this bar; it goes into the row at y.
    void InsertBand(TToolBar *toolbar, int y);
    // toolbar has left, or a band's height changed.
    void BandsChanged();
    void Arrange(const QList<TToolBar *> &order);
    void Fit();
    void ScheduleFit();
    TToolBar *GripAt(const QPoint &pos) const;

    bool mAutoSize = false;
    bool mArranged = false; // the bar has laid out its rows itself (the stored places are kept until then)
    bool mFitPending = false;
    bool mDropHighlight = false;
    QPointer<TToolBar> mGripBand; // band whose grip the pointer pressed
};

// The drag object of a toolbar drag. Creating it for a docked toolbar floats
// the toolbar at once, its window 10 pixels left of and above the pointer;
// for a floating toolbar the drag moves its window. Dropping over a control
// bar of the toolbar's window docks it there.
class TToolDockObject
{
public:
    explicit TToolDockObject(TToolBar *control);
    ~TToolDockObject();
    TToolDockObject(const TToolDockObject &) = delete;
    TToolDockObject &operator=(const TToolDockObject &) = delete;

    TToolBar *Control() const { return mControl; }
    void DragMove(const QPoint &global);
    void DragDrop(const QPoint &global);
    // The control bar that would take the toolbar at this screen point, if any.
    TControlBar *TargetAt(const QPoint &global) const;

private:
    void Highlight(TControlBar *bar);
    QPointer<TToolBar> mControl;
    QPoint mGrab; // pointer position relative to the floating window's outer top-left
    QPointer<TControlBar> mHighlighted;
};

// A toolbar band. Pressing on its own background (its panels and captions,
// not its buttons, knobs or bars) or on its grip in a control bar and moving
// past the drag distance starts a docking drag.
class TToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit TToolBar(QWidget *parent = nullptr);
    ~TToolBar() override;

    // Runs at the start of every drag; the handler may hand back the drag
    // object to use (a default one is made when it leaves it null).
    std::function<void(QObject *sender, TToolDockObject *&dragObject)> OnStartDock;
    // Makes the floating window of this toolbar (a plain TToolDockForm when unset).
    std::function<TToolDockForm *(TToolBar *control, QWidget *owner)> FloatingDockSiteClass;

    bool Floating() const;
    TControlBar *HostDockSite() const;
    TToolDockForm *FloatingSite() const;
    // The window whose control bars take the toolbar.
    QWidget *OwnerWindow() const;

    void SetHeight(int height);
    // Float into a new floating window with its outer top-left at topLeft.
    void ManualFloat(const QPoint &topLeft);
    // Dock into bar, in the row at y (bar coordinates).
    void ManualDock(TControlBar *bar, int y);

    bool Dragging() const { return mDragObject != nullptr; }
    // Pointer positions of the current press and of the latest move, in screen pixels.
    QPoint DragStartPos() const { return mPressGlobal; }
    QPoint DragPos() const { return mPointer; }

    // Pointer input of a drag; the control bar feeds the presses on a band's grip here.
    void DragPress(const QPoint &global);
    void DragMoveTo(const QPoint &global, Qt::MouseButtons buttons);
    void DragRelease(const QPoint &global);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool IsGrip(const QPoint &pos) const;
    void BeginDrag();
    void EndDrag(const QPoint &global);

    bool mPressed = false;
    QPoint mPressGlobal;
    QPoint mPointer;
    std::unique_ptr<TToolDockObject> mDragObject;
};

// The floating window of a toolbar: a small stay-on-top tool window with a
// title bar, a close button and a sizable frame, titled with the toolbar's
// caption. Its size follows the toolbar's, and the toolbar fills it when the
// user sizes it. Hiding it hides its toolbar. It goes away when its toolbar
// docks again.
class TToolDockForm : public QWidget
{
    Q_OBJECT
public:
    TToolDockForm(TToolBar *control, QWidget *owner);
    ~TToolDockForm() override;

    TToolBar *Control() const { return mControl; }
    QWidget *Owner() const { return parentWidget(); }
    // The toolbar has been taken out (docked elsewhere).
    void ReleaseControl();
    // Puts the window's outer top-left corner at topLeft. Until the window
    // manager has framed a new window its frame is unknown, so the place is
    // taken again once the frame is known.
    void PlaceFrameAt(const QPoint &topLeft);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FollowControl();
    void CheckFrame();
    QSize WantedSize() const;
    void ApplyGeometry(const QPoint &frameTopLeft);
    QPointer<TToolBar> mControl;
    QTimer *mFramePoll = nullptr;
    int mFramePolls = 0;
    int mFrameSteady = 0;
    bool mFramed = false;
    QPoint mFrameTarget;
    QList<QSize> mRequested; // sizes asked for and not yet confirmed by the window system
};
