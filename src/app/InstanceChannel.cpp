#include "InstanceChannel.h"

#include "InstanceLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kSocketName[] = "TFormVidarno";
const int kMaxRequestLength = 64;
const int kReplyFlushMs = 2000;

enum class Answer { Line, PeerGone, NotThere, NoAnswer };

// Changes to the shared name are made by one process at a time, so a player
// giving the name up never removes the one a replacement has just put there.
class NameGuard
{
public:
    explicit NameGuard(const QString &folder)
    {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kSocketName) + QLatin1String(".lock"));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~NameGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd); // unlocks
    }
    NameGuard(const NameGuard &) = delete;
    NameGuard &operator=(const NameGuard &) = delete;

private:
    int m_fd = -1;
};

// Whether a process listens on the socket file: a refused connection means
// its player is gone. Does not wait, also not for a player that hangs.
bool answers(const QByteArray &path)
{
    sockaddr_un addr{};
    if (path.size() >= int(sizeof addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool alive = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 || errno == EAGAIN
                       || errno == EINPROGRESS;
    ::close(fd);
    return alive;
}

// Sockets of players that crashed, and links half made when one crashed
// while taking the name. Called under the NameGuard.
void removeDeadSockets(const QString &folder)
{
    static const QRegularExpression own(QStringLiteral("^%1\\.\\d+(\\.link)?$").arg(QLatin1String(kSocketName)));
    const QStringList entries = QDir(folder).entryList(QDir::System | QDir::Files | QDir::Hidden);
    for (const QString &entry : entries) {
        const QRegularExpressionMatch m = own.match(entry);
        if (!m.hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + entry);
        if (!m.captured(1).isEmpty() || !answers(path))
            ::unlink(path.constData());
    }
}

// Sends one request and waits for the one-line answer, all within timeoutMs.
Answer exchange(const QByteArray &request, int timeoutMs, QByteArray *line)
{
    const QString path = InstanceChannel::socketPath();
    if (path.isEmpty())
        return Answer::NoAnswer;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        const QLocalSocket::LocalSocketError error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? Answer::NotThere
                   : Answer::NoAnswer;
    }
    socket.write(request);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return socket.state() == QLocalSocket::ConnectedState ? Answer::NoAnswer : Answer::PeerGone;
    }
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState)
            return Answer::PeerGone;
        if (deadline.hasExpired())
            return Answer::NoAnswer;
        if (!socket.waitForReadyRead(int(deadline.remainingTime())) && socket.state() != QLocalSocket::ConnectedState)
            return Answer::PeerGone;
    }
    *line = socket.readLine(kMaxRequestLength).trimmed();
    return Answer::Line;
}

void reply(QLocalSocket *socket, const char *text)
{
    socket->write(text);
    socket->flush();
    // The player may be about to leave its event loop: the answer has to be on
    // its way before that.
    if (socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(kReplyFlushMs);
}

} // namespace

InstanceChannel::InstanceChannel(QObject *parent)
    : QObject(parent)
{
}

InstanceChannel::~InstanceChannel()
{
    stopListening();
}

void InstanceChannel::setCloseHandler(std::function<bool()> handler)
{
    m_closeHandler = std::move(handler);
}

QString InstanceChannel::socketPath()
{
    const QString dir = InstanceLock::privateFolder();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + QLatin1String(kSocketName);
}

bool InstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

bool InstanceChannel::listen()
{
    // Once we answer under the name (or cannot), the next start may decide.
    struct LeaveGate {
        ~LeaveGate() { StartGate::leave(); }
    } const leaveGate;
    if (isListening())
        return true;
    const QString name = socketPath();
    if (name.isEmpty())
        return false;
    const QString folder = QFileInfo(name).path();
    const NameGuard guard(folder);
    removeDeadSockets(folder);

    m_ownPath = name + QLatin1Char('.') + QString::number(::getpid());
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    const QByteArray own = QFile::encodeName(m_ownPath);
    const QByteArray link = own + ".link";
    struct stat st;
    // The name is a second link to our socket, put in place in one step: a
    // start looking for the player meanwhile finds the old one or us.
    if (m_server->listen(m_ownPath) && ::lstat(own.constData(), &st) == 0 && S_ISSOCK(st.st_mode)
        && ::link(own.constData(), link.constData()) == 0) {
        if (::rename(link.constData(), QFile::encodeName(name).constData()) == 0) {
            m_namePath = name;
            m_inode = quint64(st.st_ino);
            return true;
        }
        ::unlink(link.constData());
    }
    delete m_server; // removes our own socket
    m_server = nullptr;
    return false;
}

bool InstanceChannel::ownsName() const
{
    struct stat st;
    return !m_namePath.isEmpty() && ::lstat(QFile::encodeName(m_namePath).constData(), &st) == 0
           && quint64(st.st_ino) == m_inode;
}

void InstanceChannel::stopListening()
{
    if (!isListening())
        return;
    if (!m_namePath.isEmpty()) {
        const NameGuard guard(QFileInfo(m_namePath).path());
        if (ownsName())
            ::unlink(QFile::encodeName(m_namePath).constData());
    }
    m_namePath.clear();
    m_server->close(); // removes our own socket
}

bool InstanceChannel::peerIsSameUser(qintptr socketDescriptor)
{
    struct ucred cred;
    socklen_t length = sizeof cred;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        serve(socket);
    }
}

void InstanceChannel::serve(QLocalSocket *socket)
{
    // A request still being handled (the close handling may run a nested
    // event loop) is answered first; whatever follows waits for it.
    if (socket->property("busy").toBool())
        return;
    QPointer<QLocalSocket> guard(socket);
    while (guard && socket->canReadLine()) {
        const QByteArray request = socket->readLine(kMaxRequestLength + 1);
        if (!request.endsWith('\n')) {
            socket->abort();
            return;
        }
        socket->setProperty("busy", true);
        handleRequest(socket, request.trimmed());
        if (guard)
            socket->setProperty("busy", false);
    }
    if (guard && socket->bytesAvailable() > kMaxRequestLength)
        socket->abort();
}

void InstanceChannel::handleRequest(QLocalSocket *socket, const QByteArray &request)
{
    QPointer<InstanceChannel> self(this);
    QPointer<QLocalSocket> guard(socket);
    if (request == "raise") {
        emit raiseRequested();
        if (guard)
            reply(socket, "raised\n");
    } else if (request == "close") {
        // Several starts may ask at once: one replaces this player, the
        // others learn that it is going anyway.
        if (m_closed) {
            reply(socket, "closing\n");
            return;
        }
        const std::function<bool()> handler = m_closeHandler; // the window may delete us
        const bool closed = handler && handler();
        if (closed && self)
            m_closed = true;
        // Once closed, the name belongs to whoever replaces this player.
        if (closed && self)
            stopListening();
        if (guard)
            reply(socket, closed ? "closed\n" : "refused\n");
    } else {
        socket->abort();
    }
}

bool InstanceChannel::findRunning(int timeoutMs)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool answered = socket.waitForConnected(timeoutMs);
    socket.abort();
    return answered;
}

bool InstanceChannel::requestRaise(int timeoutMs)
{
    QByteArray line;
    return exchange("raise\n", timeoutMs, &line) == Answer::Line && line == "raised";
}

InstanceChannel::CloseReply InstanceChannel::askToClose(int timeoutMs)
{
    QByteArray line;
    switch (exchange("close\n", timeoutMs, &line)) {
    case Answer::Line:
        return line == "closed" ? CloseReply::Closed : line == "closing" ? CloseReply::Gone : CloseReply::Refused;
    case Answer::PeerGone:
    case Answer::NotThere:
        return CloseReply::Gone;
    case Answer::NoAnswer:
        break;
    }
    return CloseReply::Refused;
}

bool InstanceChannel::requestClose(int timeoutMs)
{
    return askToClose(timeoutMs) == CloseReply::Closed;
}
