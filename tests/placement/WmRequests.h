#pragma once
// Requests a user makes through the window manager, sent the way a pager or
// the title bar's buttons send them.

#include <QRect>

class QWidget;

// The title bar's close button: the window manager asks the window to close.
void askWindowManagerToClose(QWidget *window);

// The title bar's maximise button.
void askWindowManagerToMaximise(QWidget *window);

// The title bar's minimise button.
void askWindowManagerToMinimise(QWidget *window);

// The window's inner bounds as the X server has them now: where the window
// manager has actually put it, which Qt learns only some time later.
QRect innerBoundsOnServer(QWidget *window);
