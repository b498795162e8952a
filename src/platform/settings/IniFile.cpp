#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdint>

#include <unistd.h>

SettingsWriteError::SettingsWriteError(const QString &filePath)
    : std::runtime_error(QStringLiteral("%1 に書き込めません").arg(filePath).toUtf8().toStdString())
    , m_filePath(filePath)
{
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// [from, to) of s without surrounding blanks.
void trimRange(const QByteArray &s, int &from, int &to)
{
    while (from < to && isBlank(s[from]))
        ++from;
    while (to > from && isBlank(s[to - 1]))
        --to;
}

QByteArray trimmed(const QByteArray &s, int from, int to)
{
    trimRange(s, from, to);
    return s.mid(from, to - from);
}

// The file as a list of lines, each with its own line end, so that writing a
// value changes that one line and leaves every other byte alone. Bytes are
// kept as they are; only names and values are decoded (as UTF-8).
class Document
{
public:
    enum Kind { Other, Section, Key };
    struct Line {
        QByteArray text; // without the line end
        QByteArray eol;  // "\r\n", "\n", "\r" or empty for an unterminated last line
        Kind kind = Other;
        QString name;    // section or key name, trimmed
        int equals = -1; // index of '=' in text for a key line, -1 without one
    };

    explicit Document(const QByteArray &bytes)
    {
        int pos = 0;
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            m_bom = bytes.left(3);
            pos = 3;
        }
        const int n = bytes.size();
        while (pos < n) {
            int end = pos;
            while (end < n && bytes[end] != '\n' && bytes[end] != '\r')
                ++end;
            Line line;
            line.text = bytes.mid(pos, end - pos);
            if (end < n) {
                const int eolLength = (bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n') ? 2 : 1;
                line.eol = bytes.mid(end, eolLength);
                end += eolLength;
                if (m_eol.isEmpty())
                    m_eol = line.eol;
            }
            classify(line);
            m_lines.append(line);
            pos = end;
        }
        if (m_eol.isEmpty())
            m_eol = "\r\n";
    }

    QByteArray bytes() const
    {
        QByteArray out = m_bom;
        for (const Line &line : m_lines)
            out += line.text + line.eol;
        return out;
    }

    // Index of the key's line in the first section of that name, or -1.
    int findKey(const QString &section, const QString &key) const
    {
        const int header = findSection(section);
        if (header < 0)
            return -1;
        for (int i = header + 1; i < m_lines.size() && m_lines[i].kind != Section; ++i) {
            if (m_lines[i].kind == Key && sameName(m_lines[i].name, key))
                return i;
        }
        return -1;
    }

    // The value as GetPrivateProfileString hands it out.
    QString value(int index) const
    {
        const Line &line = m_lines[index];
        if (line.equals < 0)
            return QString();
        QByteArray v = trimmed(line.text, line.equals + 1, line.text.size());
        if (v.size() > 1 && (v[0] == '"' || v[0] == '\'') && v[v.size() - 1] == v[0])
            v = v.mid(1, v.size() - 2);
        return QString::fromUtf8(v);
    }

    void setValue(const QString &section, const QString &key, const QByteArray &value)
    {
        const int index = findKey(section, key);
        if (index >= 0) {
            Line &line = m_lines[index];
            if (line.equals >= 0) {
                // Keep "key = " as it is written, spaces included.
                int start = line.equals + 1;
                while (start < line.text.size() && isBlank(line.text[start]))
                    ++start;
                line.text = line.text.left(start) + value;
            } else {
                int end = line.text.size();
                while (end > 0 && isBlank(line.text[end - 1]))
                    --end;
                line.text = line.text.left(end) + '=' + value;
                line.equals = end;
            }
            return;
        }

        Line keyLine;
        keyLine.text = key.toUtf8() + '=' + value;
        keyLine.eol = m_eol;
        classify(keyLine);

        const int header = findSection(section);
        if (header >= 0) {
            // After the section's last key, so blank lines and comments that
            // lead into the next section stay in front of it.
            int after = header;
            for (int i = header + 1; i < m_lines.size() && m_lines[i].kind != Section; ++i) {
                if (m_lines[i].kind == Key)
                    after = i;
            }
            if (m_lines[after].eol.isEmpty())
                m_lines[after].eol = m_eol;
            // A lone CR in front of an empty LF line would merge with it
            // into one CR LF and swallow that blank line.
            if (keyLine.eol == "\r" && after + 1 < m_lines.size() && m_lines[after + 1].text.isEmpty()
                && m_lines[after + 1].eol == "\n")
                keyLine.eol = "\r\n";
            m_lines.insert(after + 1, keyLine);
            return;
        }

        if (!m_lines.isEmpty() && m_lines.last().eol.isEmpty())
            m_lines.last().eol = m_eol;
        Line headerLine;
        headerLine.text = '[' + section.toUtf8() + ']';
        headerLine.eol = m_eol;
        classify(headerLine);
        m_lines.append(headerLine);
        m_lines.append(keyLine);
    }

private:
    static bool sameName(const QString &a, const QString &b)
    {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }

    int findSection(const QString &section) const
    {
        for (int i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].kind == Section && sameName(m_lines[i].name, section))
                return i;
        }
        return -1;
    }

    static void classify(Line &line)
    {
        const QByteArray &t = line.text;
        int start = 0;
        int end = t.size();
        trimRange(t, start, end);
        line.kind = Other;
        line.equals = -1;
        if (start == end || t[start] == ';')
            return;
        if (t[start] == '[') {
            // A header without ']' is ignored, as the profile functions do.
            const int close = t.indexOf(']', start + 1);
            if (close < 0)
                return;
            line.kind = Section;
            line.name = QString::fromUtf8(trimmed(t, start + 1, close));
            return;
        }
        const int equals = t.indexOf('=', start);
        const QByteArray name = trimmed(t, start, equals < 0 ? end : equals);
        if (name.isEmpty())
            return;
        line.kind = Key;
        line.name = QString::fromUtf8(name);
        line.equals = equals;
    }

    QByteArray m_bom;
    QByteArray m_eol;
    QList<Line> m_lines;
};

bool hasControlCharacter(const QString &s)
{
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

bool hasOuterSpace(const QString &s)
{
    return !s.isEmpty() && (s.front().isSpace() || s.back().isSpace());
}

// Names that would read back differently, or break the file's lines, are
// a programming error rather than a write failure.
void checkNames(const QString &section, const QString &key)
{
    if (section.isEmpty() || hasControlCharacter(section) || hasOuterSpace(section)
        || section.contains(QLatin1Char(']')))
        throw std::invalid_argument("invalid profile section name");
    if (key.isEmpty() || hasControlCharacter(key) || hasOuterSpace(key) || key.contains(QLatin1Char('='))
        || key.startsWith(QLatin1Char(';')) || key.startsWith(QLatin1Char('[')))
        throw std::invalid_argument("invalid profile key name");
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

IniFile::IniFile(const QString &path)
    : m_path(path)
{
}

bool IniFile::parseInteger(const QString &text, int *result)
{
    const int n = text.size();
    int hexStart = -1;
    if (n >= 1 && text[0] == QLatin1Char('$'))
        hexStart = 1;
    else if (n >= 2 && text[0] == QLatin1Char('0') && (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X')))
        hexStart = 2;

    if (hexStart >= 0) {
        if (hexStart == n)
            return false;
        std::uint64_t v = 0;
        for (int i = hexStart; i < n; ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0)
                return false;
            v = v * 16 + std::uint64_t(d);
            if (v > 0xFFFFFFFFu)
                return false;
        }
        *result = std::int32_t(std::uint32_t(v));
        return true;
    }

    int i = 0;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        return false;
    std::int64_t v = 0;
    for (; i < n; ++i) {
        const ushort u = text[i].unicode();
        if (u < '0' || u > '9')
            return false;
        v = v * 10 + (u - '0');
        if (v > std::int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    *result = int(v);
    return true;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return def;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return def;
    const Document doc(bytes);
    const int index = doc.findKey(section, key);
    return index < 0 ? def : doc.value(index);
}

int IniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    int value = def;
    return parseInteger(ReadString(section, key, QString()), &value) ? value : def;
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    writeValues(section, {{key, QString::number(value)}});
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    if (hasControlCharacter(value))
        throw std::invalid_argument("profile value with a line break or control character");
    writeValues(section, {{key, value}});
}

void IniFile::WriteIntegers(const QString &section, const QList<QPair<QString, int>> &values)
{
    QList<QPair<QString, QString>> texts;
    texts.reserve(values.size());
    for (const auto &v : values)
        texts.append({v.first, QString::number(v.second)});
    writeValues(section, texts);
}

void IniFile::writeValues(const QString &section, const QList<QPair<QString, QString>> &values)
{
    for (const auto &v : values)
        checkNames(section, v.first);

    const QString fullPath = QFileInfo(m_path).absoluteFilePath();
    QByteArray old;
    QFile existing(m_path);
    if (existing.exists()) {
        // An existing file we cannot read must not be replaced by one that
        // lacks its other sections.
        if (!existing.open(QIODevice::ReadOnly))
            throw SettingsWriteError(fullPath);
        old = existing.readAll();
        if (existing.error() != QFileDevice::NoError)
            throw SettingsWriteError(fullPath);
        existing.close();
    }

    Document doc(old);
    for (const auto &v : values)
        doc.setValue(section, v.first, v.second.toUtf8());
    const QByteArray bytes = doc.bytes();

    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        throw SettingsWriteError(fullPath);
    // Until commit() the old file is untouched, and an uncommitted temporary
    // file goes away with out. QSaveFile::commit() renames even when its
    // final flush wrote only part of the data (disk full), and it ignores
    // fsync errors, so both are checked here first.
    if (out.write(bytes) != bytes.size() || !out.flush())
        throw SettingsWriteError(fullPath);
    if (::fsync(out.handle()) != 0 && errno != EINVAL && errno != ENOTSUP)
        throw SettingsWriteError(fullPath);
    if (!out.commit())
        throw SettingsWriteError(fullPath);
}
