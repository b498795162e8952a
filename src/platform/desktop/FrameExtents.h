#pragma once

#include <QMargins>
#include <optional>

class QWindow;

// The frame an X11 window manager puts around top-level windows (title bar and
// borders). Qt learns it only after the window manager has framed a mapped
// window; placing a window by its outer bounds before it is first shown needs
// it earlier.

// Whether a window manager runs on the display: one that follows the desktop
// conventions names a live check window on the root window. False when the
// program does not run on X11.
bool windowManagerRunning();

// Asks the window manager which frame it will put around `window`, before the
// window is mapped (_NET_REQUEST_FRAME_EXTENTS), and waits at most timeoutMs
// for the answer. The native window must exist (winId()). Returns the frame's
// left, top, right and bottom widths: zero when no window manager runs (nothing
// frames the window) and off X11, where the platform places windows itself;
// nothing when a window manager runs but cannot tell beforehand or does not
// answer in time.
std::optional<QMargins> requestFrameExtents(QWindow *window, int timeoutMs = 500);
