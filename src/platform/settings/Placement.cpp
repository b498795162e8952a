#include "Placement.h"

#include <algorithm>
#include <cstdint>

void fitToMonitors(int &left, int &top, int width, int height, const QList<ScreenSize> &monitors)
{
    // 64-bit sums: the stored values come from a file and may be anything.
    std::int64_t desktopWidth = 0;
    std::int64_t desktopHeight = 0;
    for (const ScreenSize &m : monitors) {
        desktopWidth += m.width;
        desktopHeight = std::max<std::int64_t>(desktopHeight, m.height);
    }
    if (std::int64_t(left) + width > desktopWidth || left < 0)
        left = 0;
    if (std::int64_t(top) + height > desktopHeight || top < 0)
        top = 0;
}
