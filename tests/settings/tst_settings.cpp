/*
 * Tests for the settings layer: IniFile reads and writes integer keys in an INI-style file, the
 * path helpers choose where that file and the data folder live, and fitToMonitors pulls a stored
 * window position back onto the screens. Most slots write exact bytes into a temporary folder, run
 * one call, and compare the result or the bytes left on disk. Write failures are forced through
 * folder permissions, a path that runs through a plain file, or a file size limit. A forked writer
 * killed at random moments checks that the file on disk is only ever a whole old or a whole new
 * version. HOME and the XDG variables are swapped around each path call and restored before any
 * comparison.
 */
#include "IniFile.h"
#include "Placement.h"
#include "SettingsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// QTest data columns and QFETCH need the type registered with the meta-type system, so
// fitToMonitors_data can carry a list of monitor sizes per row.
Q_DECLARE_METATYPE(QList<ScreenSize>)

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so it can never pass a
// comparison with an expected empty file.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// QVERIFY and QCOMPARE here return from this helper only, so the calling test keeps running after
// a failed write, though the failure is recorded; Truncate keeps a longer earlier content from
// surviving past the new bytes.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The order top, left, height, width is the order new keys appear in a written file, and the
// negative left checks that signed values round-trip.
const QList<QPair<QString, int>> kPlacement = {{"top", 120}, {"left", -8}, {"height", 700}, {"width", 1000}};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void readInteger_data();
    void readInteger();
    void readLayout_data();
    void readLayout();
    void missingFile();
    void newFileBytes();
    void rewrite_data();
    void rewrite();
    void rewriteKeepsPermissions();
    void writeFailure_data();
    void writeFailure();
    void rejectsNamesThatBreakTheFile();
    void killedWhileWriting();
    void settingsPathBesideProgram_data();
    void settingsPathBesideProgram();
    void settingsPathFallsBackToConfigFolder();
    void dataFolders();
    void fitToMonitors_data();
    void fitToMonitors();

private:
    // One folder shared by the slots that reuse file names in it, each writing its input before it
    // reads; slots that change permissions or need a fresh folder make their own.
    QTemporaryDir m_dir;
};

void TestSettings::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    // Every row expecting def is a value ReadInteger rejects, so the caller's default comes back
    // instead of a partial parse.
    const int def = 77;

    QTest::newRow("decimal") << QByteArray("1000") << 1000;
    QTest::newRow("minus") << QByteArray("-8") << -8;
    QTest::newRow("plus") << QByteArray("+5") << 5;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("spaces around") << QByteArray("  12 \t") << 12;
    QTest::newRow("double quotes") << QByteArray("\"42\"") << 42;
    QTest::newRow("single quotes") << QByteArray("'42'") << 42;
    QTest::newRow("0x hex") << QByteArray("0x400") << 1024;
    QTest::newRow("0X hex") << QByteArray("0X400") << 1024;
    QTest::newRow("$ hex") << QByteArray("$400") << 1024;
    QTest::newRow("hex lower digits") << QByteArray("0xff") << 255;
    // Hex is read as a 32-bit pattern, so all ones gives -1, while a 33-bit value (0x100000000
    // below) and a signed hex value are rejected.
    QTest::newRow("hex 32-bit pattern") << QByteArray("0xFFFFFFFF") << -1;
    QTest::newRow("hex leading zeros") << QByteArray("0x0000000400") << 1024;
    QTest::newRow("int max") << QByteArray("2147483647") << 2147483647;
    // Written as -2147483647 - 1 because 2147483648 does not fit an int, so the literal
    // -2147483648 would not be an int.
    QTest::newRow("int min") << QByteArray("-2147483648") << int(-2147483647 - 1);

    QTest::newRow("letters") << QByteArray("abc") << def;
    QTest::newRow("empty") << QByteArray("") << def;
    QTest::newRow("empty quotes") << QByteArray("\"\"") << def;
    QTest::newRow("unmatched quote") << QByteArray("\"42") << def;
    QTest::newRow("0x alone") << QByteArray("0x") << def;
    QTest::newRow("$ alone") << QByteArray("$") << def;
    QTest::newRow("sign alone") << QByteArray("-") << def;
    QTest::newRow("not hex") << QByteArray("0xG") << def;
    QTest::newRow("signed hex") << QByteArray("-0x10") << def;
    QTest::newRow("trailing garbage") << QByteArray("12abc") << def;
    QTest::newRow("inner space") << QByteArray("12 3") << def;
    QTest::newRow("trailing comment") << QByteArray("12 ; px") << def;
    QTest::newRow("decimal point") << QByteArray("12.0") << def;
    QTest::newRow("over int max") << QByteArray("2147483648") << def;
    QTest::newRow("under int min") << QByteArray("-2147483649") << def;
    QTest::newRow("far over") << QByteArray("99999999999999999999999") << def;
    QTest::newRow("hex over 32 bits") << QByteArray("0x100000000") << def;
    QTest::newRow("full-width digits") << QByteArray("\xEF\xBC\x91\xEF\xBC\x92") << def;
}

void TestSettings::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    const QString path = m_dir.filePath("read.ini");
    // The value sits between CR LF lines with another key after it, so checking left=3 also shows
    // that a bad top value does not spoil the rest of the section.
    writeBytes(path, "[form]\r\ntop=" + value + "\r\nleft=3\r\n");
    const IniFile ini(path);
    QCOMPARE(ini.ReadInteger("form", "top", 77), expected);
    QCOMPARE(ini.ReadInteger("form", "left", 0), 3);
}

void TestSettings::readLayout_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");

    QTest::newRow("names ignore case") << QByteArray("[FORM]\nToP=5\n") << "form" << "TOP" << 5;
    QTest::newRow("spaces in header and key") << QByteArray("  [ form ]  \n  top  =  5  \n") << "form" << "top" << 5;
    QTest::newRow("BOM and CR LF") << QByteArray("\xEF\xBB\xBF[form]\r\ntop=5\r\n") << "form" << "top" << 5;
    QTest::newRow("CR only") << QByteArray("[form]\rleft=1\rtop=5\r") << "form" << "top" << 5;
    QTest::newRow("no final line end") << QByteArray("[form]\ntop=5") << "form" << "top" << 5;
    QTest::newRow("first duplicate key wins") << QByteArray("[form]\ntop=5\nTOP=6\n") << "form" << "top" << 5;
    // Sections are not merged: the first [form] wins, and a key found only in a later header of
    // the same name is not seen, so the default comes back.
    QTest::newRow("first duplicate section wins") << QByteArray("[form]\nleft=1\n[Form]\ntop=6\n") << "form" << "top" << -1;
    QTest::newRow("comment is not a key") << QByteArray("[form]\n;top=9\n") << "form" << "top" << -1;
    QTest::newRow("key of another section") << QByteArray("[form]\nleft=1\n[other]\ntop=5\n") << "form" << "top" << -1;
    QTest::newRow("key before any section") << QByteArray("top=5\n[form]\n") << "form" << "top" << -1;
    QTest::newRow("missing section") << QByteArray("[other]\ntop=5\n") << "form" << "top" << -1;
    // A header without its closing bracket starts no section, so top still counts as part of
    // [form].
    QTest::newRow("broken header is skipped") << QByteArray("[form]\n[other\ntop=5\n") << "form" << "top" << 5;
    QTest::newRow("key without =") << QByteArray("[form]\ntop\n") << "form" << "top" << -1;
    // The value after the first = is "=5", which is not an integer.
    QTest::newRow("value holds =") << QByteArray("[form]\ntop==5\n") << "form" << "top" << -1;
    // The length is passed explicitly because the data holds a NUL byte, which would otherwise end
    // the array there.
    QTest::newRow("binary junk around") << QByteArray("\xFF\xFE\x00\x01\n[form]\ntop=5\n\x80\x81=\x82\n", 22) << "form" << "top" << 5;
}

void TestSettings::readLayout()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, expected);
    const QString path = m_dir.filePath("layout.ini");
    writeBytes(path, content);
    QCOMPARE(IniFile(path).ReadInteger(section, key, -1), expected);
}

void TestSettings::missingFile()
{
    const QString path = m_dir.filePath("missing/nothing.ini");
    IniFile ini(path);
    QCOMPARE(ini.ReadInteger("form", "height", 700), 700);
    // A path naming a folder reads as if no file were there.
    QCOMPARE(IniFile(m_dir.path()).ReadInteger("form", "height", 700), 700); // a folder, not a file
    // Reading never creates the file or its missing parent folder.
    QVERIFY(!QFileInfo::exists(path));
}

void TestSettings::newFileBytes()
{
    const QString path = m_dir.filePath("new.ini");
    QFile::remove(path);
    {
        IniFile ini(path);
        // Constructing an IniFile alone writes nothing.
        QVERIFY(!QFileInfo::exists(path));
        for (const auto &kv : kPlacement)
            ini.WriteInteger("form", kv.first, kv.second);
    }
    // A new file gets CR LF line ends, one section header and the keys in the order they were
    // written.
    QCOMPARE(readBytes(path), QByteArray("[form]\r\ntop=120\r\nleft=-8\r\nheight=700\r\nwidth=1000\r\n"));

    const IniFile ini(path);
    QCOMPARE(ini.ReadInteger("form", "top", 0), 120);
    QCOMPARE(ini.ReadInteger("form", "left", 0), -8);
    QCOMPARE(ini.ReadInteger("form", "height", 0), 700);
    QCOMPARE(ini.ReadInteger("form", "width", 0), 1000);
}

void TestSettings::rewrite_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // Existing keys keep their own case and the spaces around =, the whole value (quotes and
    // trailing spaces too) is replaced, and height, the one missing key, goes right after the
    // section's last line, before the blank line.
    QTest::newRow("in place, LF, other content kept")
        << QByteArray("; Vidarno\n[Other]\nx = 1\n\n[FORM]\nWidth = 800\nTop=5\n; note\nleft=\"3\"  \n\n[tail]\ny=2\n")
        << QByteArray("; Vidarno\n[Other]\nx = 1\n\n[FORM]\nWidth = 1000\nTop=120\n; note\nleft=-8\nheight=700\n\n[tail]\ny=2\n");
    // A missing section is added at the end, with the file's CR LF line ends and its BOM kept.
    QTest::newRow("CR LF with BOM, section added at the end")
        << QByteArray("\xEF\xBB\xBF[a]\r\nk=v\r\n")
        << QByteArray("\xEF\xBB\xBF[a]\r\nk=v\r\n[form]\r\ntop=120\r\nleft=-8\r\nheight=700\r\nwidth=1000\r\n");
    // A last line without a line end is given one when keys follow it.
    QTest::newRow("last line without line end")
        << QByteArray("[form]\ntop=1")
        << QByteArray("[form]\ntop=120\nleft=-8\nheight=700\nwidth=1000\n");
    // A key without = gets its value, only the first duplicate left is changed, and new keys go
    // after the second left, the section's last line.
    QTest::newRow("key without =, only first duplicate changed")
        << QByteArray("[form]\r\ntop\r\nleft=1\r\nleft=2\r\n")
        << QByteArray("[form]\r\ntop=120\r\nleft=-8\r\nleft=2\r\nheight=700\r\nwidth=1000\r\n");
    QTest::newRow("empty section before another")
        << QByteArray("[form]\n[b]\nz=1\n")
        << QByteArray("[form]\ntop=120\nleft=-8\nheight=700\nwidth=1000\n[b]\nz=1\n");
    // Kept lines keep their own ends, while the inserted lines get CR LF.
    QTest::newRow("CR line ends, blank LF line kept")
        << QByteArray("[form]\rtop=1\n\n[b]\r")
        << QByteArray("[form]\rtop=120\nleft=-8\r\nheight=700\r\nwidth=1000\r\n\n[b]\r");
    // An empty file ends with the same bytes as a file created from nothing.
    QTest::newRow("empty file") << QByteArray("")
        << QByteArray("[form]\r\ntop=120\r\nleft=-8\r\nheight=700\r\nwidth=1000\r\n");
}

void TestSettings::rewrite()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString path = m_dir.filePath("rewrite.ini");
    writeBytes(path, before);
    // All four keys in one call, which the expected bytes in each row reflect.
    IniFile(path).WriteIntegers("form", kPlacement);
    QCOMPARE(readBytes(path), after);
}

void TestSettings::rewriteKeepsPermissions()
{
    const QString path = m_dir.filePath("private.ini");
    writeBytes(path, "[form]\ntop=1\n");
    // Owner-only mode, so the rewrite must keep it rather than give the file default permissions.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    IniFile(path).WriteInteger("form", "top", 2);
    QCOMPARE(IniFile(path).ReadInteger("form", "top", 0), 2);
    // The "User" bits repeat the owner's for the file's owner.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner);
    // No group or other bits may appear after the rewrite.
    QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());
}

void TestSettings::writeFailure_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only folder") << "readonly";
    QTest::newRow("folder is a file") << "file";
    QTest::newRow("disk full while writing") << "full";
}

void TestSettings::writeFailure()
{
    QFETCH(QString, how);
    // A folder of its own, because this slot changes a folder's permissions and fills it with test
    // files.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = dir.filePath("folder");
    QVERIFY(QDir().mkpath(folder));
    QString path = folder + "/vidarno.ini";
    QByteArray old = "[form]\r\ntop=1\r\n";
    // Only the full-disk case fills this, to restore the limit afterwards.
    rlimit savedLimit{};

    if (how == "readonly") {
        // Root is not stopped by file modes, so this case could not fail for root.
        if (geteuid() == 0)
            QSKIP("permissions do not stop root");
        writeBytes(path, old);
        // Read and search only: the old file stays readable, but no file can be created in the
        // folder.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else if (how == "file") {
        // The path runs through a plain file, so nothing can be created there, and there is no
        // earlier content to keep.
        writeBytes(folder + "/plain", "x");
        path = folder + "/plain/vidarno.ini";
        old.clear();
    } else {
        // A file size limit makes the write of the temporary file fail, for
        // root too, the way a full disk would.
        old = "[form]\r\ntop=1\r\n; " + QByteArray(8000, 'x') + "\r\n";
        writeBytes(path, old);
        QVERIFY(getrlimit(RLIMIT_FSIZE, &savedLimit) == 0);
        // Going past RLIMIT_FSIZE sends SIGXFSZ, which ends the process by default; ignored, the
        // write fails instead, so the error path runs.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = savedLimit;
        small.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    }

    QString message;
    // The error comes back as SettingsWriteError; if nothing is thrown the message stays empty and
    // the comparison below fails.
    try {
        IniFile(path).WriteIntegers("form", kPlacement);
    } catch (const SettingsWriteError &e) {
        message = QString::fromUtf8(e.what());
    }
    // The limit and permissions are restored before any QCOMPARE, which would return early on
    // failure and skip the restore.
    if (how == "full")
        setrlimit(RLIMIT_FSIZE, &savedLimit);
    if (how == "readonly")
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The message is the absolute path of the target followed by a fixed suffix.
    QCOMPARE(message, QFileInfo(path).absoluteFilePath() + QStringLiteral(" に書き込めません"));
    // The old bytes survive exactly, or nothing exists where there was nothing.
    QCOMPARE(QFile::exists(path) ? readBytes(path) : QByteArray(), old);
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up here.
    QCOMPARE(left, how == "file" ? QStringList{"plain"} : QStringList{"vidarno.ini"});
}

void TestSettings::rejectsNamesThatBreakTheFile()
{
    const QString path = m_dir.filePath("names.ini");
    IniFile ini(path);
    // Names or values holding line breaks, = or ], or an empty section name, are refused with
    // std::invalid_argument.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ini.WriteInteger("form", "top\r\n[x]", 1));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ini.WriteInteger("form", "a=b", 1));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ini.WriteInteger("fo]rm", "top", 1));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ini.WriteInteger("", "top", 1));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ini.WriteString("form", "top", "1\n[evil]"));
    // A refused write creates no file at all.
    QVERIFY(!QFileInfo::exists(path));
}

void TestSettings::settingsPathBesideProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("ini");
    // Only the extension after the file name's last dot is replaced, and a dot in a folder name
    // does not count.
    QTest::newRow("no extension") << "vidarno" << "vidarno.ini";
    QTest::newRow("extension replaced") << "Vidarno.exe" << "Vidarno.ini";
    QTest::newRow("last dot only") << "vid.arno.bin" << "vid.arno.ini";
    QTest::newRow("dot in folder only") << "dir.d/player" << "dir.d/player.ini";
}

void TestSettings::settingsPathBesideProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, ini);
    // The dir.d folder has to exist, as the next slot shows the path moving elsewhere when the
    // program folder cannot be used.
    QVERIFY(QDir(m_dir.path()).mkpath("dir.d"));
    QCOMPARE(settingsFilePath(m_dir.filePath(program)), m_dir.filePath(ini));
}

void TestSettings::settingsPathFallsBackToConfigFolder()
{
    QTemporaryDir home;
    // Both variables are saved so they can be restored before the comparisons, which could
    // otherwise return early with HOME still changed.
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));

    // A program folder that cannot be written to (here: one that is not
    // there, so this holds for root too).
    const QString program = home.filePath("gone/bin/vidarno.exe");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("cfg")));
    const QString withXdg = settingsFilePath(program);
    // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead.
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    const QString withoutXdg = settingsFilePath(program);

    qputenv("HOME", savedHome);
    if (savedConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);

    QCOMPARE(withXdg, home.filePath("cfg/vidarno/vidarno.ini"));
    QCOMPARE(withoutXdg, home.filePath(".config/vidarno/vidarno.ini"));
    // The path call also creates the vidarno folder it names.
    QVERIFY(QFileInfo(home.filePath("cfg/vidarno")).isDir());
    QVERIFY(QFileInfo(home.filePath(".config/vidarno")).isDir());
}

void TestSettings::dataFolders()
{
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // Unset, so the data folder comes from HOME/.local/share.
    qunsetenv("XDG_DATA_HOME");

    const QString data = dataFolder();
    // A program folder that does not exist falls back to the data folder, while a usable one is
    // returned with a trailing slash.
    const QString unwritable = programFolderOrDataFolder(home.filePath("gone/vidarno"));
    const QString writable = programFolderOrDataFolder(m_dir.filePath("vidarno"));

    qputenv("HOME", savedHome);
    // A variable that was unset before stays unset.
    if (!savedData.isNull())
        qputenv("XDG_DATA_HOME", savedData);

    QCOMPARE(data, home.filePath(".local/share/vidarno/"));
    QVERIFY(QFileInfo(data).isDir());
    QCOMPARE(unwritable, data);
    QCOMPARE(writable, m_dir.path() + "/");
}

void TestSettings::fitToMonitors_data()
{
    QTest::addColumn<QList<ScreenSize>>("monitors");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("expectedLeft");
    QTest::addColumn<int>("expectedTop");

    const QList<ScreenSize> one{{1920, 1080}};
    const QList<ScreenSize> sideBySide{{1920, 1080}, {1920, 1080}};
    const QList<ScreenSize> stacked{{1920, 1080}, {1920, 1080}};
    // Left 1000 + width 1000 = 2000 passes 1920, so left moves to 0 and top, which fits, stays.
    QTest::newRow("sticks out right") << one << 1000 << 100 << 1000 << 700 << 0 << 100;
    // 920 + 1000 = 1920 ends exactly on the edge and is kept.
    QTest::newRow("right edge on the border") << one << 920 << 380 << 1000 << 700 << 920 << 380;
    // A maximized window stored at -8, -8 is moved to 0, 0.
    QTest::newRow("maximized -8") << one << -8 << -8 << 1936 << 1056 << 0 << 0;
    QTest::newRow("monitor on the left") << sideBySide << -1500 << 100 << 1000 << 700 << 0 << 100;
    QTest::newRow("second monitor on the right") << sideBySide << 2000 << 100 << 1000 << 700 << 2000 << 100;
    QTest::newRow("stacked: lower monitor") << stacked << 100 << 1200 << 1000 << 700 << 100 << 0;
    QTest::newRow("stacked: far right kept") << stacked << 2500 << 100 << 1000 << 700 << 2500 << 100;
    // 1200 is taller than 1080, so top goes to 0.
    QTest::newRow("taller than the monitor") << one << 100 << 50 << 1000 << 1200 << 100 << 0;
    // Maximum int values must not overflow when added; the window ends at 0, 0.
    QTest::newRow("huge stored values") << one << 2147483647 << 2147483647 << 2147483647 << 2147483647 << 0 << 0;
    // With no monitors at all the position goes to 0, 0.
    QTest::newRow("no monitors") << QList<ScreenSize>{} << 10 << 10 << 100 << 100 << 0 << 0;
}

void TestSettings::fitToMonitors()
{
    QFETCH(QList<ScreenSize>, monitors);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, expectedLeft);
    QFETCH(int, expectedTop);
    ::fitToMonitors(left, top, width, height, monitors);
    QCOMPARE(left, expectedLeft);
    QCOMPARE(top, expectedTop);
}

// A player killed while it writes its placement leaves the file it had or
// the one it was writing, never a mix or a cut one: a writer killed at
// arbitrary moments of many writes, the file read after each kill.
void TestSettings::killedWhileWriting()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vidarno.ini"));
    // Comments make each write long enough to be caught in the middle.
    writeBytes(path, "; " + QByteArray(20000, 'x') + "\r\n[Form]\r\ntop=0\r\nleft=0\r\nheight=0\r\nwidth=0\r\n");
    // Twenty kills at different moments of the writes.
    for (int round = 0; round < 20; ++round) {
        int ready[2];
        // The pipe tells the parent that the child has finished three whole writes, so each kill
        // lands during the later writes and not before the first.
        QVERIFY(::pipe(ready) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child loops until it is killed and never returns into the test framework.
        if (child == 0) {
            ::close(ready[0]);
            IniFile ini(path);
            for (int n = 1;; ++n) {
                ini.WriteIntegers(QStringLiteral("Form"), {{"top", n}, {"left", n}, {"height", n}, {"width", n}});
                // _exit leaves without running the exit handlers the child copied from the parent.
                if (n == 3 && ::write(ready[1], "w", 1) != 1)
                    ::_exit(1);
            }
        }
        ::close(ready[1]);
        char c = 0;
        // A blocking read that waits for the child's signal.
        QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
        ::close(ready[0]);
        ::usleep(useconds_t(QRandomGenerator::global()->bounded(3000)));
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The child must have died from the kill, not from _exit(1).
        QVERIFY(WIFSIGNALED(status));

        const IniFile ini(path);
        const int top = ini.ReadInteger(QStringLiteral("Form"), QStringLiteral("top"), -1);
        // top is the initial 0 or some n of a whole write; on failure the message shows the file's
        // last 100 bytes.
        QVERIFY2(top >= 0, readBytes(path).right(100).constData());
        // All four keys equal means the file holds one write, not a mix of two.
        for (const char *key : {"left", "height", "width"})
            QCOMPARE(ini.ReadInteger(QStringLiteral("Form"), QString::fromLatin1(key), -1), top);
        // The long comment and the header survive every rewrite unchanged.
        QVERIFY(readBytes(path).startsWith("; " + QByteArray(20000, 'x') + "\r\n[Form]\r\n"));
    }
}

// Runs the tests under QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
