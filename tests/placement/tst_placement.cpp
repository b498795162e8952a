// The player window's placement: read from the settings file beside the
// program before the window is first shown, written at every close request.
// Runs the real window under a window manager; the file is the one the test
// program itself gets (tst_placement.ini beside it).
#include "Application.h"
#include "Fixtures.h"
#include "FrameExtents.h"
#include "InstanceChannel.h"
#include "Unit1.h"
#include "WmRequests.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QSessionManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <climits>
#include <memory>
#include <sys/stat.h>
#include <thread>

using fixtures::captureMessageBoxes;
using fixtures::waitFor;

namespace {

// A missing file yields a marker rather than empty bytes, so a byte comparison fails with readable
// text.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // On failure, QVERIFY returns from this helper only; the calling test goes on, with the
    // failure already recorded.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray placementFile(int left, int top, int width, int height)
{
    // Comparisons are byte for byte, so key order, the section name and the CRLF endings must
    // match what the player writes. For example, (230, 110, 1000, 700) gives "[form]", then
    // top=110, left=230, height=700, width=1000.
    return QStringLiteral("[form]\r\ntop=%1\r\nleft=%2\r\nheight=%3\r\nwidth=%4\r\n")
        .arg(top)
        .arg(left)
        .arg(height)
        .arg(width)
        .toLatin1();
}

QByteArray placementFile(const QRect &outer)
{
    return placementFile(outer.left(), outer.top(), outer.width(), outer.height());
}

// The desktop as the placement check sees it: the monitors' widths summed,
// the tallest monitor's height.
QSize desktopSize()
{
    QSize size(0, 0);
    // For example, screens of 1920x1080 and 1280x1024 give 3200x1080.
    for (QScreen *s : QGuiApplication::screens())
        size = QSize(size.width() + s->geometry().width(), qMax(size.height(), s->geometry().height()));
    return size;
}

QMargins frameOf(const QWidget &w)
{
    const QRect f = w.frameGeometry();
    const QRect g = w.geometry();
    // The margins are the frame's extra on each side. A frame of (100,50,1010,737) around an inner
    // rect of (105,80,1000,702) gives 5, 30, 5, 5. With no frame, all four are zero and isNull()
    // is true.
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

// Notes every change of the window's inner bounds after it was shown: a
// window that comes up where it belongs never changes them on its own.
class JumpWatch : public QObject
{
public:
    // The starting rect is taken at construction, so create the watch before anything can move the
    // window.
    explicit JumpWatch(QWidget *w) : m_window(w), m_shownAt(w->geometry()) { w->installEventFilter(this); }
    QList<QRect> jumps;
    QRect shownAt() const { return m_shownAt; }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Only a Move or Resize that leaves the window away from its starting rect is recorded.
        // One jump can add two entries, one for the move and one for the resize.
        if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && m_window->geometry() != m_shownAt)
            jumps.append(m_window->geometry());
        // Returning false lets the window still receive the event.
        return false;
    }

private:
    QWidget *m_window;
    QRect m_shownAt;
};

} // namespace

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRun();
    void comesBack_data();
    void comesBack();
    void maximisedAndMinimised_data();
    void maximisedAndMinimised();
    void handEditedFileKeepsItsContent();
    void monitorCheck_data();
    void monitorCheck();
    void everyCloseRequestWrites_data();
    void everyCloseRequestWrites();
    void writeFailure_data();
    void writeFailure();

private:
    // Creates the player (reading the settings) and shows it; returns once
    // the window manager has framed it.
    std::unique_ptr<TFormVidarno> showPlayer();
    // Moves and sizes the shown window by its outer bounds, as a user would.
    void placeOuter(TFormVidarno &player, const QRect &outer);
    // Closes the player and checks that the close went through.
    void closePlayer(TFormVidarno &player);
    void removeSettings();

    // Set once in initTestCase and read by the tests that need a frame.
    bool m_wm = false;
    QString m_ini;
    // Must live for the whole run, because XDG_RUNTIME_DIR points into it.
    std::unique_ptr<QTemporaryDir> m_runtime;
};

void TestPlacement::initTestCase()
{
    // A skip in initTestCase skips every test function.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the placement is measured with a real X11 window manager");
    // A session of our own: the player's channel for second starts must not
    // meet a real player of this user.
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    // Owner-only access, the mode the XDG base directory rules require of a runtime folder.
    QVERIFY(::chmod(QFile::encodeName(m_runtime->path()).constData(), 0700) == 0);
    // Set before any player exists, so every player created in this run sees it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));

    m_wm = windowManagerRunning();
    if (!m_wm)
        qWarning("no window manager: the checks that need a window frame are skipped");
    // firstRun checks that the player's own settings path equals this.
    m_ini = QCoreApplication::applicationDirPath() + QStringLiteral("/tst_placement.ini");
    // The settings file is written beside the test binary, so its folder must be writable.
    QVERIFY2(QFileInfo(QCoreApplication::applicationDirPath()).isWritable(), "the test needs its own folder writable");
}

void TestPlacement::init()
{
    // Every row starts without a settings file.
    removeSettings();
}

void TestPlacement::cleanup()
{
    // Every row leaves no settings file behind.
    removeSettings();
}

void TestPlacement::removeSettings()
{
    // writeFailure leaves a folder at the file's path, and QFile::remove cannot delete a folder.
    if (QFileInfo(m_ini).isDir())
        QDir(m_ini).removeRecursively();
    QFile::remove(m_ini);
    QVERIFY(!QFileInfo::exists(m_ini));
}

std::unique_ptr<TFormVidarno> TestPlacement::showPlayer()
{
    // The constructor reads the settings, so the file must be in place before this call.
    auto player = std::make_unique<TFormVidarno>(QStringList());
    // Watching from before show means the starting rect is the one the player chose from the file,
    // before the window manager had any say.
    JumpWatch watch(player.get());
    // The program creates its other windows before it shows this one, and
    // the window manager's messages come in meanwhile.
    QTest::qWait(300);
    player->show();
    // On any failure, the player is destroyed here and null is returned; callers check for that.
    if (!QTest::qWaitForWindowExposed(player.get()))
        return nullptr;
    // With a window manager, showing counts as done only once Qt knows the frame. If that never
    // happens, no player is returned.
    if (m_wm && !waitFor([&] { return !frameOf(*player).isNull(); }))
        return nullptr;
    QTest::qWait(100); // anything the window manager still had to say
    // A recorded jump means the window appeared at one place and then moved or resized, which
    // these tests treat as failing to come up in one go.
    if (!watch.jumps.isEmpty()) {
        qWarning() << "window came up at" << watch.shownAt() << "and then went to" << watch.jumps;
        return nullptr;
    }
    return player;
}

void TestPlacement::placeOuter(TFormVidarno &player, const QRect &outer)
{
    // The inner rect is the outer one minus the current frame. For example, margins of (5,30,5,5)
    // turn (230,110,1000,700) into (235,140,990,665).
    const QRect inner = outer.marginsRemoved(frameOf(player));
    player.setGeometry(inner);
    // Qt takes the new bounds at once; the window manager applies them later.
    QVERIFY2(waitFor([&] { return player.frameGeometry() == outer && (!m_wm || innerBoundsOnServer(&player) == inner); }),
             qPrintable(QStringLiteral("window is at %1,%2 %3x%4")
                            .arg(player.frameGeometry().x())
                            .arg(player.frameGeometry().y())
                            .arg(player.frameGeometry().width())
                            .arg(player.frameGeometry().height())));
}

void TestPlacement::closePlayer(TFormVidarno &player)
{
    // The spy is made before close so the signal is counted. Counting straight after close()
    // requires the signal to come within that call.
    QSignalSpy handled(&player, &TFormVidarno::closeHandled);
    player.close();
    QCOMPARE(handled.count(), 1);
    QVERIFY(!player.isVisible());
}

void TestPlacement::firstRun()
{
    auto player = showPlayer();
    QVERIFY2(player, "the window did not come up in one go");
    QCOMPARE(player->settingsPath(), m_ini);
    // With no file, the window's outer bounds are the default (0, 0, 1000, 700).
    QCOMPARE(player->frameGeometry(), QRect(0, 0, 1000, 700));
    if (m_wm)
        QVERIFY2(!frameOf(*player).isNull(), "the window manager put no frame around the window");
    // Nothing is written until a close request.
    QVERIFY(!QFileInfo::exists(m_ini)); // nothing written while it runs

    closePlayer(*player);
    // The first close writes the default placement.
    QCOMPARE(readBytes(m_ini), placementFile(QRect(0, 0, 1000, 700)));
}

void TestPlacement::comesBack_data()
{
    const QSize desk = desktopSize();
    QTest::addColumn<QRect>("outer");
    QTest::newRow("moved") << QRect(230, 110, 1000, 700);
    QTest::newRow("resized") << QRect(0, 0, 760, 540);
    QTest::newRow("moved and resized") << QRect(345, 127, 1111, 666);
    // The frame's right and bottom edges lie exactly on the desktop's. For a 3200x1080 desktop
    // this is (2300, 480, 900, 600), right edge 3199, which monitorCheck keeps as is.
    QTest::newRow("touching the bottom right edge") << QRect(desk.width() - 900, desk.height() - 600, 900, 600);
}

void TestPlacement::comesBack()
{
    QFETCH(QRect, outer);
    {
        auto player = showPlayer();
        QVERIFY(player);
        placeOuter(*player, outer);
        closePlayer(*player);
    }
    QCOMPARE(readBytes(m_ini), placementFile(outer));

    auto player = showPlayer();
    QVERIFY2(player, "the window did not come up in one go");
    QCOMPARE(player->frameGeometry(), outer);
    closePlayer(*player);
    // A second close rewrites the same bytes.
    QCOMPARE(readBytes(m_ini), placementFile(outer));
}

void TestPlacement::maximisedAndMinimised_data()
{
    QTest::addColumn<bool>("maximise");
    QTest::addColumn<bool>("minimise");
    QTest::newRow("maximised: its maximised bounds") << true << false;
    QTest::newRow("minimised: its bounds as a normal window") << false << true;
    QTest::newRow("minimised from maximised: its maximised bounds") << true << true;
}

// Through the window manager, as the title bar's buttons do it.
void TestPlacement::maximisedAndMinimised()
{
    QFETCH(bool, maximise);
    QFETCH(bool, minimise);
    if (!m_wm)
        QSKIP("needs a window manager");
    const QRect normal(210, 140, 900, 620);
    QRect expected = normal;
    QList<QRect> movedTo; // on a failure: what the window went through
    {
        auto player = showPlayer();
        QVERIFY(player);
        placeOuter(*player, normal);
        // Made after placing, so it records only what maximising and minimising do; it is used
        // only for the warning.
        JumpWatch watch(player.get());
        if (maximise) {
            askWindowManagerToMaximise(player.get());
            // Requires both the state and changed bounds, so the expected rect is read only once
            // the new bounds have arrived.
            QVERIFY(waitFor([&] { return player->isMaximized() && player->frameGeometry() != normal; }));
            QTest::qWait(200);
            // The maximised window's outer bounds, as the window manager chose them, are what the
            // file must hold.
            expected = player->frameGeometry();
            QVERIFY(expected.width() > normal.width() && expected.height() > normal.height());
        }
        if (minimise) {
            askWindowManagerToMinimise(player.get());
            QVERIFY(waitFor([&] { return player->isMinimized(); }));
            QTest::qWait(300);
        }
        // Copied out before the player and its watch go away with the scope.
        movedTo = watch.jumps;
        closePlayer(*player);
    }
    // The warning comes before the comparison because a failing QCOMPARE returns at once.
    if (readBytes(m_ini) != placementFile(expected))
        qWarning() << "after it was placed, the window went to" << movedTo;
    QCOMPARE(readBytes(m_ini), placementFile(expected));

    // The next start brings it back as a normal window of that size; a
    // maximised window's frame may stick out above or left of the desktop.
    QRect next = expected;
    // Only negative corners are pulled in. For example, a maximised frame at (-4,-4) comes back at
    // (0,0) with the same size.
    next.moveTo(qMax(0, expected.left()), qMax(0, expected.top()));
    auto player = showPlayer();
    QVERIFY(player);
    QVERIFY(!player->isMaximized());
    QCOMPARE(player->frameGeometry(), next);
    closePlayer(*player);
}

void TestPlacement::handEditedFileKeepsItsContent()
{
    // Mixed-case section and keys, spaces around "=", comment lines, a height in hex, an unknown
    // key and other sections. The window must come up with the height read as 500.
    const QByteArray before = "; placement of the player, edited by hand\r\n"
                              "[Other]\r\n"
                              "key=value\r\n"
                              "\r\n"
                              "[FORM]\r\n"
                              "Width=900\r\n"
                              "; where it was\r\n"
                              "TOP=40\r\n"
                              "Left = 30\r\n"
                              "height=0x1F4\r\n"
                              "colour=blue\r\n"
                              "\r\n"
                              "[Last]\r\n"
                              "y=2\r\n";
    writeBytes(m_ini, before);
    auto player = showPlayer();
    QVERIFY2(player, "the window did not come up in one go");
    QCOMPARE(player->frameGeometry(), QRect(30, 40, 900, 500));

    placeOuter(*player, QRect(60, 70, 820, 540));
    closePlayer(*player);
    // Only the four values are rewritten in place, with the hex height now in decimal. Key
    // spelling, spacing, comments, the unknown key, the other sections and the line order all stay
    // as they were.
    QCOMPARE(readBytes(m_ini), QByteArray("; placement of the player, edited by hand\r\n"
                                          "[Other]\r\n"
                                          "key=value\r\n"
                                          "\r\n"
                                          "[FORM]\r\n"
                                          "Width=820\r\n"
                                          "; where it was\r\n"
                                          "TOP=70\r\n"
                                          "Left = 60\r\n"
                                          "height=540\r\n"
                                          "colour=blue\r\n"
                                          "\r\n"
                                          "[Last]\r\n"
                                          "y=2\r\n"));
}

void TestPlacement::monitorCheck_data()
{
    const QSize desk = desktopSize();
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QPoint>("expected");
    // One pixel too far right: with desk width 3200, left 2201 puts the right edge at 3200. Left
    // goes to 0 and top is kept.
    QTest::newRow("sticking out on the right") << desk.width() - 999 << 120 << 1000 << 700 << QPoint(0, 120);
    QTest::newRow("right edge on the desktop's") << desk.width() - 1000 << 120 << 1000 << 700
                                                 << QPoint(desk.width() - 1000, 120);
    // One pixel too low: top goes to 0 and left is kept.
    QTest::newRow("sticking out below") << 150 << desk.height() - 699 << 1000 << 700 << QPoint(150, 0);
    QTest::newRow("left of and above the desktop") << -8 << -8 << 1000 << 700 << QPoint(0, 0);
    // The extremes of int, where left plus width lies beyond int's range; both corners go to 0.
    QTest::newRow("as far off as a file can say") << int(INT_MAX) << int(INT_MIN) << 1000 << 700 << QPoint(0, 0);
}

void TestPlacement::monitorCheck()
{
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QPoint, expected);
    writeBytes(m_ini, placementFile(left, top, width, height));
    // The expected window has the file's size at the expected corner.
    const QRect placed(expected, QSize(width, height));
    auto player = showPlayer();
    QVERIFY2(player, "the window did not come up in one go");
    QCOMPARE(player->frameGeometry(), placed);
    closePlayer(*player);
    // Close writes the corrected position, not the one the file held.
    QCOMPARE(readBytes(m_ini), placementFile(placed));
}

void TestPlacement::everyCloseRequestWrites_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "button";
    QTest::newRow("quit in the context menu") << "pmSyuryo";
    QTest::newRow("a second start with a file") << "second start";
    QTest::newRow("the session logs out") << "logout";
}

void TestPlacement::everyCloseRequestWrites()
{
    QFETCH(QString, how);
    // Only this row needs a frame; the other close requests come from the program or the session.
    if (how == "button" && !m_wm)
        QSKIP("the close button belongs to the window manager");
    const QRect outer(123, 77, 980, 640);
    auto player = showPlayer();
    QVERIFY(player);
    placeOuter(*player, outer);
    // The close may come later than the request, so the spy is read after a wait.
    QSignalSpy handled(player.get(), &TFormVidarno::closeHandled);

    if (how == "button") {
        askWindowManagerToClose(player.get());
    } else if (how == "pmSyuryo") {
        player->pmSyuryo->trigger();
    } else if (how == "second start") {
        // The running player's side of the hand-over, as the program sets it up.
        InstanceChannel channel;
        // The close request from a second start ends in the player's own close.
        channel.setCloseHandler([&] { return player->close(); });
        QVERIFY(channel.listen());
        std::atomic<int> answer{-1};
        // requestClose blocks, so it runs on another thread while this one keeps processing events
        // in waitFor. answer stays -1 until that thread finishes. The wait is longer than the
        // request's 10000 so the thread answers first.
        std::thread secondStart([&] { answer = InstanceChannel::requestClose(10000) ? 1 : 0; });
        const bool answered = waitFor([&] { return answer >= 0; }, 15000);
        // Joined before its referenced locals go away; a still-joinable std::thread at destruction
        // calls std::terminate.
        secondStart.join();
        QVERIFY(answered);
        QCOMPARE(int(answer), 1);
    } else if (how == "logout") {
        // What the session manager's question turns into.
        auto *session = qApp->findChild<QSessionManager *>();
        QVERIFY(session);
        emit qApp->commitDataRequest(*session);
    }
    QVERIFY(waitFor([&] { return handled.count() > 0; }));
    QCOMPARE(handled.count(), 1);
    QVERIFY(!player->isVisible());
    QCOMPARE(readBytes(m_ini), placementFile(outer));
}

void TestPlacement::writeFailure_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("messages");
    QTest::newRow("close") << "close" << 1;
    QTest::newRow("logout, may show a message") << "logout" << 1;
    QTest::newRow("logout, must not show one") << "logout quietly" << 0;
}

void TestPlacement::writeFailure()
{
    QFETCH(QString, how);
    QFETCH(int, messages);
    // A folder where the file should be: read as no file, and no file can
    // replace it (running as root, permissions would not stop the write).
    QVERIFY(QDir().mkpath(m_ini + QStringLiteral("/keep")));
    auto player = showPlayer();
    QVERIFY(player);
    // The folder at the path reads as no file, so the window takes the default placement.
    QCOMPARE(player->frameGeometry(), QRect(0, 0, 1000, 700));
    QSignalSpy handled(player.get(), &TFormVidarno::closeHandled);

    // On the logout rows, the lambda's result says whether a message may be shown: true for
    // "logout" and false for "logout quietly", which expects no box.
    const QStringList shown = captureMessageBoxes([&] {
        if (how == "close")
            player->close();
        else
            player->queryEndSession([&] { return how == "logout"; });
    });
    QStringList expected;
    for (int i = 0; i < messages; ++i)
        expected << QStringLiteral("Vidarno\n%1 に書き込めません").arg(m_ini);
    QCOMPARE(shown, expected);
    // Even when the write fails, the close is handled exactly once and the window is hidden.
    QCOMPARE(handled.count(), 1);
    QVERIFY(!player->isVisible());
    // The folder and its content survive the failed write.
    QVERIFY(QFileInfo(m_ini + QStringLiteral("/keep")).isDir());
}

int main(int argc, char **argv)
{
    // The same application type as the program, so the player runs with the same application
    // object.
    TApplication app(argc, argv);
    TestPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"
