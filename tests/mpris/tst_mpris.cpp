// The player as a desktop shell sees it on the session bus: a bus of the
// suite's own (dbus-daemon), the real program with a clip, and the calls and
// property reads a shell's media controls make. Each run uses a copy of the
// program in a folder of its own (its settings file lands there) and a user
// session folder of its own.
#include "Fixtures.h"
#include "InstanceChannel.h"
#include "PlayerProcesses.h"
#include "PrivateDisplay.h"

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

#include <memory>
#include <sys/stat.h>

using fixtures::Kind;

namespace {

const int kShownTimeoutMs = 60000;  // the about window's browser engine comes up first
const int kCallTimeoutMs = 20000;
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const qint64 kClipUs = 6000000;

} // namespace

class TstMpris : public QObject
{
    Q_OBJECT

    QProcess mBusDaemon;
    QString mBusAddress;
    PlayerProcesses mPlayers{QStringLiteral(VIDARNO_BINARY_DIR "/vidarno")};
    QString mFilm;
    // What the player announced: PlaybackStatus values of PropertiesChanged, Seeked positions.
    QStringList mStatusChanges;
    QList<qlonglong> mSeeks;

    static QDBusConnection bus() { return QDBusConnection(QStringLiteral("tst-mpris")); }
    QProcess *start(const QStringList &args, const QString &busAddress);
    static qint64 pid(const QProcess *p) { return PlayerProcesses::pid(p); }
    static QString nameOf(const QProcess *p)
    {
        return QStringLiteral("org.mpris.MediaPlayer2.vidarno.instance") + QString::number(pid(p));
    }
    bool shown(const QProcess *p) const { return mPlayers.shownAfter(pid(p)) >= 0; }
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
    static qint64 activeWindowPid() { return PlayerProcesses::activeWindowPid(); }
    void focusElsewhere() { QVERIFY(mPlayers.focusElsewhere()); }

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
    QVERIFY(mPlayers.setUp());
    mStatusChanges.clear();
    mSeeks.clear();
}

void TstMpris::cleanup()
{
    mPlayers.tearDown();
}

// The player on the given bus; a null address starts it without any.
QProcess *TstMpris::start(const QStringList &args, const QString &busAddress)
{
    return mPlayers.start(args, [&](QProcessEnvironment &e, QProcess &p) {
        if (busAddress.isNull())
            e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        else
            e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        p.setProcessChannelMode(QProcess::SeparateChannels); // its messages are read
    });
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
    const QString window = PlayerProcesses::windowOf(pid(p));
    QVERIFY(!window.isEmpty());
    PlayerProcesses::run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    QTRY_COMPARE(activeWindowPid(), pid(p));
    PlayerProcesses::run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Right")});
    QTRY_VERIFY(qAbs(position(name) - 3000000) <= 150000);
    QTRY_VERIFY(!mSeeks.isEmpty() && qAbs(mSeeks.last() - 3000000) <= 150000);

    // Quit is the program's own quit: the placement is written, the name goes.
    QCOMPARE(call(name, kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    QVERIFY(endedCleanly(p));
    QFile ini(mPlayers.program() + QStringLiteral(".ini"));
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
    QProcess *p = start({mFilm}, unreachable ? QStringLiteral("unix:path=") + mPlayers.runtime() + QStringLiteral("/no-bus")
                                             : QString());
    QTRY_VERIFY_WITH_TIMEOUT(shown(p), kShownTimeoutMs);
    QVERIFY(InstanceChannel::requestClose());
    QVERIFY(endedCleanly(p));
    QVERIFY(QFile::exists(mPlayers.program() + QStringLiteral(".ini")));
    const QString errors = QString::fromLocal8Bit(p->readAllStandardError());
    QVERIFY2(!errors.contains(QLatin1String("dbus"), Qt::CaseInsensitive)
                 && !errors.contains(QLatin1String("d-bus"), Qt::CaseInsensitive),
             qPrintable(errors));
    // Nothing of ours on the suite's bus either.
    QVERIFY(!registered(nameOf(p)));
}

int main(int argc, char **argv)
{
    // A display of the suite's own, so that no other suite's windows take
    // the focus while Raise is checked.
    PrivateDisplay display;
    display.startOrShare();
    QApplication app(argc, argv);
    TstMpris t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_mpris.moc"
