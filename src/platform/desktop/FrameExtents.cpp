#include "FrameExtents.h"

#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

int xErrors = 0;

int countError(Display *, XErrorEvent *)
{
    ++xErrors;
    return 0;
}

// Catches the errors of the requests made while it lives (a window that went
// away between two requests) instead of letting them reach Qt's handler.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display *dpy) : m_dpy(dpy)
    {
        XSync(m_dpy, False);
        xErrors = 0;
        m_previous = XSetErrorHandler(countError);
    }
    ~ErrorTrap()
    {
        XSync(m_dpy, False);
        XSetErrorHandler(m_previous);
    }
    bool failed()
    {
        XSync(m_dpy, False);
        return xErrors != 0;
    }

private:
    Display *m_dpy;
    int (*m_previous)(Display *, XErrorEvent *) = nullptr;
};

Display *qtDisplay()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The 32-bit items of a property; empty when it is missing or of another type.
QList<unsigned long> property32(Display *dpy, Window w, Atom property, Atom type, long count)
{
    QList<unsigned long> items;
    Atom actualType = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, count, False, type, &actualType, &format, &n, &after, &data)
            == Success
        && data && actualType == type && format == 32) {
        const auto *values = reinterpret_cast<const unsigned long *>(data); // Xlib hands 32-bit items as longs
        for (unsigned long i = 0; i < n; ++i)
            items.append(values[i]);
    }
    if (data)
        XFree(data);
    return items;
}

bool managerRunning(Display *dpy)
{
    ErrorTrap trap(dpy);
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const QList<unsigned long> root = property32(dpy, DefaultRootWindow(dpy), check, XA_WINDOW, 1);
    if (root.isEmpty())
        return false;
    // A manager that has gone leaves the root property behind; its check
    // window then no longer names itself.
    const QList<unsigned long> self = property32(dpy, root.first(), check, XA_WINDOW, 1);
    return !trap.failed() && !self.isEmpty() && self.first() == root.first();
}

bool managerSupports(Display *dpy, const char *atomName)
{
    const Atom wanted = XInternAtom(dpy, atomName, False);
    const QList<unsigned long> supported
        = property32(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_SUPPORTED", False), XA_ATOM, 4096);
    return supported.contains(wanted);
}

// Some window managers answer the request by pretending to manage the window
// for a moment, and tell it so with a made-up configure event: the window's
// old size at a made-up place. Qt would take that as the window's geometry
// and lose what the program set before showing it. While the window is not
// shown, no window manager has a say in its geometry, so such events are
// dropped until then.
class IgnoreConfigureWhileHidden : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit IgnoreConfigureWhileHidden(QWindow *window) : QObject(window), m_window(window), m_id(window->winId())
    {
        qGuiApp->installNativeEventFilter(this);
        connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible)
                deleteLater();
        });
    }
    ~IgnoreConfigureWhileHidden() override { qGuiApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || m_window->isVisible())
            return false;
        const auto *ev = static_cast<const xcb_generic_event_t *>(message);
        const bool sent = ev->response_type & 0x80; // made by a client, not by the server
        return sent && (ev->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY
            && reinterpret_cast<const xcb_configure_notify_event_t *>(ev)->window == m_id;
    }

private:
    QWindow *m_window;
    WId m_id;
};

} // namespace

bool windowManagerRunning()
{
    Display *dpy = qtDisplay();
    return dpy && managerRunning(dpy);
}

std::optional<QMargins> requestFrameExtents(QWindow *window, int timeoutMs)
{
    Display *dpy = qtDisplay();
    if (!dpy || !window || !managerRunning(dpy))
        return QMargins();
    if (!managerSupports(dpy, "_NET_REQUEST_FRAME_EXTENTS"))
        return std::nullopt;

    const Window w = window->winId();
    if (!window->isVisible())
        new IgnoreConfigureWhileHidden(window);
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    ErrorTrap trap(dpy);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    ev.xclient.format = 32;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy);

    // The answer is a property on our window; the manager sets it within a
    // few milliseconds.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QList<unsigned long> e = property32(dpy, w, extents, XA_CARDINAL, 4);
        if (trap.failed())
            return std::nullopt;
        if (e.size() == 4) // left, right, top, bottom
            return QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
        if (deadline.hasExpired())
            return std::nullopt;
        QThread::msleep(2);
    }
}
