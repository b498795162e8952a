// Feeds arbitrary bytes to the settings reader as a file, then writes the
// window placement into it and checks that the values read back and that
// the keys not written keep what they had.

#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

struct Probe {
    const char *section;
    const char *key;
};

// The first four are the ones written below.
const Probe kProbes[] = {
    {"form", "top"}, {"FORM", "Left"}, {"form", "height"}, {"form", "width"},
    {"Form", "x"},   {"other", "top"}, {"a", "b"},         {"[", "k"},
};
constexpr std::size_t kWritten = 4;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_ini: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // On tmpfs when there is one: every write ends in fsync, which on a disk
    // would slow the fuzzer down to a crawl.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/fuzz_ini-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz_ini-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("fuzz.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    // The number rules on the whole input as one value.
    int parsed = 0;
    if (IniFile::parseInteger(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)), &parsed)) {
        int again = 0;
        check(IniFile::parseInteger(QString::number(parsed), &again) && again == parsed,
              "a number does not read back from its decimal form");
    }

    IniFile ini(path);
    for (std::size_t i = 0; i < kWritten; ++i)
        ini.ReadInteger(kProbes[i].section, kProbes[i].key, -12345);
    QString before[std::size(kProbes)];
    for (std::size_t i = kWritten; i < std::size(kProbes); ++i)
        before[i] = ini.ReadString(kProbes[i].section, kProbes[i].key, QStringLiteral("<none>"));

    // Values taken from the input, so that both signs and the extremes occur.
    std::uint32_t seed = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        seed = (seed ^ data[i]) * 16777619u;
    const int top = int(seed);
    const int left = -int(seed >> 1);
    const int height = int(seed ^ 0x80000000u);

    ini.WriteInteger("form", "top", top);
    check(ini.ReadInteger("form", "top", 0) == top, "top does not read back");
    ini.WriteIntegers("form", {{"left", left}, {"HEIGHT", height}, {"width", 1000}});
    check(ini.ReadInteger("FORM", "top", 0) == top, "top changed by the later write");
    check(ini.ReadInteger("form", "left", 0) == left, "left does not read back");
    check(ini.ReadInteger("form", "height", 0) == height, "height does not read back");
    check(ini.ReadInteger("form", "width", 0) == 1000, "width does not read back");

    for (std::size_t i = kWritten; i < std::size(kProbes); ++i)
        check(ini.ReadString(kProbes[i].section, kProbes[i].key, QStringLiteral("<none>")) == before[i],
              "a key that was not written changed");
    return 0;
}
