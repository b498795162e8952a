// The player as a desktop shell sees it on the session bus: a bus of the
// suite's own (dbus-daemon), the real program with a clip, and the calls and
// property reads a shell's media controls make. Each run uses a copy of the
// program in a folder of its own (its settings file lands there) and a user
// session folder of its own.
#include "Fixtures.h"
#include "InstanceChannel.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using fixtures::Kind;

namespace {

const int kShownTimeoutMs = 60000;  // the about window's browser engine comes up first
const int kCallTimeoutMs = 20000;
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const qint64 kClipUs = 6000000;

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TstMpris : public QObject
{
    Q_OBJECT

    QProcess mBusDaemon;
    QString mBusAddress;
    std::unique_ptr<QTemporaryDir> mRuntime;
    std::unique_ptr<QTemporaryDir> mHome;
    QString mProgram;
    QString mFilm;
    QString mSoundServer;
    QList<QProcess *> mProcesses;
    std::unique_ptr<QWidget> mElsewhere;
    // What the player announced: PlaybackStatus values of PropertiesChanged, Seeked positions.
    QStringList mStatusChanges;
    QList<qlonglong> mSeeks;

    static QDBusConnection bus() { return QDBusConnection(QStringLiteral("tst-mpris")); }
    QProcess *start(const QStringList &args, const QString &busAddress);
    static qint64 pid(const QProcess *p) { return p->property("pid").toLongLong(); }
    static QString nameOf(const QProcess *p)
    {
        return QStringLiteral("org.mpris.MediaPlayer2.vidarno.instance") + QString::number(pid(p));
    }
    bool shown(const QProcess *p) const;
    static bool registered(const QString &name) { return bus().interface()->isServiceRegistered(name).value(); }
    static bool endedCleanly(QProcess *p, int timeoutMs = 30000)
    {
        return (p->state() == QProcess::NotRunning || p->waitForFinished(timeoutMs))
               && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    }
    static QDBusMessage call(const QString &name, const QString &interface, const QString &method,
                             const QVariantList &args = {});
    static QVariant property(const QString &name, const QString &interface, const QString &property);
    static QVariantMap metadata(const QString &name);
    static qlonglong position(const QString &name)
    {
        return property(name, kPlayer, QStringLiteral("Position")).toLongLong();
    }
    static QString status(const QString &name)
    {
        return property(name, kPlayer, QStringLiteral("PlaybackStatus")).toString();
    }
    void listen(const QString &name);
    static qint64 activeWindowPid();
    void focusElsewhere();

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &);
    void onSeeked(qlonglong us) { mSeeks << us; }

    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void controlsAPlayingFile();
    void nothingOpenRaiseAndReplace();
    void withoutSessionBus_data();
    void withoutSessionBus();
};

void TstMpris::initTestCase()
{
    // Picture only: what is checked does not depend on a sound server.
    mFilm = fixtures::makeClip(fixtures::scratchFolder() + QStringLiteral("/夜の 映画"),
                               QStringLiteral("散歩 #1.webm"), Kind::WebmVp8Only, {6});
    QVERIFY(!mFilm.isEmpty());
    QVERIFY(QFileInfo(QStringLiteral(VIDARNO_BINARY_DIR "/vidarno")).isExecutable());
    mSoundServer = qEnvironmentVariable("PULSE_SERVER");
    const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
    if (mSoundServer.isEmpty() && QFileInfo::exists(socket))
        mSoundServer = QStringLiteral("unix:") + socket;

    // A session bus of our own, gone with the suite.
    mBusDaemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                      QStringLiteral("--print-address=1")});
    QVERIFY2(mBusDaemon.waitForStarted(10000), "dbus-daemon does not start");
    QTRY_VERIFY_WITH_TIMEOUT(mBusDaemon.canReadLine() || mBusDaemon.waitForReadyRead(100), 20000);
    mBusAddress = QString::fromLatin1(mBusDaemon.readLine()).trimmed();
    QVERIFY(!mBusAddress.isEmpty());
    QVERIFY(QDBusConnection::connectToBus(mBusAddress, QStringLiteral("tst-mpris")).isConnected());
}

void TstMpris::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("tst-mpris"));
    if (mBusDaemon.state() != QProcess::NotRunning) {
        mBusDaemon.terminate();
        if (!mBusDaemon.waitForFinished(5000)) {
            mBusDaemon.kill();
            mBusDaemon.waitForFinished(5000);
        }
    }
}

void TstMpris::init()
{
    mRuntime = std::make_unique<QTemporaryDir>();
    mHome = std::make_unique<QTemporaryDir>();
    QVERIFY(mRuntime->isValid() && mHome->isValid());
    QVERIFY(::chmod(QFile::encodeName(mRuntime->path()).constData(), 0700) == 0);
    // The close requests of InstanceChannel go to the players started here.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(mRuntime->path()));
    mProgram = mHome->filePath(QStringLiteral("bin/vidarno"));
    QVERIFY(QDir().mkpath(mHome->filePath(QStringLiteral("bin"))));
    QVERIFY(QFile::copy(QStringLiteral(VIDARNO_BINARY_DIR "/vidarno"), mProgram));
    mStatusChanges.clear();
    mSeeks.clear();
}

void TstMpris::cleanup()
{
    for (QProcess *p : std::as_const(mProcesses)) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    mProcesses.clear();
    mElsewhere.reset();
    mRuntime.reset();
    mHome.reset();
}

QProcess *TstMpris::start(const QStringList &args, const QString &busAddress)
{
    auto *p = new QProcess;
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
    if (busAddress.isNull())
        e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    else
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    p->setProcessEnvironment(e);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->start(mProgram, args);
    mProcesses << p;
    if (!p->waitForStarted(10000))
        qWarning("the player did not start");
    p->setProperty("pid", p->processId());
    return p;
}

bool TstMpris::shown(const QProcess *p) const
{
    QFile log(mHome->filePath(QStringLiteral("log")));
    if (!log.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QByteArrayList f = line.split(' ');
        if (f.size() == 3 && f[0] == "shown" && f[1].toLongLong() == pid(p))
            return true;
    }
    return false;
}

QDBusMessage TstMpris::call(const QString &name, const QString &interface, const QString &method,
                            const QVariantList &args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(name, kPath, interface, method);
    m.setArguments(args);
    return bus().call(m, QDBus::Block, kCallTimeoutMs);
}

QVariant TstMpris::property(const QString &name, const QString &interface, const QString &property)
{
    const QDBusMessage reply = call(name, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {interface, property});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qWarning() << "reading" << property << "failed:" << reply.errorMessage();
        return {};
    }
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QVariantMap TstMpris::metadata(const QString &name)
{
    const QVariant v = property(name, kPlayer, QStringLiteral("Metadata"));
    return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
}

void TstMpris::listen(const QString &name)
{
    QVERIFY(bus().connect(name, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                          QStringLiteral("PropertiesChanged"), this,
                          SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(bus().connect(name, kPath, kPlayer, QStringLiteral("Seeked"), this, SLOT(onSeeked(qlonglong))));
}

void TstMpris::onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface == kPlayer && changed.contains(QStringLiteral("PlaybackStatus")))
        mStatusChanges << changed.value(QStringLiteral("PlaybackStatus")).toString();
}

qint64 TstMpris::activeWindowPid()
{
    const QString active = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    if (active.isEmpty())
        return 0;
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), active}).toLongLong();
}

void TstMpris::focusElsewhere()
{
    mElsewhere = std::make_unique<QWidget>();
    mElsewhere->setGeometry(1300, 700, 200, 100);
    mElsewhere->show();
    mElsewhere->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mElsewhere.get()));
    QTRY_COMPARE(activeWindowPid(), QCoreApplication::applicationPid());
}

// ---------------------------------------------------------------------------

void TstMpris::controlsAPlayingFile()
{
    QProcess *p = start({mFilm}, mBusAddress);
    QTRY_VERIFY_WITH_TIMEOUT(shown(p), kShownTimeoutMs);
    const QString name = nameOf(p);
    QTRY_VERIFY_WITH_TIMEOUT(registered(name), 10000);
    listen(name);

    // What a shell shows of the application.
    QCOMPARE(property(name, kRoot, QStringLiteral("Identity")).toString(), QStringLiteral("Vidarno"));
    QCOMPARE(property(name, kRoot, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("vidarno"));
    for (const char *flag : {"CanQuit", "CanRaise"})
        QVERIFY2(property(name, kRoot, QString::fromLatin1(flag)).toBool(), flag);
    for (const char *flag : {"CanPlay", "CanPause", "CanSeek", "CanControl"})
        QVERIFY2(property(name, kPlayer, QString::fromLatin1(flag)).toBool(), flag);

    // The open file: its name and length, under an id of its own.
    const QVariantMap meta = metadata(name);
    QCOMPARE(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("散歩 #1.webm"));
    QVERIFY(qAbs(meta.value(QStringLiteral("mpris:length")).toLongLong() - kClipUs) < 200000);
    const QString track = meta.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    QVERIFY2(track.startsWith(QLatin1Char('/')) && !track.startsWith(QLatin1String("/org/mpris/")), qPrintable(track));
    QTRY_COMPARE(status(name), QStringLiteral("Playing"));

    // The shell's buttons and the media keys; Stop is the player's pause command.
    const struct { const char *method; const char *status; } presses[] = {
        {"PlayPause", "Paused"}, {"PlayPause", "Playing"}, {"Pause", "Paused"}, {"Pause", "Paused"},
        {"Play", "Playing"}, {"Stop", "Paused"}, {"Play", "Playing"}, {"Stop", "Paused"},
    };
    for (const auto &press : presses) {
        const QString want = QString::fromLatin1(press.status);
        const bool changes = status(name) != want;
        mStatusChanges.clear();
        QCOMPARE(call(name, kPlayer, QString::fromLatin1(press.method)).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(status(name), want);
        if (changes)
            QTRY_COMPARE(mStatusChanges.value(mStatusChanges.size() - 1), want);
    }

    // Paused, the position moves only when asked. A request for another
    // track or outside this one is ignored.
    const auto id = QVariant::fromValue(QDBusObjectPath(track));
    const auto otherId = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/vidarno/track/999")));
    const struct { const char *what; const char *method; QVariantList args; qlonglong want; bool seeked; } moves[] = {
        {"set", "SetPosition", {id, qlonglong(2000000)}, 2000000, true},
        {"other track", "SetPosition", {otherId, qlonglong(4000000)}, 2000000, false},
        {"past the end", "SetPosition", {id, kClipUs + 1000000}, 2000000, false},
        {"negative", "SetPosition", {id, qlonglong(-1)}, 2000000, false},
        {"forward", "Seek", {qlonglong(1500000)}, 3500000, true},
        {"back", "Seek", {qlonglong(-500000)}, 3000000, true},
        {"before the start", "Seek", {qlonglong(-10000000)}, 0, true},
        {"past the end", "Seek", {qlonglong(60000000)}, kClipUs, true},
    };
    for (const auto &move : moves) {
        mSeeks.clear();
        const QDBusMessage reply = call(name, kPlayer, QString::fromLatin1(move.method), move.args);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, move.what);
        // The frame nearest the target; a seek to the end shows the last one.
        QTRY_VERIFY2(qAbs(position(name) - move.want) <= 150000,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(move.what)).arg(position(name))));
        if (move.seeked)
            QTRY_VERIFY2(!mSeeks.isEmpty() && qAbs(mSeeks.last() - move.want) <= 1000, move.what);
        else
            QVERIFY2(mSeeks.isEmpty(), move.what);
        QCOMPARE(status(name), QStringLiteral("Paused"));
    }

    // A seek of the player's own (the arrow key) is told to the shell too.
    QCOMPARE(call(name, kPlayer, QStringLiteral("SetPosition"), {id, qlonglong(2000000)}).type(),
             QDBusMessage::ReplyMessage);
    QTRY_VERIFY(qAbs(position(name) - 2000000) <= 150000);
    mSeeks.clear();
    const QString window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                           QStringLiteral("--pid"), QString::number(pid(p))})
                               .section(QLatin1Char('\n'), 0, 0);
    QVERIFY(!window.isEmpty());
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    QTRY_COMPARE(activeWindowPid(), pid(p));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Right")});
    QTRY_VERIFY(qAbs(position(name) - 3000000) <= 150000);
    QTRY_VERIFY(!mSeeks.isEmpty() && qAbs(mSeeks.last() - 3000000) <= 150000);

    // Quit is the program's own quit: the placement is written, the name goes.
    QCOMPARE(call(name, kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    QVERIFY(endedCleanly(p));
    QFile ini(mProgram + QStringLiteral(".ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll().contains("width="));
    QTRY_VERIFY(!registered(name));
}

void TstMpris::nothingOpenRaiseAndReplace()
{
    QProcess *a = start({}, mBusAddress);
    QTRY_VERIFY_WITH_TIMEOUT(shown(a), kShownTimeoutMs);
    const QString nameA = nameOf(a);
    QTRY_VERIFY_WITH_TIMEOUT(registered(nameA), 10000);

    // Nothing to play: no track, nothing the buttons could do.
    QVERIFY(metadata(nameA).isEmpty());
    QCOMPARE(status(nameA), QStringLiteral("Stopped"));
    for (const char *flag : {"CanPlay", "CanPause", "CanSeek"})
        QVERIFY2(!property(nameA, kPlayer, QString::fromLatin1(flag)).toBool(), flag);
    QVERIFY(property(nameA, kPlayer, QStringLiteral("CanControl")).toBool());
    for (const char *method : {"PlayPause", "Play"})
        QCOMPARE(call(nameA, kPlayer, QString::fromLatin1(method)).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(status(nameA), QStringLiteral("Stopped"));
    QCOMPARE(position(nameA), 0);

    // Raise brings the window to the front, as a second start without a file does.
    focusElsewhere();
    QCOMPARE(call(nameA, kRoot, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(activeWindowPid(), pid(a));

    // A start with a file replaces the player: one name per running player,
    // the old one gone with it.
    QProcess *b = start({mFilm}, mBusAddress);
    QVERIFY(endedCleanly(a));
    QTRY_VERIFY(!registered(nameA));
    QTRY_VERIFY_WITH_TIMEOUT(shown(b), kShownTimeoutMs);
    const QString nameB = nameOf(b);
    QTRY_VERIFY_WITH_TIMEOUT(registered(nameB), 10000);
    QCOMPARE(metadata(nameB).value(QStringLiteral("xesam:title")).toString(), QStringLiteral("散歩 #1.webm"));
    QCOMPARE(call(nameB, kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    QVERIFY(endedCleanly(b));
    QTRY_VERIFY(!registered(nameB));
}

void TstMpris::withoutSessionBus_data()
{
    QTest::addColumn<bool>("unreachable");
    QTest::newRow("address of no bus") << true;
    QTest::newRow("no address") << false;
}

// No bus: the player plays and closes as ever, and says nothing about it.
void TstMpris::withoutSessionBus()
{
    QFETCH(bool, unreachable);
    QProcess *p = start({mFilm}, unreachable ? QStringLiteral("unix:path=") + mRuntime->filePath(QStringLiteral("no-bus"))
                                             : QString());
    QTRY_VERIFY_WITH_TIMEOUT(shown(p), kShownTimeoutMs);
    QVERIFY(InstanceChannel::requestClose());
    QVERIFY(endedCleanly(p));
    QVERIFY(QFile::exists(mProgram + QStringLiteral(".ini")));
    const QString errors = QString::fromLocal8Bit(p->readAllStandardError());
    QVERIFY2(!errors.contains(QLatin1String("dbus"), Qt::CaseInsensitive)
                 && !errors.contains(QLatin1String("d-bus"), Qt::CaseInsensitive),
             qPrintable(errors));
    // Nothing of ours on the suite's bus either.
    QVERIFY(!registered(nameOf(p)));
}

namespace {

// A display of the suite's own (Xvfb and openbox), so that no other suite's
// windows take the focus while Raise is checked. Started before the
// application object exists; false leaves DISPLAY as it was.
class OwnDisplay
{
public:
    ~OwnDisplay()
    {
        for (pid_t p : {mWindowManager, mServer}) {
            if (p > 0) {
                ::kill(p, SIGTERM);
                ::waitpid(p, nullptr, 0);
            }
        }
    }

    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        mServer = ::fork();
        if (mServer == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a crashed suite
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (mServer > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            return false;
        qputenv("DISPLAY", QByteArray(":") + number.c_str());
        mWindowManager = ::fork();
        if (mWindowManager == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // The window manager is there once it has announced itself on the root window.
        for (int i = 0; i < 200; ++i) {
            if (std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0)
                return true;
            ::usleep(50000);
        }
        return false;
    }

private:
    pid_t mServer = -1;
    pid_t mWindowManager = -1;
};

} // namespace

int main(int argc, char **argv)
{
    OwnDisplay display;
    if (!display.start())
        qWarning("no display of our own; using DISPLAY=%s", qgetenv("DISPLAY").constData());
    QApplication app(argc, argv);
    TstMpris t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_mpris.moc"
