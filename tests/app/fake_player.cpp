// A stand-in for the player: the real start-up and hand-off around a tiny
// window, so the tests can drive several processes against each other.
//
// Environment:
//   FAKE_PLAYER_LOG        file every process appends its events to, one line
//                          each: "<event> <pid> [details]"
//   FAKE_PLAYER_PLACEMENT  file the window "saves its placement" to on close
//                          and reads back when it is created
//   FAKE_PLAYER_CLOSE      "refuse": the window refuses to close;
//                          "hang": the close handling never finishes
//   FAKE_PLAYER_CLOSE_DELAY_MS  a slow close handling
//   FAKE_PLAYER_EXIT_DELAY_MS   a slow teardown after the window has closed

#include "Entry.h"
#include "InstanceChannel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QThread>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

namespace {

void logEvent(const QByteArray &event, const QByteArray &details = {})
{
    QByteArray line = event + ' ' + QByteArray::number(qint64(::getpid()));
    if (!details.isEmpty())
        line += ' ' + details;
    line += '\n';
    const int fd = ::open(qgetenv("FAKE_PLAYER_LOG").constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line, so lines of concurrent processes never interleave.
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        qWarning("short log write");
    ::close(fd);
}

class FakePlayerWindow : public QWidget
{
public:
    explicit FakePlayerWindow(const QString &file)
    {
        QFile placement(qEnvironmentVariable("FAKE_PLAYER_PLACEMENT"));
        QByteArray saved = "none";
        if (!placement.fileName().isEmpty() && placement.open(QIODevice::ReadOnly))
            saved = placement.readAll().trimmed();

        auto *channel = new InstanceChannel(this);
        channel->setCloseHandler([this] { return close(); });
        connect(channel, &InstanceChannel::raiseRequested, this, [this] {
            logEvent("raised");
            raise();
            activateWindow();
        });
        const bool listening = channel->listen();
        logEvent("window", (file.isEmpty() ? QByteArray("-") : file.toUtf8()) + ' ' + saved + ' '
                               + (listening ? "listening" : "silent"));
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        const QByteArray mode = qgetenv("FAKE_PLAYER_CLOSE");
        if (mode == "refuse") {
            logEvent("refused");
            event->ignore();
            return;
        }
        if (mode == "hang") {
            logEvent("hanging");
            QThread::sleep(600);
        }
        QThread::msleep(qEnvironmentVariableIntValue("FAKE_PLAYER_CLOSE_DELAY_MS"));
        QFile placement(qEnvironmentVariable("FAKE_PLAYER_PLACEMENT"));
        if (!placement.fileName().isEmpty() && placement.open(QIODevice::WriteOnly | QIODevice::Truncate))
            placement.write(QByteArray::number(qint64(::getpid())) + '\n');
        placement.close();
        logEvent("placement");
        event->accept();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int code = runEntry(app.arguments(), [&app] {
        FakePlayerWindow window(app.arguments().value(1));
        window.show();
        app.exec();
        QThread::msleep(qEnvironmentVariableIntValue("FAKE_PLAYER_EXIT_DELAY_MS"));
    });
    logEvent("end");
    return code;
}
