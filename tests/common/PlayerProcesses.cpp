/*
 * Gives each test a sandbox for player processes and tracks every player started in it. setUp
 * makes fresh runtime and home folders, copies the program into home/bin and points this process's
 * XDG_RUNTIME_DIR at the runtime folder. start then launches that copy with its XDG folders,
 * platform, start-up log and sound server set inside the sandbox. tearDown ends and deletes every
 * recorded QProcess and removes the folders. start and shownAfter dereference the folders without
 * checking, so setUp must have succeeded first.
 */
#include "PlayerProcesses.h"

#include "Fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

PlayerProcesses::PlayerProcesses(const QString &program) : mSource(program)
{
    // The session's sound server, found before the tests move XDG_RUNTIME_DIR.
    mSoundServer = qEnvironmentVariable("PULSE_SERVER");
    const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
    // An explicit PULSE_SERVER wins; the socket path is only used when that variable is empty and
    // the socket file exists, and it is stored with the "unix:" prefix.
    if (mSoundServer.isEmpty() && QFileInfo::exists(socket))
        mSoundServer = QStringLiteral("unix:") + socket;
}

bool PlayerProcesses::setUp()
{
    // Clearing first makes setUp repeatable: players and folders from an earlier test go before
    // new ones are made.
    tearDown();
    mRuntime = std::make_unique<QTemporaryDir>();
    mHome = std::make_unique<QTemporaryDir>();
    // The XDG base directory rules expect the runtime folder to be accessible to its owner only,
    // hence mode 0700; any failure here leaves setUp false.
    if (!mRuntime->isValid() || !mHome->isValid()
        || ::chmod(QFile::encodeName(mRuntime->path()).constData(), 0700) != 0)
        return false;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(mRuntime->path()));
    mProgram = mHome->filePath(QStringLiteral("bin/vidarno"));
    return QDir().mkpath(mHome->filePath(QStringLiteral("bin"))) && QFile::copy(mSource, mProgram);
}

void PlayerProcesses::tearDown()
{
    for (QProcess *p : std::as_const(mProcesses)) {
        // A player that a test has stopped is resumed with SIGCONT before it is killed, then given
        // up to 5 s to end.
        if (p->state() != QProcess::NotRunning) {
            ::kill(pid_t(pid(p)), SIGCONT);
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    mProcesses.clear();
    // Dropping mElsewhere closes the window focusElsewhere opened.
    mElsewhere.reset();
    mRuntime.reset();
    mHome.reset();
}

QProcess *PlayerProcesses::start(const QStringList &args,
                                 const std::function<void(QProcessEnvironment &, QProcess &)> &adjust)
{
    // Each process is owned by mProcesses and deleted in tearDown; the caller gets a pointer it
    // must not delete.
    auto *p = new QProcess;
    // Starts from the full system environment, then overrides the XDG folders so settings, data
    // and cache stay inside this test's home; QT_QPA_PLATFORM forces X11, and the log path is the
    // file shownAfter reads.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), mRuntime->path());
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), mHome->filePath(QStringLiteral("config")));
    e.insert(QStringLiteral("XDG_DATA_HOME"), mHome->filePath(QStringLiteral("data")));
    e.insert(QStringLiteral("XDG_CACHE_HOME"), mHome->filePath(QStringLiteral("cache")));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    e.insert(QStringLiteral("VIDARNO_STARTUP_LOG"), mHome->filePath(QStringLiteral("log")));
    e.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.info=false"));
    if (!mSoundServer.isEmpty())
        e.insert(QStringLiteral("PULSE_SERVER"), mSoundServer);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // adjust runs after all defaults are inserted, so it can replace any of them or change the
    // channel mode before the environment is applied.
    if (adjust)
        adjust(e, *p);
    p->setProcessEnvironment(e);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->start(mProgram, args);
    mProcesses << p;
    // A failed start only warns; the process is still recorded and returned.
    if (!p->waitForStarted(10000))
        qWarning("the player did not start");
    // The pid is kept as a property because processId() reports 0 once the process is not running,
    // so pid() stays usable after the player exits.
    p->setProperty("pid", p->processId());
    return p;
}

qint64 PlayerProcesses::shownAfter(qint64 pid) const
{
    QFile log(mHome->filePath(QStringLiteral("log")));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    // Expects lines of the form "shown <pid> <ms>" and returns the first match; a missing log, or
    // no matching line, gives -1.
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QByteArrayList f = line.split(' ');
        if (f.size() == 3 && f[0] == "shown" && f[1].toLongLong() == pid)
            return f[2].toLongLong();
    }
    return -1;
}

QString PlayerProcesses::run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // Gives up after 10 s and returns empty; only standard output is read, trimmed.
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString PlayerProcesses::windowOf(qint64 pid)
{
    // Keeps only the first line of the search output, so a player with several visible windows
    // yields the first window id; no window gives an empty string.
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--pid"), QString::number(pid)})
        .section(QLatin1Char('\n'), 0, 0);
}

qint64 PlayerProcesses::activeWindowPid()
{
    const QString active = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    // No active window gives 0, which matches no real pid.
    if (active.isEmpty())
        return 0;
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), active}).toLongLong();
}

bool PlayerProcesses::focusElsewhere()
{
    // Each call replaces the previous window; success needs both Qt to see it active and xdotool
    // to report this process as owner of the active X window.
    mElsewhere = std::make_unique<QWidget>();
    mElsewhere->setGeometry(1300, 700, 200, 100);
    mElsewhere->show();
    mElsewhere->activateWindow();
    return QTest::qWaitForWindowActive(mElsewhere.get())
           && fixtures::waitFor([] { return activeWindowPid() == QCoreApplication::applicationPid(); }, 5000);
}
