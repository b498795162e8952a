// Vidarno: program entry.
#include "Application.h"
#include "Entry.h"
#include "Globals.h"
#include "InstanceChannel.h"
#include "OKCANCL2.h"
#include "Unit1.h"
#include "Unit2.h"
#include "platform/browser/EdgeBrowser.h"

#include <QFile>
#include <QWindow>

#include <ctime>
#include <unistd.h>

namespace {

// Milliseconds since this process was started, from the kernel's record of
// the start (so loading the libraries counts too).
qint64 msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double started = fields.at(19).toDouble() / double(::sysconf(_SC_CLK_TCK));
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64((double(now.tv_sec) + now.tv_nsec / 1e9 - started) * 1000.0);
}

// VIDARNO_STARTUP_LOG names a file that gets one line "shown <pid> <ms>" when
// the player window first appears on the screen, <ms> counted from the start
// of the process (start-up measurements and the tests of the hand-off), and
// before it "browser <pid> <ms>", the time spent waiting for the about
// window's browser engine.
void appendStartupLog(const QByteArray &what, qint64 ms)
{
    QFile log(qEnvironmentVariable("VIDARNO_STARTUP_LOG"));
    if (!log.fileName().isEmpty() && log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(what + ' ' + QByteArray::number(qint64(::getpid())) + ' ' + QByteArray::number(ms) + '\n');
}

class StartupReport : public QObject
{
public:
    explicit StartupReport(QWidget *player) : QObject(player)
    {
        player->winId();
        player->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            appendStartupLog("shown", msSinceProcessStart());
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // The preview and the floating toolbars place themselves on the screen,
    // which only X11 allows: on a Wayland session run through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    prepareBrowserEnvironment();
    TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("vidarno"));
    app.setQuitOnLastWindowClosed(false);

    return runEntry(app.arguments(), [&app] {
        TFormVidarno player(app.arguments().mid(1));
        if (qEnvironmentVariableIsSet("VIDARNO_STARTUP_LOG"))
            new StartupReport(&player);
        // Closing the player window ends the program, whatever else is open.
        // Connected before we answer under the name: a later start may ask us
        // to close while the other windows are still being made.
        bool closed = false;
        QObject::connect(&player, &TFormVidarno::closeHandled, &app, [&closed] {
            closed = true;
            QCoreApplication::quit();
        }, Qt::QueuedConnection);
        InstanceChannel channel(&player);
        channel.setCloseHandler([&player] { return player.close(); });
        QObject::connect(&channel, &InstanceChannel::raiseRequested, &player, [&player] {
            player.raise();
            player.activateWindow();
        });
        channel.listen();
        TOKRightDlg about;
        OKRightDlg = &about;
        appendStartupLog("browser", about.browserWaitMs());
        TForm2 preview;
        Form2 = &preview;
        // A close request that came in meanwhile ends the program unseen.
        QCoreApplication::processEvents();
        if (!closed) {
            player.show();
            QCoreApplication::processEvents();
            if (!closed)
                app.exec();
        }
        channel.stopListening();
        Form2 = nullptr;
        OKRightDlg = nullptr;
    });
}
