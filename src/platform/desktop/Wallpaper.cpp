#include "Wallpaper.h"

#include <QByteArray>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QSysInfo>
#include <QUrl>

#include <cstdlib>
#include <cstring>

// Xlib last: its macros (None, Bool, Status ...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int helperTimeoutMs = 3000;

// ---- X11 root window --------------------------------------------------------

int xErrorCount = 0;

int countXError(Display *, XErrorEvent *)
{
    ++xErrorCount;
    return 0;
}

// Xlib's default handler ends the process on any error; a stale pixmap id in
// the root properties must not do that to the player. Every answer is awaited
// before the previous handler comes back.
class XErrorTrap
{
public:
    explicit XErrorTrap(Display *dpy) : m_dpy(dpy), m_previous(XSetErrorHandler(countXError)) { xErrorCount = 0; }
    ~XErrorTrap()
    {
        XSync(m_dpy, False);
        XSetErrorHandler(m_previous);
    }
    XErrorTrap(const XErrorTrap &) = delete;
    XErrorTrap &operator=(const XErrorTrap &) = delete;

    // Waits for the server's answers, then tells whether any of them was an error.
    static bool failed(Display *dpy)
    {
        XSync(dpy, False);
        const bool any = xErrorCount != 0;
        xErrorCount = 0;
        return any;
    }

private:
    Display *m_dpy;
    XErrorHandler m_previous;
};

struct DisplayCloser
{
    Display *dpy;
    ~DisplayCloser()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
};

Pixmap readPixmapProperty(Display *dpy, Window root, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Pixmap result = 0;
    if (XGetWindowProperty(dpy, root, property, 0, 1, False, XA_PIXMAP, &type, &format,
                           &count, &after, &data) == Success
        && type == XA_PIXMAP && format == 32 && count == 1 && data) {
        result = *reinterpret_cast<Pixmap *>(data);
    }
    if (data)
        XFree(data);
    return result;
}

// The monitors that lie on the root window, or the whole root when none do.
QList<QRect> monitorsOnRoot(const QList<QRect> &monitors, const QRect &rootRect)
{
    QList<QRect> rects;
    for (const QRect &m : monitors) {
        const QRect r = m & rootRect;
        if (!r.isEmpty())
            rects.append(r);
    }
    if (rects.isEmpty())
        rects.append(rootRect);
    return rects;
}

QImage composeBackground(const QImage &picture, const QSize &rootSize, const QList<QRect> &monitors)
{
    QImage canvas(rootSize, QImage::Format_RGB32);
    if (canvas.isNull())
        return canvas;
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const QRect &monitor : monitorsOnRoot(monitors, QRect(QPoint(0, 0), rootSize))) {
        const QSize size = picture.size().scaled(monitor.size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(monitor.x() + (monitor.width() - size.width()) / 2,
                           monitor.y() + (monitor.height() - size.height()) / 2,
                           size.width(), size.height());
        painter.setClipRect(monitor);
        painter.drawImage(target, picture);
    }
    return canvas;
}

int maskShift(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int maskBits(unsigned long mask)
{
    int bits = 0;
    for (; mask; mask >>= 1)
        bits += int(mask & 1);
    return bits;
}

unsigned long scaleChannel(int value, unsigned long mask)
{
    const int bits = maskBits(mask);
    const unsigned long v = bits >= 8 ? (unsigned long)value << (bits - 8) : (unsigned long)value >> (8 - bits);
    return (v << maskShift(mask)) & mask;
}

// The picture in the root visual's pixel layout; null for visuals without
// direct colour channels (palette displays), which we leave alone.
XImage *toXImage(Display *dpy, Visual *visual, int depth, const QImage &canvas)
{
    if (visual->c_class != TrueColor && visual->c_class != DirectColor)
        return nullptr;
    const int w = canvas.width();
    const int h = canvas.height();
    XImage *xi = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, nullptr,
                              unsigned(w), unsigned(h), 32, 0);
    if (!xi)
        return nullptr;
    xi->data = static_cast<char *>(std::malloc(size_t(xi->bytes_per_line) * size_t(h)));
    if (!xi->data) {
        XDestroyImage(xi);
        return nullptr;
    }
    const bool plain32 = xi->bits_per_pixel == 32 && visual->red_mask == 0xff0000
                         && visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
    if (plain32) {
        // Rows of host-order 0x00RRGGBB words; Xlib swaps bytes for the server if needed.
        xi->byte_order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst;
        for (int y = 0; y < h; ++y)
            std::memcpy(xi->data + size_t(y) * size_t(xi->bytes_per_line), canvas.constScanLine(y), size_t(w) * 4);
        return xi;
    }
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = row[x];
            XPutPixel(xi, x, y, scaleChannel(qRed(c), visual->red_mask)
                                    | scaleChannel(qGreen(c), visual->green_mask)
                                    | scaleChannel(qBlue(c), visual->blue_mask));
        }
    }
    return xi;
}

bool setRootBackground(const QImage &picture, const QList<QRect> &monitors)
{
    // A connection of our own: its pixmap has to outlive it (RetainPermanent),
    // which must not touch the toolkit's connection.
    DisplayCloser display{XOpenDisplay(nullptr)};
    Display *dpy = display.dpy;
    if (!dpy)
        return false;
    XErrorTrap trap(dpy);
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const int depth = DefaultDepth(dpy, screen);
    const QSize rootSize(DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));

    const QImage canvas = composeBackground(picture, rootSize, monitors);
    if (canvas.isNull())
        return false;
    XImage *xi = toXImage(dpy, DefaultVisual(dpy, screen), depth, canvas);
    if (!xi)
        return false;
    const Pixmap pixmap = XCreatePixmap(dpy, root, unsigned(rootSize.width()),
                                        unsigned(rootSize.height()), unsigned(depth));
    GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
    XPutImage(dpy, pixmap, gc, xi, 0, 0, 0, 0, unsigned(rootSize.width()), unsigned(rootSize.height()));
    XFreeGC(dpy, gc);
    XDestroyImage(xi);
    if (XErrorTrap::failed(dpy)) {
        XFreePixmap(dpy, pixmap);
        return false;
    }

    // The usual convention of root setters: when both properties name the same
    // pixmap, it belongs to a retained client of an earlier setter that nobody
    // else will free. Ending that client frees it.
    const Atom rootPmap = XInternAtom(dpy, "_XROOTPMAP_ID", False);
    const Atom esetrootPmap = XInternAtom(dpy, "ESETROOT_PMAP_ID", False);
    const Pixmap oldRoot = readPixmapProperty(dpy, root, rootPmap);
    const Pixmap oldEsetroot = readPixmapProperty(dpy, root, esetrootPmap);
    if (oldRoot && oldRoot == oldEsetroot) {
        XKillClient(dpy, oldEsetroot);
        XErrorTrap::failed(dpy); // gone already: nothing to free
    }

    XChangeProperty(dpy, root, rootPmap, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pixmap), 1);
    XChangeProperty(dpy, root, esetrootPmap, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pixmap), 1);
    XSetWindowBackgroundPixmap(dpy, root, pixmap);
    XClearWindow(dpy, root);
    XSetCloseDownMode(dpy, RetainPermanent);
    return !XErrorTrap::failed(dpy);
}

// ---- the desktop's own setting ---------------------------------------------

// Runs a helper program found on PATH with an argument list (no shell), bounded
// in time. Returns whether it ran and succeeded; its output goes to *output.
bool runHelper(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        return false;
    QProcess process;
    process.setProgram(exe);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(helperTimeoutMs)) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(helperTimeoutMs);
        }
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A GVariant string literal, so that quotes in a path cannot change the value.
QString gvariantString(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

bool gsettingsSet(const QString &schema, const QString &key, const QString &value)
{
    return runHelper(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, gvariantString(value)});
}

bool setXfceBackdrops(const QString &path)
{
    const QString channel = QStringLiteral("xfce4-desktop");
    QByteArray listing;
    if (!runHelper(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), channel, QStringLiteral("-l")}, &listing))
        return false;
    static const QRegularExpression imageProperty(QStringLiteral("^/backdrop/.+/last-image$"));
    bool any = false;
    const QStringList properties = QString::fromLocal8Bit(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : properties) {
        const QString property = line.trimmed();
        if (!imageProperty.match(property).hasMatch())
            continue;
        any |= runHelper(QStringLiteral("xfconf-query"),
                         {QStringLiteral("-c"), channel, QStringLiteral("-p"), property, QStringLiteral("-s"), path});
    }
    return any;
}

bool setDesktopSetting(const QString &path)
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    auto running = [&](const char *name) {
        for (const QString &d : desktops) {
            if (d.contains(QLatin1String(name)))
                return true;
        }
        return false;
    };
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    bool any = false;
    if (running("GNOME") || running("UNITY") || running("BUDGIE")) {
        const QString schema = QStringLiteral("org.gnome.desktop.background");
        any |= gsettingsSet(schema, QStringLiteral("picture-uri"), uri);
        // Only newer GNOME has a picture of its own for the dark style.
        gsettingsSet(schema, QStringLiteral("picture-uri-dark"), uri);
    }
    if (running("CINNAMON"))
        any |= gsettingsSet(QStringLiteral("org.cinnamon.desktop.background"), QStringLiteral("picture-uri"), uri);
    if (running("MATE"))
        any |= gsettingsSet(QStringLiteral("org.mate.background"), QStringLiteral("picture-filename"), path);
    if (running("KDE"))
        any |= runHelper(QStringLiteral("plasma-apply-wallpaperimage"), {path});
    if (running("XFCE"))
        any |= setXfceBackdrops(path);
    return any;
}

} // namespace

// Qt keeps each screen's origin in device pixels and scales only its size.
QList<QRect> wallpaperMonitors()
{
    QList<QRect> rects;
    if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")) {
        for (QScreen *screen : QGuiApplication::screens()) {
            const QRect g = screen->geometry();
            const qreal dpr = screen->devicePixelRatio();
            rects.append(QRect(g.topLeft(), QSize(qRound(g.width() * dpr), qRound(g.height() * dpr))));
        }
    }
    return rects;
}

bool setDesktopWallpaper(const QString &imagePath)
{
    return setDesktopWallpaper(imagePath, wallpaperMonitors());
}

bool setDesktopWallpaper(const QString &imagePath, const QList<QRect> &monitors)
{
    const QString path = QFileInfo(imagePath).absoluteFilePath();
    const QImage picture(path);
    if (picture.isNull())
        return false;
    const bool root = setRootBackground(picture, monitors);
    const bool desktop = setDesktopSetting(path);
    return root || desktop;
}
