#pragma once

#include <QList>
#include <QRect>
#include <QString>

// Makes the picture in the image file the desktop background: always on the
// X11 root window (with the root pixmap properties that terminals and docks
// read), and in the desktop's own setting where one is detected (GNOME family,
// Cinnamon, MATE, KDE Plasma, Xfce). The picture fills each monitor, cropped
// to keep its proportions. Helper programs are waited for at most a few
// seconds each. Returns whether any of these took the picture; failures are
// otherwise silent.
bool setDesktopWallpaper(const QString &imagePath);

// The same with the monitors given in root window pixels (from
// wallpaperMonitors()), so that it can run on a worker thread and keep the
// slow parts (scaling to the screen, helper programs) away from the UI.
bool setDesktopWallpaper(const QString &imagePath, const QList<QRect> &monitors);

// The monitors as the toolkit knows them, in root window pixels; empty when
// the display is not X11. Call on the UI thread.
QList<QRect> wallpaperMonitors();
