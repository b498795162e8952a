// Single instance: the lock, the channel to the running player and the whole
// start-up, driven with real processes of the stand-in player.

#include "Entry.h"
#include "InstanceChannel.h"
#include "InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

// Upper bound for a started process to log its window; closeUnanswered adds 10 s on top because
// the new start first waits out the old player's missing answer.
const int kWindowTimeoutMs = 30000;
// User and group id that the root-only rows hand folders to, or switch the forked child to, so
// that they belong to a user other than the one running the test.
const uid_t kNobody = 65534;

// One line of the event log that every player process appends to: the event name, the pid of the
// writing process, and the remaining space-separated words in order.
struct Event
{
    QByteArray name;
    qint64 pid = 0;
    QByteArrayList details;
};

} // namespace

// Each test starts player processes through start(), which all share one runtime folder and one
// log file. The test then polls that log with has(), indexOf() and windowOf(), and probes the lock
// and socket from the test process itself. This only works because init() points the test process
// at the same XDG_RUNTIME_DIR.
class tst_Instance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void privateFolder_data();
    void privateFolder();
    void firstStartOwnsAndReleases();
    void secondStartRaises();
    void replace_data();
    void replace();
    void lockWithoutPlayer_data();
    void lockWithoutPlayer();
    void staleSocketAfterCrash();
    void closeUnanswered_data();
    void closeUnanswered();
    void simultaneousStarts_data();
    void simultaneousStarts();
    void peerCheck_data();
    void peerCheck();

private:
    QProcess *start(const QStringList &args, const QStringList &env = {});
    QList<Event> events() const;
    int indexOf(const QByteArray &name, qint64 pid) const;
    bool has(const QByteArray &name, qint64 pid) const { return indexOf(name, pid) >= 0; }
    Event windowOf(qint64 pid) const;
    // Kept at start: QProcess forgets the id once the process has ended.
    static qint64 pid(const QProcess *p) { return p->property("pid").toLongLong(); }
    static bool lockHeldElsewhere();
    static bool finishedCleanly(QProcess *p);
    // waitForFinished() fails for a process that ended while the test waited for something else.
    static bool ended(QProcess *p, int timeoutMs) { return p->state() == QProcess::NotRunning || p->waitForFinished(timeoutMs); }

    // Runtime folder for the current test, so the lock and socket paths computed here and in each
    // started player resolve to the same place.
    std::unique_ptr<QTemporaryDir> m_runtime;
    // Holds the shared event log and the placement file that a closing player writes and a new
    // window reads.
    std::unique_ptr<QTemporaryDir> m_files;
    // Every process start() created in this test, including ones that already ended; cleanup()
    // owns and deletes them.
    QList<QProcess *> m_processes;
};

void tst_Instance::init()
{
    // Every test gets a user session of its own: nothing here meets a real
    // player, or another test running at the same time.
    m_runtime = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid() && m_files->isValid());
    // The privateFolder rows show that a runtime folder open to others is not used, so this one
    // must be 0700 for the players to put their lock and socket in it.
    QVERIFY(::chmod(QFile::encodeName(m_runtime->path()).constData(), 0700) == 0);
    // Set for the test process too, so InstanceLock and InstanceChannel called directly from the
    // tests see the same folder as the players.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void tst_Instance::cleanup()
{
    // Players still running are killed and reaped before the temporary folders are removed below,
    // so none is still writing its log or serving its socket when they go.
    for (QProcess *p : std::as_const(m_processes)) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    m_processes.clear();
    // The assertions only show the last failed check; the log shows the order of events across all
    // processes that led to it.
    if (QTest::currentTestFailed() && m_files) {
        QFile log(m_files->filePath("log"));
        if (log.open(QIODevice::ReadOnly))
            qWarning("event log:\n%s", log.readAll().constData());
    }
    m_runtime.reset();
    m_files.reset();
}

// Builds the child environment on top of the system one. Each env entry is split at its first '=':
// "FAKE_PLAYER_CLOSE_DELAY_MS=1500" gives the name FAKE_PLAYER_CLOSE_DELAY_MS and the value 1500.
// Everything after that first '=' stays in the value.
QProcess *tst_Instance::start(const QStringList &args, const QStringList &env)
{
    auto *p = new QProcess;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    // Lets the players create windows without a display.
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("FAKE_PLAYER_LOG"), m_files->filePath(QStringLiteral("log")));
    e.insert(QStringLiteral("FAKE_PLAYER_PLACEMENT"), m_files->filePath(QStringLiteral("placement")));
    for (const QString &kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p->setProcessEnvironment(e);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(FAKE_PLAYER_PATH), args);
    m_processes << p;
    if (!p->waitForStarted(10000))
        qWarning("fake player did not start");
    // If the start failed, processId() is 0, so pid() of this process matches no log line and
    // has() stays false.
    p->setProperty("pid", p->processId());
    return p;
}

// Re-reads the whole log on every call, so polled checks see lines written since the last call; a
// missing log gives an empty list. For example, "raised 4321" becomes name "raised", pid 4321, no
// details. Lines with fewer than two words are skipped, including the empty piece after the final
// newline.
QList<Event> tst_Instance::events() const
{
    QList<Event> list;
    QFile log(m_files->filePath(QStringLiteral("log")));
    if (!log.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QByteArrayList parts = line.split(' ');
        if (parts.size() < 2)
            continue;
        list.append({parts[0], parts[1].toLongLong(), parts.mid(2)});
    }
    return list;
}

// Returns the position of the first match in the log, or -1. Log order is the only ordering across
// processes, which replace() relies on.
int tst_Instance::indexOf(const QByteArray &name, qint64 pid) const
{
    const QList<Event> list = events();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].name == name && list[i].pid == pid)
            return i;
    }
    return -1;
}

// details: file ("-" for none), placement read at creation, listening/silent
Event tst_Instance::windowOf(qint64 pid) const
{
    // Only a window line with exactly three details counts. Otherwise a default Event is returned,
    // whose details.value() gives empty arrays, so the callers' comparisons fail instead of
    // indexing out of range.
    const QList<Event> list = events();
    for (const Event &e : list) {
        if (e.name == "window" && e.pid == pid && e.details.size() == 3)
            return e;
    }
    return {};
}

// True only when acquiring fails and existed() is set, so a failure for some other reason is not
// taken as another holder.
bool tst_Instance::lockHeldElsewhere()
{
    InstanceLock probe;
    return !probe.acquire() && probe.existed();
}

bool tst_Instance::finishedCleanly(QProcess *p)
{
    // A process that is still running never counts, so callers first wait for it with ended().
    return p->state() == QProcess::NotRunning && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

// ---------------------------------------------------------------------------

enum class Folder { Runtime, Fallback, None };

// Each setup string is read by privateFolder: the part before ", " sets up the runtime folder, and
// the part after it sets up the fallback. Folder::None means privateFolder must return an empty
// path.
void tst_Instance::privateFolder_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Folder>("expected");

    QTest::newRow("runtime dir private") << "runtime 0700" << Folder::Runtime;
    QTest::newRow("runtime dir open to others") << "runtime 0755" << Folder::Fallback;
    QTest::newRow("runtime dir unset") << "unset" << Folder::Fallback;
    QTest::newRow("runtime dir relative") << "relative" << Folder::Fallback;
    QTest::newRow("runtime dir a symlink") << "runtime symlink" << Folder::Fallback;
    QTest::newRow("fallback exists private") << "unset, fallback 0700" << Folder::Fallback;
    QTest::newRow("fallback open to others") << "unset, fallback 0755" << Folder::None;
    QTest::newRow("fallback a symlink") << "unset, fallback symlink" << Folder::None;
    QTest::newRow("fallback of another user") << "unset, fallback nobody" << Folder::None;
    QTest::newRow("runtime dir of another user") << "runtime nobody" << Folder::Fallback;
}

void tst_Instance::privateFolder()
{
    QFETCH(QString, setup);
    QFETCH(Folder, expected);
    // Handing a folder to another user with chown needs root.
    if (setup.contains(QLatin1String("nobody")) && ::geteuid() != 0)
        QSKIP("needs root to give a folder to another user");

    // Runtime and fallback both live under a fresh root and are passed in explicitly, so the
    // environment set by init() plays no part here.
    QTemporaryDir root;
    const QString tmpRoot = root.filePath(QStringLiteral("tmp"));
    // With euid 1000, for example, this is <root>/tmp/vidarno-1000.
    const QString fallback = tmpRoot + QStringLiteral("/vidarno-") + QString::number(::geteuid());
    QString runtime = root.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(tmpRoot));
    QVERIFY(QDir().mkpath(runtime));
    const auto mode = [](const QString &path, mode_t m) { return ::chmod(QFile::encodeName(path).constData(), m) == 0; };
    QVERIFY(mode(runtime, 0700));

    if (setup == QLatin1String("runtime 0755")) {
        QVERIFY(mode(runtime, 0755));
    } else if (setup.startsWith(QLatin1String("unset"))) {
        // Rows starting with "unset" pass an empty runtime folder.
        runtime.clear();
    } else if (setup == QLatin1String("relative")) {
        // A relative path is rejected even if a folder by that name exists in the working
        // directory.
        runtime = QStringLiteral("runtime");
    } else if (setup == QLatin1String("runtime symlink")) {
        // The link points at the private runtime folder, so only being a symlink can make it fail.
        QVERIFY(QFile::link(runtime, root.filePath(QStringLiteral("link"))));
        runtime = root.filePath(QStringLiteral("link"));
    } else if (setup == QLatin1String("runtime nobody")) {
        QVERIFY(::chown(QFile::encodeName(runtime).constData(), kNobody, kNobody) == 0);
    }
    if (setup.endsWith(QLatin1String("fallback 0700")) || setup.endsWith(QLatin1String("fallback 0755"))
        || setup.endsWith(QLatin1String("fallback nobody"))) {
        QVERIFY(QDir().mkpath(fallback));
        QVERIFY(mode(fallback, setup.endsWith(QLatin1String("0755")) ? 0755 : 0700));
        if (setup.endsWith(QLatin1String("nobody")))
            QVERIFY(::chown(QFile::encodeName(fallback).constData(), kNobody, kNobody) == 0);
    } else if (setup.endsWith(QLatin1String("fallback symlink"))) {
        // The fallback name is a symlink to an existing folder; the expected None means
        // privateFolder neither follows it nor replaces it.
        QVERIFY(QFile::link(root.path(), fallback));
    }

    const QString folder = InstanceLock::privateFolder(runtime, tmpRoot);
    switch (expected) {
    case Folder::Runtime:
        QCOMPARE(folder, runtime);
        break;
    // The folder itself is also checked with lstat: a real directory, mode 0700 and owned by the
    // test's euid. Where it did not exist before, this shows how privateFolder creates it.
    case Folder::Fallback: {
        QCOMPARE(folder, fallback);
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(fallback).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(st.st_uid, ::geteuid());
        break;
    }
    case Folder::None:
        QVERIFY2(folder.isEmpty(), qPrintable(folder));
        break;
    }
}

void tst_Instance::firstStartOwnsAndReleases()
{
    QProcess *a = start({});
    QTRY_VERIFY_WITH_TIMEOUT(has("window", pid(a)), kWindowTimeoutMs);
    // The third detail is "listening" when the window serves the socket.
    QCOMPARE(windowOf(pid(a)).details.value(2), QByteArray("listening"));
    QVERIFY(lockHeldElsewhere());
    QVERIFY(InstanceChannel::findRunning());

    QVERIFY(InstanceChannel::requestClose());
    // Checked without waiting: requestClose returning true means the player had already saved its
    // placement.
    QVERIFY(has("placement", pid(a)));
    QVERIFY(ended(a, 10000));
    QVERIFY(finishedCleanly(a));

    // Gone with its holder: the next start finds nothing.
    InstanceLock lock;
    QVERIFY(lock.acquire());
    // The socket file goes away with a clean exit, so the next start finds no stale path.
    QVERIFY(!QFileInfo::exists(InstanceChannel::socketPath()));
    QVERIFY(!InstanceChannel::findRunning());
}

void tst_Instance::secondStartRaises()
{
    QProcess *a = start({});
    QTRY_VERIFY_WITH_TIMEOUT(has("window", pid(a)), kWindowTimeoutMs);

    QProcess *b = start({});
    // The second start must end on its own with exit code 0 after asking the first to raise,
    // without ever logging a window.
    QVERIFY(ended(b, 20000));
    QVERIFY(finishedCleanly(b));
    QVERIFY(has("raised", pid(a)));
    QVERIFY(!has("window", pid(b)));
    QCOMPARE(a->state(), QProcess::Running);
}

void tst_Instance::replace_data()
{
    QTest::addColumn<int>("closeDelayMs");
    QTest::addColumn<int>("exitDelayMs");
    QTest::newRow("quick close") << 0 << 0;
    QTest::newRow("slow close") << 1500 << 0;
    QTest::newRow("slow exit after the close") << 0 << 1500;
}

// Starting with a file replaces the running player instead of raising it; only the first file is
// used. The delays are set on every player, slowing either the old player's answer to close or its
// exit after answering. In every row the new window must still wait for the saved placement.
void tst_Instance::replace()
{
    QFETCH(int, closeDelayMs);
    QFETCH(int, exitDelayMs);
    const QStringList env{QStringLiteral("FAKE_PLAYER_CLOSE_DELAY_MS=%1").arg(closeDelayMs),
                          QStringLiteral("FAKE_PLAYER_EXIT_DELAY_MS=%1").arg(exitDelayMs)};

    QProcess *a = start({}, env);
    QTRY_VERIFY_WITH_TIMEOUT(has("window", pid(a)), kWindowTimeoutMs);

    QProcess *b = start({QStringLiteral("movie.mp4"), QStringLiteral("ignored.mp4")}, env);
    QTRY_VERIFY_WITH_TIMEOUT(has("window", pid(b)), kWindowTimeoutMs);
    QVERIFY(ended(a, 10000));
    QVERIFY(finishedCleanly(a));
    // The placement was saved before the new window came up, and read by it.
    QVERIFY(has("placement", pid(a)));
    QVERIFY(indexOf("placement", pid(a)) < indexOf("window", pid(b)));
    const Event window = windowOf(pid(b));
    QCOMPARE(window.details.value(0), QByteArray("movie.mp4"));
    // The players log their own pid as the placement they save, so this shows the new window read
    // what the old player wrote.
    QCOMPARE(window.details.value(1), QByteArray::number(pid(a)));
    QCOMPARE(window.details.value(2), QByteArray("listening"));
    QVERIFY(lockHeldElsewhere());

    // A third start still finds a running player: the replacing one.
    QProcess *c = start({});
    QVERIFY(ended(c, 20000));
    QVERIFY(finishedCleanly(c));
    QVERIFY(has("raised", pid(b)));
    QVERIFY(!has("window", pid(c)));

    // A fourth start with a file replaces the replacing player in turn, reading its placement.
    QProcess *d = start({QStringLiteral("next.mp4")}, env);
    QTRY_VERIFY_WITH_TIMEOUT(has("window", pid(d)), kWindowTimeoutMs);
    QVERIFY(ended(b, 10000));
    QVERIFY(finishedCleanly(b));
    QCOMPARE(windowOf(pid(d)).details.value(1), QByteArray::number(pid(b)));

    QVERIFY(InstanceChannel::requestClose());
    QVERIFY(ended(d, 10000));
    QVERIFY(finishedCleanly(d));
}

void tst_Instance::lockWithoutPlayer_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("staleSocket");
    QTest::newRow("no file") << QStringList() << false;
    QTest::newRow("with a file") << QStringList{QStringLiteral("movie.mp4")} << false;
    QTest::newRow("with a file, dead socket") << QStringList{QStringLiteral("movie.mp4")} << true;
}

void tst_Instance::lockWithoutPlayer()
{
    QFETCH(QStringList, args);
    QFETCH(bool, staleSocket);

    // A player still starting, or already closing, holds the lock without
    // serving its socket.
    InstanceLock lock;
    QVERIFY(lock.acquire());
    // Binds a socket file and closes it without listening, leaving a path that refuses connections
    // while the lock is held.
    if (staleSocket) {
        const QByteArray path = QFile::encodeName(InstanceChannel::socketPath());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
        ::close(fd);
    }

    QProcess *b = start(args);
    QVERIFY(ended(b, 20000));
    QVERIFY(finishedCleanly(b));
    // The start must end cleanly with its "end" event and no window: it neither starts a second
    // player nor hangs.
    QVERIFY(has("end", pid(b)));
    QVERIFY(!has("window", pid(b)));
}

void tst_Instance::staleSocketAfterCrash()
{
    QProcess *a = start({});
    QTRY_VERIFY_WITH_TIMEOUT(has("window", pid(a)), kWindowTimeoutMs);
    // A killed player leaves its socket file behind, as checked next; the new start must take the
    // path over and listen on it.
    a->kill();
    QVERIFY(ended(a, 10000));
    QVERIFY(QFileInfo::exists(InstanceChannel::socketPath()));

    QProcess *b = start({});
    QTRY_VERIFY_WITH_TIMEOUT(has("window", pid(b)), kWindowTimeoutMs);
    QCOMPARE(windowOf(pid(b)).details.value(2), QByteArray("listening"));
    // The raise from the test reaches b, so the path now leads to the new player.
    QVERIFY(InstanceChannel::requestRaise());
    QVERIFY(has("raised", pid(b)));

    QVERIFY(InstanceChannel::requestClose());
    QVERIFY(ended(b, 10000));
    QVERIFY(finishedCleanly(b));
}

void tst_Instance::closeUnanswered_data()
{
    QTest::addColumn<QStringList>("oldEnv");
    QTest::addColumn<QByteArray>("firstEvent");
    QTest::addColumn<bool>("oldStays");
    // In the first two rows the old player never closes, so it must stay running after logging
    // this event. In the late row firstEvent is empty and unused.
    QTest::newRow("refuses to close") << QStringList{QStringLiteral("FAKE_PLAYER_CLOSE=refuse")} << QByteArray("refused")
                                      << true;
    QTest::newRow("never answers") << QStringList{QStringLiteral("FAKE_PLAYER_CLOSE=hang")} << QByteArray("hanging")
                                   << true;
    // Closes after the bounded wait has run out: it gives its name up while
    // its replacement already has it.
    QTest::newRow("answers too late") << QStringList{QStringLiteral("FAKE_PLAYER_CLOSE_DELAY_MS=14000")}
                                      << QByteArray() << false;
}

void tst_Instance::closeUnanswered()
{
    QFETCH(QStringList, oldEnv);
    QFETCH(QByteArray, firstEvent);
    QFETCH(bool, oldStays);

    QProcess *a = start({}, oldEnv);
    QTRY_VERIFY_WITH_TIMEOUT(has("window", pid(a)), kWindowTimeoutMs);

    // The new start waits a bounded time, then runs beside the old player
    // and takes the name.
    QProcess *b = start({QStringLiteral("movie.mp4")});
    // The extra 10 s covers the bounded wait before the new start goes ahead on its own.
    QTRY_VERIFY_WITH_TIMEOUT(has("window", pid(b)), kWindowTimeoutMs + 10000);
    const Event window = windowOf(pid(b));
    QCOMPARE(window.details.value(0), QByteArray("movie.mp4"));
    QCOMPARE(window.details.value(2), QByteArray("listening"));
    if (oldStays) {
        QVERIFY(has(firstEvent, pid(a)));
        // No placement was saved, because the old player never closed.
        QVERIFY(!has("placement", pid(a)));
        QCOMPARE(a->state(), QProcess::Running);
        // A third start finds the replacement, not the player that stayed.
        QProcess *c = start({});
        QVERIFY(ended(c, 20000));
        QVERIFY(finishedCleanly(c));
        QVERIFY(has("raised", pid(b)));
        QVERIFY(!has("raised", pid(a)));
        a->kill();
    }
    // 30 s covers the late row, where the old player ends by itself once its 14 s delay is over.
    QVERIFY(ended(a, 30000));

    // Once the old player is gone the replacement holds the lock, and later
    // starts still find it.
    QTRY_VERIFY_WITH_TIMEOUT(lockHeldElsewhere(), 10000);
    QProcess *d = start({});
    QVERIFY(ended(d, 20000));
    QVERIFY(finishedCleanly(d));
    QVERIFY(has("raised", pid(b)));
    QVERIFY(!has("window", pid(d)));

    QVERIFY(InstanceChannel::requestClose());
    QVERIFY(ended(b, 10000));
    QVERIFY(finishedCleanly(b));
    // After the replacement's clean close no socket or lock is left over from the time two players
    // ran.
    QVERIFY(!QFileInfo::exists(InstanceChannel::socketPath()));
    InstanceLock lock;
    QVERIFY(lock.acquire());
}

void tst_Instance::simultaneousStarts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no file") << QStringList();
    QTest::newRow("with a file") << QStringList{QStringLiteral("movie.mp4")};
}

// Ten starts at once: one player stays, the others raise it or end, and once
// it has closed nothing is left that a later start could stumble over.
void tst_Instance::simultaneousStarts()
{
    // All ten are started back to back, before any has settled, so they race for the lock and the
    // socket.
    QFETCH(QStringList, args);
    QList<QProcess *> starts;
    for (int i = 0; i < 10; ++i)
        starts << start(args);
    const auto running = [&] {
        QList<QProcess *> list;
        for (QProcess *p : std::as_const(starts)) {
            if (p->state() != QProcess::NotRunning)
                list << p;
        }
        return list;
    };
    // Settled: every process still there has its window up and no start is
    // still deciding; the ones that ended did so cleanly.
    const auto settled = [&] {
        const QList<QProcess *> list = running();
        for (QProcess *p : list) {
            if (!has("window", pid(p)))
                return false;
        }
        // Zero running processes also counts as settled here; the count check right after catches
        // that case.
        return list.size() <= 1;
    };
    // The long timeout allows for each start that has a file replacing the previous player one
    // after another.
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 120000);
    const QList<QProcess *> left = running();
    QCOMPARE(left.size(), 1);
    for (QProcess *p : std::as_const(starts)) {
        if (p != left.first())
            QVERIFY(finishedCleanly(p));
    }
    // Without a file the others only raise the first; with one, each may
    // have replaced the one before it, but only ever one at a time.
    int windows = 0;
    for (const Event &e : events())
        windows += e.name == "window";
    if (args.isEmpty())
        QCOMPARE(windows, 1);
    else
        QVERIFY(windows >= 1);
    QCOMPARE(windowOf(pid(left.first())).details.value(2), QByteArray("listening"));
    QVERIFY(lockHeldElsewhere());

    QVERIFY(InstanceChannel::requestClose());
    QVERIFY(ended(left.first(), 10000));
    QVERIFY(finishedCleanly(left.first()));
    InstanceLock lock;
    QVERIFY(lock.acquire());
    // Sockets count as System entries, so any socket left in the runtime folder fails here. Only
    // the lock files and the MyUniqueAppMutex_Vidarno entries may remain.
    const QStringList rest = QDir(m_runtime->path()).entryList(QDir::System | QDir::Files | QDir::Hidden);
    for (const QString &name : rest)
        QVERIFY2(name.endsWith(QLatin1String(".lock")) || name.startsWith(QLatin1String("MyUniqueAppMutex_Vidarno")), qPrintable(name));
}

// Child exit codes of the connecting process in peerCheck.
enum PeerOutcome { Dropped = 0, Raised = 1, Closed = 2, OtherAnswer = 3, NoAnswer = 4, NoConnect = 5, NoSwitch = 6 };

void tst_Instance::peerCheck_data()
{
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("outcome");

    QTest::newRow("same user raises") << false << QByteArray("raise\n") << int(Raised);
    QTest::newRow("same user closes") << false << QByteArray("close\n") << int(Closed);
    QTest::newRow("another user raises") << true << QByteArray("raise\n") << int(Dropped);
    QTest::newRow("another user closes") << true << QByteArray("close\n") << int(Dropped);
}

// Here the test process is the player itself: a channel listens in this process, and a forked
// child connects and writes a request. The child reports what it saw through its exit code, one of
// PeerOutcome.
void tst_Instance::peerCheck()
{
    QFETCH(bool, otherUser);
    QFETCH(QByteArray, request);
    QFETCH(int, outcome);
    if (otherUser && ::geteuid() != 0)
        QSKIP("needs root to connect as another user");

    InstanceChannel channel;
    int closes = 0;
    // A slow close handling that saves something: the answer must wait for it.
    const QByteArray saved = QFile::encodeName(m_files->filePath(QStringLiteral("saved")));
    // The close handler sleeps 300 ms and then creates the "saved" file. The child reports Closed
    // only if that file exists when the answer arrives, which shows the answer waits for the
    // handler.
    channel.setCloseHandler([&closes, &saved] {
        ++closes;
        QThread::msleep(300);
        QFile file(QFile::decodeName(saved));
        return file.open(QIODevice::WriteOnly);
    });
    QSignalSpy raises(&channel, &InstanceChannel::raiseRequested);
    QVERIFY(channel.listen());
    const QByteArray path = QFile::encodeName(InstanceChannel::socketPath());
    if (otherUser) {
        // Open the folder and the socket up, so only the peer check stands
        // between another user and the player.
        QVERIFY(::chmod(QFile::encodeName(m_runtime->path()).constData(), 0711) == 0);
        QVERIFY(::chmod(path.constData(), 0777) == 0);
    }

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child uses only system calls and _exit, so it never runs the test framework or exit
    // handlers of its copy of the parent.
    if (child == 0) {
        // Groups and gid must be dropped while still root; once setuid has run, these calls are no
        // longer permitted.
        if (otherUser && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(NoSwitch);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            ::_exit(NoConnect);
        if (::write(fd, request.constData(), size_t(request.size())) != request.size())
            ::_exit(Dropped);
        pollfd pfd{fd, POLLIN, 0};
        // A player that drops the connection makes poll return with a hangup and read return 0,
        // which gives Dropped. NoAnswer is only for a peer that stays silent for 5 s.
        if (::poll(&pfd, 1, 5000) <= 0)
            ::_exit(NoAnswer);
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            ::_exit(Dropped);
        const QByteArray answer(buf, int(n));
        if (answer == "closed\n" && ::access(saved.constData(), F_OK) == 0)
            ::_exit(Closed);
        ::_exit(answer == "raised\n" ? Raised : OtherAnswer);
    }

    int status = 0;
    bool reaped = false;
    // waitpid with WNOHANG keeps the QTRY loop running the event loop, which the channel in this
    // process needs in order to answer. Once the child is reaped, the reaped flag stops a second
    // waitpid on the same child.
    const auto childEnded = [&] { return reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child); };
    QTRY_VERIFY_WITH_TIMEOUT(childEnded(), 10000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), outcome);
    QCOMPARE(raises.count(), outcome == Raised ? 1 : 0);
    QCOMPARE(closes, outcome == Closed ? 1 : 0);
    // A player that closed has given its name up for the one replacing it.
    QCOMPARE(channel.isListening(), outcome != Closed);
}

QTEST_GUILESS_MAIN(tst_Instance)
#include "tst_instance.moc"
