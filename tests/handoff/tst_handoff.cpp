// One player per user, with the real program: a second start without a file
// brings the running player to the front; with a file it replaces it (the
// placement handed on through the settings file); a third start finds the
// replacing player. Each run uses a copy of the program in a folder of its
// own (its settings file lands there) and a user session of its own.
#include "Fixtures.h"
#include "InstanceChannel.h"
#include "InstanceLock.h"
#include "PlayerProcesses.h"
#include "PrivateDisplay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>

using fixtures::Kind;

namespace {

const int kShownTimeoutMs = 60000;  // the about window's browser engine comes up first

} // namespace

class TstHandoff : public QObject
{
    Q_OBJECT

    PlayerProcesses mPlayers{QStringLiteral(VIDARNO_BINARY_DIR "/vidarno")};
    QString mFilm, mOtherFilm;

    QProcess *start(const QStringList &args) { return mPlayers.start(args); }
    static qint64 pid(const QProcess *p) { return PlayerProcesses::pid(p); }
    qint64 shownAfter(qint64 pid) const { return mPlayers.shownAfter(pid); }
    static QString run(const QString &program, const QStringList &args) { return PlayerProcesses::run(program, args); }
    static bool ended(QProcess *p, int timeoutMs)
    {
        return p->state() == QProcess::NotRunning || p->waitForFinished(timeoutMs);
    }
    // As generous as the wait for a window: a player's teardown includes the browser engine's.
    static bool endedCleanly(QProcess *p, int timeoutMs = kShownTimeoutMs)
    {
        if (!ended(p, timeoutMs)) {
            qWarning("player %lld still running", pid(p));
            return false;
        }
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            qWarning("player %lld ended with %s %d", pid(p), p->exitStatus() == QProcess::NormalExit ? "code" : "crash",
                     p->exitCode());
            return false;
        }
        return true;
    }
    static QString windowOf(qint64 pid) { return PlayerProcesses::windowOf(pid); }
    static qint64 activeWindowPid() { return PlayerProcesses::activeWindowPid(); }
    static QString positionOf(const QString &window);
    void focusElsewhere() { QVERIFY(mPlayers.focusElsewhere()); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void raiseReplaceAndThirdStart();
    void lockWithoutPlayer_data();
    void lockWithoutPlayer();
    void crashedPlayer();
    void frozenPlayer();
    void twoReplacingStartsAtOnce();
};

void TstHandoff::initTestCase()
{
    const QString folder = fixtures::scratchFolder();
    // Picture only: the hand-off does not depend on a sound server.
    mFilm = fixtures::makeClip(folder + QStringLiteral("/films one"), QStringLiteral("film.webm"), Kind::WebmVp8Only);
    mOtherFilm = fixtures::makeClip(folder + QStringLiteral("/films two"), QStringLiteral("other.webm"),
                                    Kind::WebmVp8Only);
    QVERIFY(!mFilm.isEmpty() && !mOtherFilm.isEmpty());
    QVERIFY(QFileInfo(QStringLiteral(VIDARNO_BINARY_DIR "/vidarno")).isExecutable());
}

void TstHandoff::init()
{
    QVERIFY(mPlayers.setUp());
}

void TstHandoff::cleanup()
{
    mPlayers.tearDown();
}

QString TstHandoff::positionOf(const QString &window)
{
    // "Window N\n  Position: X,Y (screen: 0)\n  Geometry: WxH"
    const QString text = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
    return text.section(QLatin1Char('\n'), 1, 1).trimmed();
}

// ---------------------------------------------------------------------------

void TstHandoff::raiseReplaceAndThirdStart()
{
    QProcess *a = start({});
    QTRY_VERIFY_WITH_TIMEOUT(shownAfter(pid(a)) >= 0, kShownTimeoutMs);
    qInfo("start-up to the player window on the screen: %lld ms", shownAfter(pid(a)));
    const QString windowA = windowOf(pid(a));
    QVERIFY(!windowA.isEmpty());

    // Without a file: the running player comes to the front; nothing else shows.
    focusElsewhere();
    QProcess *b = start({});
    QVERIFY(endedCleanly(b));
    QCOMPARE(shownAfter(pid(b)), -1);
    QTRY_COMPARE(activeWindowPid(), pid(a));
    QCOMPARE(a->state(), QProcess::Running);

    // Somewhere the settings file has never seen.
    const QString defaultPlace = positionOf(windowA);
    run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), windowA, QStringLiteral("321"), QStringLiteral("123")});
    QTRY_VERIFY(positionOf(windowA) != defaultPlace);
    const QString placeA = positionOf(windowA);

    // With a file (and a second one, ignored): the running player closes,
    // saving its placement, and the new one comes up there playing the file.
    QProcess *c = start({mFilm, mOtherFilm});
    QTRY_VERIFY_WITH_TIMEOUT(shownAfter(pid(c)) >= 0, kShownTimeoutMs);
    QVERIFY(endedCleanly(a));
    QVERIFY(QFile::exists(mPlayers.program() + QStringLiteral(".ini")));
    const QString windowC = windowOf(pid(c));
    QVERIFY(!windowC.isEmpty());
    // Its window comes up where the closed one was: the placement was
    // written before the new player read it.
    QTRY_COMPARE(positionOf(windowC), placeA);
    QTRY_COMPARE(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), windowC}),
                 QFileInfo(mFilm).absolutePath());

    // A third start finds the replacing player.
    focusElsewhere();
    QProcess *d = start({});
    QVERIFY(endedCleanly(d));
    QCOMPARE(shownAfter(pid(d)), -1);
    QTRY_COMPARE(activeWindowPid(), pid(c));

    // And it can be replaced in turn.
    QProcess *e = start({mOtherFilm});
    QTRY_VERIFY_WITH_TIMEOUT(shownAfter(pid(e)) >= 0, kShownTimeoutMs);
    QVERIFY(endedCleanly(c));
    QTRY_COMPARE(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), windowOf(pid(e))}),
                 QFileInfo(mOtherFilm).absolutePath());

    QVERIFY(InstanceChannel::requestClose());
    QVERIFY(endedCleanly(e));
}

void TstHandoff::lockWithoutPlayer_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::newRow("no file") << false;
    QTest::newRow("with a file") << true;
}

// A player still starting, or already closing, holds the lock without a
// window to answer: a start then ends without showing anything.
void TstHandoff::lockWithoutPlayer()
{
    QFETCH(bool, withFile);
    InstanceLock lock;
    QVERIFY(lock.acquire());
    QProcess *p = start(withFile ? QStringList{mFilm} : QStringList());
    QVERIFY(endedCleanly(p));
    QCOMPARE(shownAfter(pid(p)), -1);
}

// A player that crashed leaves its socket behind; it never stands in the way.
void TstHandoff::crashedPlayer()
{
    QProcess *a = start({});
    QTRY_VERIFY_WITH_TIMEOUT(shownAfter(pid(a)) >= 0, kShownTimeoutMs);
    a->kill();
    QVERIFY(ended(a, 10000));
    QVERIFY(QFileInfo::exists(InstanceChannel::socketPath()));

    QProcess *b = start({mFilm});
    QTRY_VERIFY_WITH_TIMEOUT(shownAfter(pid(b)) >= 0, kShownTimeoutMs);
    focusElsewhere();
    QProcess *c = start({});
    QVERIFY(endedCleanly(c));
    QTRY_COMPARE(activeWindowPid(), pid(b));

    QVERIFY(InstanceChannel::requestClose());
    QVERIFY(endedCleanly(b));
}

// A player that does not answer (stopped by a debugger, hung) delays a start
// with a file only a bounded time; the new player then runs beside it.
void TstHandoff::frozenPlayer()
{
    QProcess *a = start({});
    QTRY_VERIFY_WITH_TIMEOUT(shownAfter(pid(a)) >= 0, kShownTimeoutMs);
    QVERIFY(::kill(pid_t(pid(a)), SIGSTOP) == 0);

    QElapsedTimer clock;
    clock.start();
    QProcess *b = start({mFilm});
    QTRY_VERIFY_WITH_TIMEOUT(shownAfter(pid(b)) >= 0, kShownTimeoutMs + 20000);
    qInfo("a start beside a frozen player took %lld ms", clock.elapsed());
    QCOMPARE(a->state(), QProcess::Running);

    // Woken up, the old player handles the close request it was sent,
    // leaving the name to the new one, which takes the lock over.
    QVERIFY(::kill(pid_t(pid(a)), SIGCONT) == 0);
    QVERIFY(endedCleanly(a));
    QCOMPARE(b->state(), QProcess::Running);
    QTRY_VERIFY_WITH_TIMEOUT([] { InstanceLock probe; return !probe.acquire() && probe.existed(); }(), 10000);
    focusElsewhere();
    QProcess *c = start({});
    QVERIFY(endedCleanly(c));
    QCOMPARE(shownAfter(pid(c)), -1);
    QTRY_COMPARE(activeWindowPid(), pid(b));

    QVERIFY(InstanceChannel::requestClose());
    QVERIFY(endedCleanly(b));
}

// Two starts with a file at the same moment: they replace the running player
// one after the other, the first of them asked to close while its windows are
// still being made, and exactly one player is left with its window.
void TstHandoff::twoReplacingStartsAtOnce()
{
    QProcess *a = start({});
    QTRY_VERIFY_WITH_TIMEOUT(shownAfter(pid(a)) >= 0, kShownTimeoutMs);
    QProcess *b = start({mFilm});
    QProcess *c = start({mOtherFilm});
    QVERIFY(endedCleanly(a));
    QTRY_VERIFY_WITH_TIMEOUT(b->state() == QProcess::NotRunning || c->state() == QProcess::NotRunning,
                             2 * kShownTimeoutMs);
    QProcess *left = b->state() == QProcess::NotRunning ? c : b;
    QVERIFY(endedCleanly(left == b ? c : b));
    QTRY_VERIFY_WITH_TIMEOUT(shownAfter(pid(left)) >= 0, kShownTimeoutMs);
    QVERIFY(!windowOf(pid(left)).isEmpty());

    QVERIFY(InstanceChannel::requestClose());
    QVERIFY(endedCleanly(left));
}

int main(int argc, char **argv)
{
    PrivateDisplay display;
    display.startOrShare();
    QApplication app(argc, argv);
    TstHandoff t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_handoff.moc"
