#pragma once

#include <QString>

// Makes the picture in the image file the desktop background: always on the
// X11 root window (with the root pixmap properties that terminals and docks
// read), and in the desktop's own setting where one is detected (GNOME family,
// Cinnamon, MATE, KDE Plasma, Xfce). The picture fills each monitor, cropped
// to keep its proportions. Helper programs are waited for at most a few
// seconds each. Returns whether any of these took the picture; failures are
// otherwise silent.
bool setDesktopWallpaper(const QString &imagePath);
