#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <stdexcept>

// Raised when the settings file cannot be written. what() is the message the
// user sees (UTF-8): "<full path> に書き込めません".
class SettingsWriteError : public std::runtime_error
{
public:
    explicit SettingsWriteError(const QString &filePath);
    QString filePath() const { return m_filePath; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    QString m_filePath;
};

// A Windows-style private-profile (INI) file, read and written the way the
// Windows profile functions do it:
//   - section and key names match without regard to case; spaces around
//     names and values are ignored ("[ form ]", "top = 5");
//   - the first of several equal sections or keys is the one that counts;
//   - lines starting with ';' are comments; a leading UTF-8 BOM is skipped;
//   - LF, CR LF and CR all end a line.
// Writing replaces a value where it stands and keeps every other byte of the
// file as it was; the new content goes to a temporary file in the same folder
// that is then renamed over the old one, so a crash leaves the old file or the
// new one, never half of one.
class IniFile
{
public:
    // Remembers the path only; no file is touched until a read or write.
    explicit IniFile(const QString &path);

    QString fileName() const { return m_path; }

    // The value as the profile functions return it: surrounding whitespace
    // removed, and one pair of matching enclosing quotes ('...' or "...")
    // stripped. def when the file, section or key is missing or unreadable.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;

    // The value read as a 32-bit integer:
    //   - decimal with an optional sign: "12", "+5", "-8", leading zeros allowed;
    //   - "0x"/"0X" or "$" followed by 1 to 8 hex digits (no sign), taken as a
    //     32-bit pattern, so "0xFFFFFFFF" is -1.
    // Anything else gives def: empty text, letters, trailing garbage ("12abc",
    // "12 abc"), a sign alone, a prefix alone ("0x", "$"), a decimal outside
    // the 32-bit signed range, or more than 32 bits of hex. Never throws.
    int ReadInteger(const QString &section, const QString &key, int def) const;

    // Writes the value in decimal (no '+', no leading zeros). A key that is
    // there keeps its spelling and its line; a missing key goes after the last
    // key of its section; a missing section goes at the end of the file. A new
    // file is ASCII with CR LF line ends; an existing one keeps its own line
    // ends. Throws SettingsWriteError when the file cannot be replaced (the
    // old file then stays as it was), std::invalid_argument for a section or
    // key name that cannot be stored in a profile file.
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteString(const QString &section, const QString &key, const QString &value);

    // Several keys of one section in a single replacement of the file, in the
    // given order (new keys are added in that order).
    void WriteIntegers(const QString &section, const QList<QPair<QString, int>> &values);

    // The integer rules of ReadInteger on a value already taken from a file.
    static bool parseInteger(const QString &text, int *result);

private:
    void writeValues(const QString &section, const QList<QPair<QString, QString>> &values);

    QString m_path;
};
