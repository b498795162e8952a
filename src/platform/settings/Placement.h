#pragma once

#include <QList>

struct ScreenSize {
    int width;
    int height;
};

// Brings a stored window position back onto the desktop: the desktop is taken
// as the sum of the monitors' widths by the greatest of their heights (where
// the monitors stand is not looked at). A window sticking out to the right or
// left goes to left 0, one sticking out below or above to top 0; the two are
// independent and the size is never changed.
void fitToMonitors(int &left, int &top, int width, int height, const QList<ScreenSize> &monitors);
