/*
 * Tests the helpers that build a proposed file name, write PNG, JPEG and BMP files, and set the
 * desktop wallpaper. Each format test writes a synthetic gradient. It then walks the file's bytes
 * by hand with the big- and little-endian readers to check headers, chunk or segment layout and
 * encoder settings, and finally decodes the file with QImage to compare pixels. The failure and
 * overwrite tests run once per writer through Kind and writeAs, and they check that the folder
 * holds no stray files afterwards. The wallpaper tests talk to X11 directly, or to gsettings
 * through a private keyfile store, and skip when neither is available.
 */
#include "ImageWriters.h"
#include "ProposedName.h"
#include "Wallpaper.h"

#include <QtTest>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>

#include <jpeglib.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Selects the writer under test; data rows carry it as an int and the tests cast it back.
enum class Kind { Png, Jpeg, Bmp };

void writeAs(Kind kind, const QImage &img, const QString &path)
{
    // Only the matching writer runs, so any CaptureError it throws reaches the caller unchanged.
    switch (kind) {
    case Kind::Png: writePng(img, path); break;
    case Kind::Jpeg: writeJpeg(img, path); break;
    case Kind::Bmp: writeBmp(img, path); break;
    }
}

// Red runs along x, green along y and blue stays fixed, so a flipped, mirrored
// or channel-swapped file shows up in the pixels.
QImage gradient(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    // Pixels are always set in RGB32 and then converted, so the RGB888, premultiplied and grey
    // rows all come from the same values. With w = 37, x = 18 gives red 18*255/36 = 127, and x =
    // 36 gives 255. A width or height of 1 takes the fixed 10 or 200 and avoids dividing by zero.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(w > 1 ? x * 255 / (w - 1) : 10, h > 1 ? y * 255 / (h - 1) : 200, 60));
    return img.convertToFormat(format);
}

QByteArray readAll(const QString &path)
{
    // An unopenable file yields an empty array, so the signature checks that follow fail instead
    // of reading stale data.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

quint32 be32(const QByteArray &b, qsizetype i)
{
    // Each byte goes through quint8 before shifting, because a plain char can be signed and a byte
    // like 0xff would otherwise sign-extend into the higher bits.
    return quint32(quint8(b[i])) << 24 | quint32(quint8(b[i + 1])) << 16 | quint32(quint8(b[i + 2])) << 8 | quint8(b[i + 3]);
}

quint16 be16(const QByteArray &b, qsizetype i)
{
    return quint16(quint8(b[i]) << 8 | quint8(b[i + 1]));
}

quint32 le32(const QByteArray &b, qsizetype i)
{
    return quint32(quint8(b[i])) | quint32(quint8(b[i + 1])) << 8 | quint32(quint8(b[i + 2])) << 16 | quint32(quint8(b[i + 3])) << 24;
}

quint16 le16(const QByteArray &b, qsizetype i)
{
    return quint16(quint8(b[i]) | quint8(b[i + 1]) << 8);
}

// Everything in the folder, hidden files included.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Position in the 8x8 block of the k-th value of a JPEG table in file order.
const int zigzag[64] = {
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ---- X11 helpers for the wallpaper ----

int xErrors = 0;
// Replaces Xlib's default handler, which ends the process, so a test can provoke an X error and
// only count it; the tests reset xErrors before such a probe.
int countXError(Display *, XErrorEvent *)
{
    ++xErrors;
    return 0;
}

Pixmap pixmapProperty(Display *dpy, const char *name)
{
    // With only_if_exists set, an atom that was never interned comes back as 0, which means no
    // property can exist.
    const Atom atom = XInternAtom(dpy, name, True);
    if (!atom)
        return 0;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    Pixmap result = 0;
    // The property counts only when it has type PIXMAP and exactly one item; anything else leaves
    // the result 0.
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, 1, False, XA_PIXMAP, &type, &format, &n, &after, &data) == Success
        && type == XA_PIXMAP && n == 1)
        result = *reinterpret_cast<Pixmap *>(data);
    if (data)
        XFree(data);
    return result;
}

QRgb pixelAt(Display *dpy, Drawable d, int x, int y)
{
    // Reads a single pixel as a 1x1 image; a failed read yields 0, which no test colour with full
    // alpha from qRgb equals.
    XImage *xi = XGetImage(dpy, d, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!xi)
        return 0;
    const unsigned long p = XGetPixel(xi, 0, 0);
    XDestroyImage(xi);
    Visual *v = DefaultVisual(dpy, DefaultScreen(dpy));
    auto channel = [p](unsigned long mask) {
        int shift = 0;
        // Shifts the mask down to its lowest set bit. For a red mask 0xff0000, shift becomes 16,
        // and the channel value is scaled from the mask's range to 0..255.
        while (!(mask & 1)) { mask >>= 1; ++shift; }
        return int(((p >> shift) & mask) * 255 / mask);
    };
    return qRgb(channel(v->red_mask), channel(v->green_mask), channel(v->blue_mask));
}

// True when no mapped top-level window covers the point, so the root shows its background there.
bool rootVisibleAt(Display *dpy, int x, int y)
{
    Window rootRet, parent, *children = nullptr;
    unsigned n = 0;
    bool visible = true;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &rootRet, &parent, &children, &n)) {
        // Any viewable child whose rectangle, border included, holds the point makes the
        // background hidden there.
        for (unsigned i = 0; i < n && visible; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable
                && QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width).contains(x, y))
                visible = false;
        }
        if (children)
            XFree(children);
    }
    return visible;
}

} // namespace

// Data-driven test slots, each paired with a _data slot. imageRows and kindRows are the shared row
// builders behind the format and per-writer tests.
class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    void proposedName_data();
    void proposedName();

    void png_data();
    void png();
    void jpeg_data();
    void jpeg();
    void bmp_data();
    void bmp();

    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
    void replacesExistingFile_data();
    void replacesExistingFile();

    void wallpaperOnRootWindow();
    void wallpaperInGnomeSetting();

private:
    void imageRows();
    void kindRows();
};

void TestCapture::proposedName_data()
{
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");

    // The expected names are timeText, an underscore, the base name up to its last dot, then the
    // extension. The rows cover both separators, a drive colon, a dot only in the folder,
    // non-Latin text, and a leading-dot name that leaves the base empty.
    QTest::newRow("nothing opened") << "0-00-00" << "" << ".png" << "0-00-00_.png";
    QTest::newRow("example") << "1-02-03" << "/x/trip.mp4" << ".png" << "1-02-03_trip.png";
    QTest::newRow("several dots") << "0-00-05" << "/media/a.b.mp4" << ".jpg" << "0-00-05_a.b.jpg";
    QTest::newRow("only a leading dot") << "0-00-00" << "/home/u/.hidden" << ".bmp" << "0-00-00_.bmp";
    QTest::newRow("no dot") << "0-00-00" << "/x/noext" << ".png" << "0-00-00_noext.png";
    QTest::newRow("dot in folder only") << "0-00-00" << "/x.y/noext" << ".png" << "0-00-00_noext.png";
    QTest::newRow("no extension for kind") << "10-59-59" << "/x/a.mp4" << "" << "10-59-59_a";
    QTest::newRow("backslashes") << "0-00-01" << "C:\\v\\clip.avi" << ".png" << "0-00-01_clip.png";
    QTest::newRow("drive colon") << "0-00-01" << "c:clip.avi" << ".png" << "0-00-01_clip.png";
    QTest::newRow("ends in separator") << "0-00-01" << "/x/" << ".png" << "0-00-01_.png";
    QTest::newRow("bare name") << "0-00-01" << "movie.webm" << ".jpg" << "0-00-01_movie.jpg";
    QTest::newRow("japanese") << "0-01-00" << "/動画/旅行.2024.mp4" << ".png" << "0-01-00_旅行.2024.png";
}

void TestCapture::proposedName()
{
    QFETCH(QString, timeText);
    QFETCH(QString, current);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    QCOMPARE(proposedFileName(timeText, current, extension), expected);
}

void TestCapture::imageRows()
{
    QTest::addColumn<QImage>("image");
    // Widths 1, 2, 3, 37 leave 3, 2, 1, 3 padding bytes in a BMP row; 4 leaves none.
    QTest::newRow("1x1") << gradient(1, 1);
    // These rows give the format tests their widths and pixel formats; the writers must accept
    // each source format, including grey and alpha.
    QTest::newRow("2x5") << gradient(2, 5);
    QTest::newRow("3x2") << gradient(3, 2);
    QTest::newRow("4x3") << gradient(4, 3);
    QTest::newRow("37x23") << gradient(37, 23);
    QTest::newRow("64x48 rgb888") << gradient(64, 48, QImage::Format_RGB888);
    QTest::newRow("40x30 argb") << gradient(40, 30, QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("33x17 grey") << gradient(33, 17, QImage::Format_Grayscale8);
}

void TestCapture::png_data()
{
    imageRows();
}

void TestCapture::png()
{
    QFETCH(QImage, image);
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.png");
    writePng(image, path);
    const QByteArray f = readAll(path);

    // Checks the PNG signature, then the IHDR fields at their fixed offsets: the chunk type at 12,
    // then the width and height at 16 and 20.
    QVERIFY(f.startsWith("\x89PNG\r\n\x1a\n"));
    QCOMPARE(f.mid(12, 4), QByteArray("IHDR"));
    QCOMPARE(be32(f, 16), quint32(image.width()));
    QCOMPARE(be32(f, 20), quint32(image.height()));
    QCOMPARE(int(f[24]), 8); // bit depth
    QCOMPARE(int(f[25]), 2); // truecolour, no alpha
    QCOMPARE(int(f[28]), 0); // not interlaced

    qsizetype pos = 8;
    QByteArray idat;
    QStringList chunks;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 + len.
    // IDAT data is joined into one zlib stream.
    while (pos + 8 <= f.size()) {
        const quint32 len = be32(f, pos);
        const QByteArray type = f.mid(pos + 4, 4);
        chunks << QString::fromLatin1(type);
        if (type == "IDAT")
            idat += f.mid(pos + 8, len);
        pos += 12 + len;
    }
    // Landing exactly on the end proves every length was consistent and nothing trails IEND.
    QCOMPARE(pos, f.size());
    QVERIFY(!chunks.contains("tRNS"));
    QCOMPARE(chunks.last(), QString("IEND"));
    QVERIFY(idat.size() >= 2);
    const int cmf = quint8(idat[0]), flg = quint8(idat[1]);
    QCOMPARE(cmf & 0x0f, 8); // deflate
    // The zlib header check requires CMF*256+FLG to be a multiple of 31.
    QCOMPARE((cmf * 256 + flg) % 31, 0);
    // zlib records levels 7 to 9 as FLEVEL 3; its default level 6 would be 2.
    QCOMPARE(flg >> 6, 3);

    const QImage back(path);
    QVERIFY(!back.isNull());
    // Compares in RGB888 so alpha and grey sources are judged on colour alone; the alpha row only
    // passes if the writer drops alpha as IHDR says.
    QCOMPARE(back.convertToFormat(QImage::Format_RGB888), image.convertToFormat(QImage::Format_RGB888));
    // The folder must hold only the target, so no temporary or side file may remain.
    QCOMPARE(entries(dir.path()), QStringList{"frame.png"});
}

void TestCapture::jpeg_data()
{
    imageRows();
}

void TestCapture::jpeg()
{
    QFETCH(QImage, image);
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.jpg");
    writeJpeg(image, path);
    const QByteArray f = readAll(path);
    QVERIFY(f.startsWith("\xff\xd8"));

    QList<int> frames; // SOFn markers
    int components = 0, width = 0, height = 0;
    QMap<int, QList<int>> tables; // table id -> values in natural order
    qsizetype pos = 2;
    // A segment's length counts its own two bytes, which is why the payload is len - 2 and the
    // next marker sits at pos + 2 + len.
    while (pos + 4 <= f.size()) {
        QCOMPARE(quint8(f[pos]), quint8(0xff));
        const int marker = quint8(f[pos + 1]);
        const int len = be16(f, pos + 2);
        const QByteArray seg = f.mid(pos + 4, len - 2);
        // Markers C0 to CF are frame headers, except C4, C8 and CC, which are other segment types.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            frames << marker;
            QCOMPARE(int(quint8(seg[0])), 8);
            height = be16(seg, 1);
            width = be16(seg, 3);
            components = quint8(seg[5]);
        } else if (marker == 0xdb) {
            // With 8-bit precision, each table is one precision-and-id byte followed by 64 values,
            // 65 bytes in all.
            for (qsizetype i = 0; i < seg.size(); i += 65) {
                QCOMPARE(quint8(seg[i]) >> 4, 0); // 8-bit precision
                QList<int> natural(64);
                for (int k = 0; k < 64; ++k)
                    natural[zigzag[k]] = quint8(seg[i + 1 + k]);
                tables[quint8(seg[i]) & 0x0f] = natural;
            }
        } else if (marker == 0xda) {
            // Stops at start of scan, because entropy-coded data follows and holds no more headers
            // to parse.
            break;
        }
        pos += 2 + len;
    }
    QCOMPARE(frames, QList<int>{0xc0}); // baseline, not progressive
    QCOMPARE(components, 3);
    QCOMPARE(width, image.width());
    QCOMPARE(height, image.height());

    // The standard tables as libjpeg scales them for quality 90.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    // Both the file's tables (after the zigzag reordering) and the library's quantval arrays are
    // in natural order, so they compare entry by entry.
    QCOMPARE(tables.size(), 2);
    for (int t = 0; t < 2; ++t) {
        QList<int> expected(64);
        for (int i = 0; i < 64; ++i)
            expected[i] = cinfo.quant_tbl_ptrs[t]->quantval[i];
        QCOMPARE(tables.value(t), expected);
    }
    jpeg_destroy_compress(&cinfo);
    // Pins one concrete value as well, so the check does not rest only on the library computing
    // the expected tables.
    QCOMPARE(tables.value(0).value(0), 3);

    const QImage back = QImage(path).convertToFormat(QImage::Format_RGB888);
    const QImage want = image.convertToFormat(QImage::Format_RGB888);
    QCOMPARE(back.size(), want.size());
    // A few pixels spanning the whole colour range lose much to the shared
    // chroma of 4:2:0; only a picture of some size says whether it decodes right.
    if (want.width() < 16 || want.height() < 16)
        return;
    // Sums absolute differences over every byte of every row. The mean per channel must stay under
    // 4 of 255.
    qint64 total = 0;
    for (int y = 0; y < want.height(); ++y) {
        const uchar *a = back.constScanLine(y), *b = want.constScanLine(y);
        for (int i = 0; i < want.width() * 3; ++i)
            total += qAbs(int(a[i]) - int(b[i]));
    }
    const double mean = double(total) / (want.width() * want.height() * 3);
    QVERIFY2(mean < 4.0, qPrintable(QString::number(mean)));
}

void TestCapture::bmp_data()
{
    imageRows();
}

void TestCapture::bmp()
{
    QFETCH(QImage, image);
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.bmp");
    writeBmp(image, path);
    const QByteArray f = readAll(path);
    const int w = image.width(), h = image.height();
    // BMP rows are padded to a multiple of 4 bytes; for w = 2, 6 pixel bytes round up to 8,
    // leaving 2 zero bytes.
    const int row = (w * 3 + 3) / 4 * 4;

    QVERIFY(f.startsWith("BM"));
    // The size field must match the real file size, and the pixel data must start right after the
    // 14-byte file header and the 40-byte info header.
    QCOMPARE(le32(f, 2), quint32(f.size()));
    QCOMPARE(f.size(), 54 + row * h);
    QCOMPARE(le32(f, 10), 54u);
    QCOMPARE(le32(f, 14), 40u);
    QCOMPARE(qint32(le32(f, 18)), w);
    QCOMPARE(qint32(le32(f, 22)), h); // positive: bottom-up
    QCOMPARE(le16(f, 26), quint16(1));
    QCOMPARE(le16(f, 28), quint16(24));
    QCOMPARE(le32(f, 30), 0u); // BI_RGB
    QCOMPARE(le32(f, 34), quint32(row * h));

    const QImage want = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up, so image row y sits at file row h-1-y, and each pixel is
        // stored as blue, green, red.
        const qsizetype line = 54 + qsizetype(h - 1 - y) * row;
        for (int x = 0; x < w; ++x) {
            const uchar *s = want.constScanLine(y) + 3 * x;
            const qsizetype p = line + 3 * x;
            QCOMPARE(QList<int>({quint8(f[p]), quint8(f[p + 1]), quint8(f[p + 2])}), QList<int>({s[2], s[1], s[0]}));
        }
        // Padding bytes after each row's pixels must all be zero.
        for (int pad = w * 3; pad < row; ++pad)
            QCOMPARE(int(f[line + pad]), 0);
    }
    QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB888), want);
}

void TestCapture::kindRows()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("png") << int(Kind::Png);
    QTest::newRow("jpeg") << int(Kind::Jpeg);
    QTest::newRow("bmp") << int(Kind::Bmp);
}

void TestCapture::failedWriteLeavesNothing_data()
{
    kindRows();
}

void TestCapture::failedWriteLeavesNothing()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    // A subfolder named taken makes the later write to that path fail on a directory.
    QVERIFY(QDir(dir.path()).mkdir("taken"));
    const QImage img = gradient(16, 9);

    struct Case { QString path; QImage image; QString reason; };
    QList<Case> cases = {
        {dir.filePath("missing/frame.img"), img, QString::fromLocal8Bit(std::strerror(ENOENT))},
        {dir.filePath("taken"), img, QString::fromLocal8Bit(std::strerror(EISDIR))},
        {dir.filePath("empty.img"), QImage(), QString()},
    };
    // Wider than the encoder takes: the library's own error path.
    if (Kind(kind) == Kind::Png)
        cases.append({dir.filePath("wide.png"), gradient(1000001, 1), QString()});
    if (Kind(kind) == Kind::Jpeg)
        cases.append({dir.filePath("wide.jpg"), gradient(65536, 1), QString()});
    // Each case must throw CaptureError whose message names the path. Afterwards the folder must
    // still hold only taken, still a directory and still empty, so a failed write leaves no
    // partial or temporary file.
    for (const Case &c : cases) {
        try {
            writeAs(Kind(kind), c.image, c.path);
            QFAIL(qPrintable("no error for " + c.path));
        } catch (const CaptureError &e) {
            const QString text = e.message();
            QVERIFY2(text.contains(c.path) && text.contains(c.reason), qPrintable(text));
        }
        QCOMPARE(entries(dir.path()), QStringList{"taken"});
        QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
        QVERIFY(entries(dir.filePath("taken")).isEmpty());
    }
}

void TestCapture::replacesExistingFile_data()
{
    kindRows();
}

void TestCapture::replacesExistingFile()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("前の画像.img");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // A 1 MiB file of x bytes stands at the target, so a writer that did not replace it fully
        // would leave old bytes behind the new image.
        old.write(QByteArray(1 << 20, 'x'));
    }
    const QImage first = gradient(20, 10);
    writeAs(Kind(kind), first, path);
    // The name carries no extension hint: the content alone decides the format.
    const QImage firstBack(path);
    QCOMPARE(firstBack.size(), first.size());

    // A mirrored smaller image differs in both size and content from the first, so a stale file
    // cannot pass.
    const QImage second = gradient(8, 6).mirrored(true, false);
    writeAs(Kind(kind), second, path);
    const QImage back(path);
    QCOMPARE(back.size(), second.size());
    // JPEG is lossy, so only its size is checked; the lossless formats must match pixel for pixel.
    if (Kind(kind) != Kind::Jpeg)
        QCOMPARE(back.convertToFormat(QImage::Format_RGB888), second.convertToFormat(QImage::Format_RGB888));
    // The single entry confirms the file was replaced in place, with no leftover file beside it.
    QCOMPARE(entries(dir.path()), QStringList{"前の画像.img"});
}

void TestCapture::wallpaperOnRootWindow()
{
    // Skips without an X server or when Qt runs on another platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != "xcb")
        QSKIP("needs an X11 display");
    // Only the root window here; a desktop's own setting must not be touched.
    qputenv("XDG_CURRENT_DESKTOP", "");

    Display *dpy = XOpenDisplay(nullptr);
    QVERIFY(dpy);
    const XErrorHandler previous = XSetErrorHandler(countXError);
    const int scr = DefaultScreen(dpy);
    const int rw = DisplayWidth(dpy, scr), rh = DisplayHeight(dpy, scr);

    QTemporaryDir dir;
    const QString path = dir.filePath("壁紙用画像ファイル.bmp");
    // Four flat quadrants in the root's proportions, so filling the screen
    // keeps each quadrant's centre in its own colour.
    auto quadrants = [&](const QList<QRgb> &colours) {
        // The image is an eighth of the root size, so setting it as the wallpaper must scale it
        // up. At 1920x1080 it is 240x135, with halves of 120 and 67 pixels and the remainder going
        // to the right and bottom quadrants.
        QImage img(rw / 8, rh / 8, QImage::Format_RGB32);
        QPainter p(&img);
        const int w = img.width() / 2, h = img.height() / 2;
        p.fillRect(0, 0, w, h, QColor(colours[0]));
        p.fillRect(w, 0, img.width() - w, h, QColor(colours[1]));
        p.fillRect(0, h, w, img.height() - h, QColor(colours[2]));
        p.fillRect(w, h, img.width() - w, img.height() - h, QColor(colours[3]));
        return img;
    };
    // Centres of the four screen quadrants, in the same order as the colour lists.
    const QList<QPoint> centres = {{rw / 4, rh / 4}, {3 * rw / 4, rh / 4}, {rw / 4, 3 * rh / 4}, {3 * rw / 4, 3 * rh / 4}};
    auto check = [&](const QList<QRgb> &colours) -> Pixmap {
        // Succeeds only when both root properties name the same pixmap and that pixmap shows each
        // colour at each centre. Where no window covers a centre, the root must show the same
        // colour. It returns the pixmap id so the next step can compare ids.
        const Pixmap pm = pixmapProperty(dpy, "_XROOTPMAP_ID");
        if (!pm || pm != pixmapProperty(dpy, "ESETROOT_PMAP_ID"))
            return 0;
        for (int i = 0; i < 4; ++i) {
            if (pixelAt(dpy, pm, centres[i].x(), centres[i].y()) != colours[i])
                return 0;
            if (rootVisibleAt(dpy, centres[i].x(), centres[i].y())
                && pixelAt(dpy, DefaultRootWindow(dpy), centres[i].x(), centres[i].y()) != colours[i])
                return 0;
        }
        return pm;
    };

    const QList<QRgb> firstColours = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
    writeBmp(quadrants(firstColours), path);
    QVERIFY(setDesktopWallpaper(path));
    const Pixmap first = check(firstColours);
    QVERIFY(first);

    // A second picture replaces the first, and the first one's pixmap is freed.
    const QList<QRgb> secondColours = {qRgb(0, 255, 255), qRgb(255, 0, 255), qRgb(255, 255, 255), qRgb(0, 0, 0)};
    writeBmp(quadrants(secondColours), path);
    QVERIFY(setDesktopWallpaper(path));
    const Pixmap second = check(secondColours);
    QVERIFY(second);
    QVERIFY(second != first);
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    xErrors = 0;
    // Querying the first pixmap after it was replaced must raise an X error. XSync makes sure that
    // reply has reached countXError before xErrors is read.
    XGetGeometry(dpy, first, &root, &x, &y, &w, &h, &border, &depth);
    XSync(dpy, False);
    QVERIFY(xErrors > 0);

    // A file that is no picture changes nothing.
    QVERIFY(!setDesktopWallpaper(dir.filePath("missing.bmp")));
    QCOMPARE(check(secondColours), second);

    // Restores the previous handler before closing, so later X code gets its normal error
    // handling.
    XSetErrorHandler(previous);
    XCloseDisplay(dpy);
}

void TestCapture::wallpaperInGnomeSetting()
{
    const QString gsettings = QStandardPaths::findExecutable("gsettings");
    if (gsettings.isEmpty())
        QSKIP("gsettings is not installed");
    QTemporaryDir dir;
    // A settings store of the test's own, so the user's desktop is left alone.
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // The keyfile backend keeps settings under XDG_CONFIG_HOME, which now points into the
    // temporary folder.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    // Declares a GNOME session in XDG_CURRENT_DESKTOP for the code under test; the root-window
    // test clears it again at the end.
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    auto get = [&](const QString &key) {
        QProcess p;
        p.start(gsettings, {"get", "org.gnome.desktop.background", key});
        p.waitForFinished(5000);
        // A failed or unfinished gsettings run yields an empty string, which the caller reads as
        // an unavailable schema.
        return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
    };
    if (get("picture-uri").isEmpty())
        QSKIP("the GNOME background schema is not installed");

    // Quotes and a backslash in the name must stay part of the value.
    const QString path = dir.filePath("it's a \\ 壁紙.bmp");
    writeBmp(gradient(8, 8), path);
    QVERIFY(setDesktopWallpaper(path));
    QString value = get("picture-uri");
    // GVariant text: single quotes, or double ones when the text holds a single quote.
    QVERIFY2(value.size() > 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front(),
             qPrintable(value));
    // Strips the outer quotes and undoes escaped quotes. The value is then read as a file URL and
    // compared with the absolute path.
    value = value.mid(1, value.size() - 2).replace("\\'", "'").replace("\\\"", "\"");
    QCOMPARE(QUrl(value).toLocalFile(), QFileInfo(path).absoluteFilePath());

    // Restores the environment so later tests see the caller's settings location again.
    qunsetenv("GSETTINGS_BACKEND");
    if (savedConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);
    qputenv("XDG_CURRENT_DESKTOP", "");
}

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
