#include "ImageList.h"

#include <QSize>
#include <QString>

// The icons live in a static library; without an explicit reference the
// linker would drop their resource data.
static void registerIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace {

void ensureIconResources()
{
    static const bool registered = [] {
        registerIconResources();
        return true;
    }();
    (void)registered;
}

const char *imageListFile(int index)
{
    switch (index) {
    case 0: return "00-open.svg";
    case 2: return "02-play.svg";
    case 4: return "04-pause.svg";
    case 6: return "06-full.svg";
    case 8: return "08-copy.svg";
    case 10: return "10-wallpaper.svg";
    case 14: return "14-about.svg";
    case 16: return "16-quit.svg";
    case 18: return "18-png.svg";
    case 20: return "20-jpeg.svg";
    case 22: return "22-bmp.svg";
    default: return nullptr;
    }
}

} // namespace

QIcon imageListIcon(int index)
{
    const char *file = imageListFile(index);
    if (!file)
        return QIcon();
    ensureIconResources();
    return QIcon(QStringLiteral(":/icons/") + QLatin1String(file));
}

QIcon programIcon()
{
    ensureIconResources();
    // The SVG first, so that the SVG engine owns the icon and serves the
    // exact-size pixmaps below as they are; without the SVG plugins the
    // pixmaps alone still give a usable icon.
    QIcon icon(QStringLiteral(":/icons/vidarno.svg"));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/vidarno.png").arg(size),
                     QSize(size, size));
    return icon;
}
