#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// How a new start reaches the running player: a local socket "TFormVidarno"
// in the user's private folder (see InstanceLock::privateFolder), served by
// the player window while it exists.
//
// Requests are single lines: "raise\n" is answered "raised\n" after
// raiseRequested() has been handled; "close\n" runs the close handler and is
// answered "closed\n" when the window really closed (it may refuse, for
// instance when its placement cannot be saved: "refused\n"). Connections from
// another user are dropped unread.
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Runs the window's close handling synchronously; returns whether the
    // window closed. Without a handler every close request is refused.
    void setCloseHandler(std::function<bool()> handler);

    // Starts serving. A socket file left by a crashed player is replaced;
    // false when another player answers on it or the socket cannot be set up.
    bool listen();
    bool isListening() const;
    // Gives the name up, so a start that replaces this player can take it.
    void stopListening();

    static QString socketPath(); // empty when no private folder is usable

    // The client side, used by a start that finds the lock taken. Each call
    // returns within its timeout whatever the running player does.
    static bool findRunning(int timeoutMs = 2000);
    static bool requestRaise(int timeoutMs = 5000);
    // True once the player answered that it closed, or went away before
    // answering; false when it refused, did not answer in time or is not there.
    static bool requestClose(int timeoutMs = 10000);

    // Whether the process at the other end of a connected local socket runs
    // as our own user.
    static bool peerIsSameUser(qintptr socketDescriptor);

signals:
    void raiseRequested();

private:
    void acceptConnections();
    void serve(QLocalSocket *socket);
    void handleRequest(QLocalSocket *socket, const QByteArray &request);

    QLocalServer *m_server = nullptr;
    std::function<bool()> m_closeHandler;
};
