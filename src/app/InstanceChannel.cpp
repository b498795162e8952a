#include "InstanceChannel.h"

#include "InstanceLock.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QVariant>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kSocketName[] = "TFormVidarno";
const int kMaxRequestLength = 64;
const int kReplyFlushMs = 2000;

enum class Answer { Line, PeerGone, NoAnswer };

// Sends one request and waits for the one-line answer, all within timeoutMs.
Answer exchange(const QByteArray &request, int timeoutMs, QByteArray *line)
{
    const QString path = InstanceChannel::socketPath();
    if (path.isEmpty())
        return Answer::NoAnswer;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return Answer::NoAnswer;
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

InstanceChannel::~InstanceChannel() = default;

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
    if (isListening())
        return true;
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    // QLocalServer with access options binds aside and renames over the name,
    // so it would silently take the name from a live player: ask first.
    if (findRunning())
        return false;
    QLocalServer::removeServer(path); // left by a player that crashed

    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    if (m_server->listen(path))
        return true;
    if (m_server->serverError() == QAbstractSocket::AddressInUseError && !findRunning()) {
        QLocalServer::removeServer(path);
        if (m_server->listen(path))
            return true;
    }
    delete m_server;
    m_server = nullptr;
    return false;
}

void InstanceChannel::stopListening()
{
    if (m_server)
        m_server->close();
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
        const std::function<bool()> handler = m_closeHandler; // the window may delete us
        const bool closed = handler && handler();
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

bool InstanceChannel::requestClose(int timeoutMs)
{
    QByteArray line;
    switch (exchange("close\n", timeoutMs, &line)) {
    case Answer::Line:
        return line == "closed";
    case Answer::PeerGone:
        return true;
    case Answer::NoAnswer:
        break;
    }
    return false;
}
