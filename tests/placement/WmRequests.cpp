/*
 * Sends a window-manager request for a Qt widget as a client message to the root window, over the
 * X connection Qt already holds, and reads the window's bounds straight from the server. Each
 * function first gets the Display from Qt's X11 native interface. When there is none, the request
 * functions do nothing and the bounds query returns an empty rect.
 */
#include "WmRequests.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Display *display()
{
    // nativeInterface yields null unless Qt runs on its xcb platform.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

void sendToManager(Display *dpy, QWidget *window, const char *message, long l0, long l1, long l2, long l3)
{
    // Zero-initialised, so data.l[4] and every field not set below go out as zero.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window->winId();
    // With only_if_exists False, the atom is created if the server does not have it yet.
    ev.xclient.message_type = XInternAtom(dpy, message, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    // Sent to the root window with the substructure masks, which is how a window manager is
    // reached under EWMH. XFlush pushes it out at once rather than whenever Qt next flushes.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy);
}

const long kFromUser = 2; // source indication of a pager, that is the user

} // namespace

void askWindowManagerToClose(QWidget *window)
{
    if (Display *dpy = display())
        sendToManager(dpy, window, "_NET_CLOSE_WINDOW", CurrentTime, kFromUser, 0, 0);
}

void askWindowManagerToMaximise(QWidget *window)
{
    // One request adds both the vertical and the horizontal maximised state.
    if (Display *dpy = display())
        sendToManager(dpy, window, "_NET_WM_STATE", 1 /* add */,
                      long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                      long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), kFromUser);
}

void askWindowManagerToMinimise(QWidget *window)
{
    // The ICCCM way to ask for a window to be iconified.
    if (Display *dpy = display())
        sendToManager(dpy, window, "WM_CHANGE_STATE", IconicState, 0, 0, 0);
}

QRect innerBoundsOnServer(QWidget *window)
{
    Display *dpy = display();
    if (!dpy)
        return {};
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    // XGetGeometry gives x and y relative to the parent, which under a reparenting window manager
    // is the frame. The window's origin is therefore translated into root coordinates, overwriting
    // x and y. Width and height exclude the border.
    if (!XGetGeometry(dpy, window->winId(), &root, &x, &y, &w, &h, &border, &depth)
        || !XTranslateCoordinates(dpy, window->winId(), root, 0, 0, &x, &y, &child))
        return {};
    return QRect(x, y, int(w), int(h));
}
