/*
 * Encodes a QImage as PNG, JPEG or 24-bit BMP and writes the bytes through a temporary file that
 * is renamed over the target. Each writer first converts the image to RGB888. PNG and JPEG are
 * encoded into a growable malloc'd buffer through libpng and libjpeg callbacks that reach the job
 * struct via the libraries' user pointers. BMP is built by hand in a QByteArray. Encoder failures
 * come back as false with a message in the job and are thrown as CaptureError; file-system
 * failures are thrown with the strerror text.
 */
#include "ImageWriters.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <png.h>
// jpeglib.h wants size_t and FILE declared first (cstdio above).
#include <jpeglib.h>
#include <jerror.h>

CaptureError::CaptureError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

namespace {

QString cannotWrite(const QString &path, const QString &reason)
{
    // Every error message carries the target path followed by the reason.
    return QStringLiteral("%1 に書き込めません: %2").arg(path, reason);
}

CaptureError systemError(const QString &path, int err)
{
    return CaptureError(cannotWrite(path, QString::fromLocal8Bit(std::strerror(err))));
}

// Everything the C libraries touch is plain data: libpng and libjpeg leave
// their frames by longjmp on errors, which must not skip C++ destructors.
struct MemBuffer
{
    unsigned char *data;
    size_t size;
    size_t capacity;
};

bool memAppend(MemBuffer *b, const void *bytes, size_t n)
{
    // Rejects a total that would overflow size_t before b->size + n is computed.
    if (n > SIZE_MAX - b->size)
        return false;
    if (b->size + n > b->capacity) {
        // Capacity starts at 64 KiB and doubles; once doubling would overflow, it becomes exactly
        // the size needed. Example: size 60 KiB, capacity 64 KiB, n 16 KiB needs 76 KiB, so
        // capacity grows to 128 KiB.
        size_t cap = b->capacity ? b->capacity : 64 * 1024;
        while (cap < b->size + n)
            cap = cap > SIZE_MAX / 2 ? b->size + n : cap * 2;
        void *grown = std::realloc(b->data, cap);
        // On failure realloc leaves the old block in b, so MemBufferOwner still frees it.
        if (!grown)
            return false;
        b->data = static_cast<unsigned char *>(grown);
        b->capacity = cap;
    }
    std::memcpy(b->data + b->size, bytes, n);
    b->size += n;
    return true;
}

// Frees the encoder's output however the caller's frame is left.
struct MemBufferOwner
{
    MemBuffer &buffer;
    // free of a null pointer does nothing, so an encoder that never wrote leaves nothing to
    // release.
    ~MemBufferOwner() { std::free(buffer.data); }
};

// ---- PNG ------------------------------------------------------------------

struct PngJob
{
    const unsigned char *pixels;
    int width;
    int height;
    ptrdiff_t stride;
    MemBuffer out;
    // Filled by the error callbacks; snprintf truncates longer messages to 255 characters.
    char error[256];
};

void pngError(png_structp png, png_const_charp msg)
{
    auto *job = static_cast<PngJob *>(png_get_error_ptr(png));
    std::snprintf(job->error, sizeof job->error, "%s", msg);
    // Jumps back to the setjmp in encodePng, which destroys the libpng structs and returns false.
    png_longjmp(png, 1);
}

// Warnings are dropped so libpng prints nothing.
void pngWarning(png_structp, png_const_charp)
{
}

void pngWrite(png_structp png, png_bytep data, size_t n)
{
    auto *job = static_cast<PngJob *>(png_get_io_ptr(png));
    // png_error goes through pngError, so an allocation failure ends the encode with this message.
    if (!memAppend(&job->out, data, n))
        png_error(png, "out of memory");
}

void pngFlush(png_structp)
{
}

bool encodePng(PngJob *job)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, pngError, pngWarning);
    if (!png) {
        std::snprintf(job->error, sizeof job->error, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(job->error, sizeof job->error, "out of memory");
        return false;
    }
    // Every libpng error after this point, including one raised while writing rows or output,
    // resumes here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, job, pngWrite, pngFlush);
    // 8-bit RGB without alpha matches the RGB888 rows. Rows are stride bytes apart because QImage
    // pads rows: width 5 gives 15 bytes, stored in 16.
    png_set_IHDR(png, info, png_uint_32(job->width), png_uint_32(job->height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 7);
    png_write_info(png, info);
    for (int y = 0; y < job->height; ++y)
        png_write_row(png, job->pixels + y * job->stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG -----------------------------------------------------------------

struct JpegJob
{
    const unsigned char *pixels;
    int width;
    int height;
    ptrdiff_t stride;
    MemBuffer out;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errorMgr;
    jpeg_destination_mgr dest;
    // Target of jpegErrorExit's longjmp.
    std::jmp_buf jump;
    char error[JMSG_LENGTH_MAX];
    // Output buffer that libjpeg fills; each time it is full, it is appended to out.
    JOCTET chunk[16384];
};

void jpegErrorExit(j_common_ptr cinfo)
{
    auto *job = static_cast<JpegJob *>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, job->error);
    std::longjmp(job->jump, 1);
}

void jpegQuiet(j_common_ptr)
{
}

void jpegInitDest(j_compress_ptr cinfo)
{
    auto *job = static_cast<JpegJob *>(cinfo->client_data);
    job->dest.next_output_byte = job->chunk;
    job->dest.free_in_buffer = sizeof job->chunk;
}

boolean jpegEmptyDest(j_compress_ptr cinfo)
{
    auto *job = static_cast<JpegJob *>(cinfo->client_data);
    // Called only when the chunk is full, so all 16384 bytes are appended; ERREXIT1 reaches
    // jpegErrorExit and jumps out.
    if (!memAppend(&job->out, job->chunk, sizeof job->chunk))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    job->dest.next_output_byte = job->chunk;
    job->dest.free_in_buffer = sizeof job->chunk;
    return TRUE;
}

void jpegTermDest(j_compress_ptr cinfo)
{
    auto *job = static_cast<JpegJob *>(cinfo->client_data);
    // Only the used part goes out at the end: with 1000 bytes still free, 15384 bytes are
    // appended.
    if (!memAppend(&job->out, job->chunk, sizeof job->chunk - job->dest.free_in_buffer))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

bool encodeJpeg(JpegJob *job)
{
    job->cinfo.err = jpeg_std_error(&job->errorMgr);
    // libjpeg's default error_exit ends the process; this handler jumps back to encodeJpeg
    // instead, and output_message is silenced.
    job->errorMgr.error_exit = jpegErrorExit;
    job->errorMgr.output_message = jpegQuiet;
    job->cinfo.client_data = job;
    // Nonzero after jpegErrorExit; destroying the struct frees whatever a half-done compress
    // allocated.
    if (setjmp(job->jump)) {
        jpeg_destroy_compress(&job->cinfo);
        return false;
    }
    jpeg_create_compress(&job->cinfo);
    // jpeg_create_compress wipes the struct (some versions keep client_data).
    job->cinfo.client_data = job;
    job->dest.init_destination = jpegInitDest;
    job->dest.empty_output_buffer = jpegEmptyDest;
    job->dest.term_destination = jpegTermDest;
    job->cinfo.dest = &job->dest;
    job->cinfo.image_width = JDIMENSION(job->width);
    job->cinfo.image_height = JDIMENSION(job->height);
    // Three components in JCS_RGB match the RGB888 rows; jpeg_set_defaults reads in_color_space,
    // so it must be set first.
    job->cinfo.input_components = 3;
    job->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&job->cinfo);
    // Quality 90; TRUE keeps the quantisation tables within baseline limits.
    jpeg_set_quality(&job->cinfo, 90, TRUE);
    jpeg_start_compress(&job->cinfo, TRUE);
    // One row per call; next_scanline advances with each row and, times stride, locates the next
    // source row.
    while (job->cinfo.next_scanline < job->cinfo.image_height) {
        // JSAMPROW is a non-const pointer type; the rows are only passed as input.
        JSAMPROW row = const_cast<JSAMPROW>(job->pixels + ptrdiff_t(job->cinfo.next_scanline) * job->stride);
        jpeg_write_scanlines(&job->cinfo, &row, 1);
    }
    jpeg_finish_compress(&job->cinfo);
    jpeg_destroy_compress(&job->cinfo);
    return true;
}

QImage toRgb888(const QImage &img, const QString &path)
{
    // A null image throws rather than producing an empty file.
    if (img.isNull())
        throw CaptureError(cannotWrite(path, QStringLiteral("画像が空です")));
    // A null result from the conversion is reported as out of memory.
    QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        throw CaptureError(cannotWrite(path, QString::fromLocal8Bit(std::strerror(ENOMEM))));
    return rgb;
}

void putLe16(unsigned char *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void putLe32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

void writeFileAtomically(const QString &path, const char *data, size_t size)
{
    // An empty path is reported as ENOENT without touching the disk.
    if (path.isEmpty())
        throw systemError(path, ENOENT);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray dir = QFile::encodeName(QFileInfo(path).path());

    // A short name of our own, so a long target name cannot make it too long.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // A random base-36 name in the target's own folder, so the later rename stays within one
        // file system.
        temp = dir + "/.vidarno-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        // O_EXCL makes an existing name fail with EEXIST and try another, at most 16 times; 0666
        // leaves the final permissions to the umask.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Any error other than a name clash stops at once and is thrown below.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw systemError(path, errno);

    // Closes and removes the temporary file, then returns the error for the caller to throw,
    // leaving the target untouched.
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.constData());
        return systemError(path, err);
    };
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked; the loop resumes at done, and EINTR simply
        // retries.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw fail(errno);
        }
        done += size_t(n);
    }
    // On disk before the rename, so a crash leaves the old file or the new one.
    if (::fsync(fd) != 0)
        throw fail(errno);
    // A failing close can report a failed write, so the temporary file is removed rather than
    // renamed.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        throw systemError(path, err);
    }
    // rename replaces the target in one step, so readers see either the old file or the new one.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        throw systemError(path, err);
    }
}

void writePng(const QImage &img, const QString &path)
{
    const QImage rgb = toRgb888(img, path);
    // Value-initialised, so out starts empty with a null data pointer that MemBufferOwner can
    // free.
    PngJob job{};
    // Declared after job, so it frees the buffer before job goes away, also when a throw leaves
    // the function.
    MemBufferOwner owner{job.out};
    // constBits points into rgb, which lives until the file is written.
    job.pixels = rgb.constBits();
    job.width = rgb.width();
    job.height = rgb.height();
    job.stride = rgb.bytesPerLine();
    if (!encodePng(&job))
        throw CaptureError(cannotWrite(path, QString::fromUtf8(job.error)));
    writeFileAtomically(path, reinterpret_cast<const char *>(job.out.data), job.out.size);
}

void writeJpeg(const QImage &img, const QString &path)
{
    const QImage rgb = toRgb888(img, path);
    // Large (the struct holds an output chunk): on the heap, value-initialised.
    std::unique_ptr<JpegJob> job(new JpegJob{});
    MemBufferOwner owner{job->out};
    job->pixels = rgb.constBits();
    job->width = rgb.width();
    job->height = rgb.height();
    job->stride = rgb.bytesPerLine();
    if (!encodeJpeg(job.get()))
        throw CaptureError(cannotWrite(path, QString::fromUtf8(job->error)));
    writeFileAtomically(path, reinterpret_cast<const char *>(job->out.data), job->out.size);
}

void writeBmp(const QImage &img, const QString &path)
{
    const QImage rgb = toRgb888(img, path);
    const int w = rgb.width();
    const int h = rgb.height();
    // Each BMP row is padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16.
    const uint64_t rowSize = (uint64_t(w) * 3 + 3) & ~uint64_t(3);
    const uint64_t pixelBytes = rowSize * uint64_t(h);
    // 54 header bytes: the 14-byte file header plus the 40-byte info header written at offset 14.
    const uint64_t fileSize = 54 + pixelBytes;
    // BMP stores the file size in 32 bits; the second test keeps the QByteArray size in range.
    if (fileSize > UINT32_MAX || fileSize > uint64_t(std::numeric_limits<qsizetype>::max()))
        throw CaptureError(cannotWrite(path, QStringLiteral("画像が大きすぎます")));

    // Zero-filled, so the row padding bytes need no writes.
    QByteArray file(qsizetype(fileSize), '\0');
    auto *p = reinterpret_cast<unsigned char *>(file.data());
    // BITMAPFILEHEADER
    p[0] = 'B';
    p[1] = 'M';
    putLe32(p + 2, uint32_t(fileSize));
    putLe32(p + 10, 54);
    // BITMAPINFOHEADER; a positive height means the rows run bottom-up.
    putLe32(p + 14, 40);
    putLe32(p + 18, uint32_t(w));
    putLe32(p + 22, uint32_t(h));
    putLe16(p + 26, 1);
    putLe16(p + 28, 24);
    putLe32(p + 30, 0); // BI_RGB
    putLe32(p + 34, uint32_t(pixelBytes));
    putLe32(p + 38, 3780); // 96 dpi
    putLe32(p + 42, 3780);

    for (int y = 0; y < h; ++y) {
        const uchar *src = rgb.constScanLine(y);
        // Source row y goes to stored row h-1-y, because the rows run bottom-up.
        unsigned char *dst = p + 54 + uint64_t(h - 1 - y) * rowSize;
        for (int x = 0; x < w; ++x) {
            // BMP pixels are stored blue, green, red, so the first and third bytes swap.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    writeFileAtomically(path, file.constData(), size_t(file.size()));
}
