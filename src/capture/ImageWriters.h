#pragma once

#include <QString>
#include <stdexcept>
#include <string>

class QImage;

// A picture that could not be written. what() names the file and the reason
// in words the user can act on; it reaches the program's error report as is.
class CaptureError : public std::runtime_error
{
public:
    explicit CaptureError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Each writer stores the picture as 24-bit RGB (any alpha is dropped). The file
// appears under its name only once it is complete: it is written to a temporary
// file in the same folder and renamed onto the name, replacing an existing file.
// Nothing is left behind when writing fails. Failures throw CaptureError.

// Truecolour PNG, 8 bits per channel, not interlaced, deflate level 7.
void writePng(const QImage &img, const QString &path);

// Baseline colour JPEG (YCbCr), quality 90.
void writeJpeg(const QImage &img, const QString &path);

// Windows bitmap: 24 bits per pixel, uncompressed, bottom-up rows.
void writeBmp(const QImage &img, const QString &path);

// Replaces the file at path with the given bytes by way of a temporary file in
// the same folder; throws CaptureError. The writers above share it; the
// wallpaper capture can use it for files of its own.
void writeFileAtomically(const QString &path, const char *data, size_t size);
