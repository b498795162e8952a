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
// Each player listens on a socket of its own ("TFormVidarno.<pid>") and links
// it in under the shared name, taking the name over from a player that still
// runs (one that refused to close or hangs runs on beside its replacement,
// and later starts must find the replacement). A player gives the name up
// only while it is still its own.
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

    // Starts serving and takes the name, also from a player that still
    // answers on it. Sockets left by crashed players are removed. False when
    // the socket cannot be set up.
    bool listen();
    bool isListening() const;
    // Gives the name up, so a start that replaces this player can take it.
    void stopListening();

    static QString socketPath(); // empty when no private folder is usable

    // The client side, used by a start that finds the lock taken. Each call
    // returns within its timeout whatever the running player does.
    static bool findRunning(int timeoutMs = 2000);
    static bool requestRaise(int timeoutMs = 5000);
    // Closed: the player answered that it closed (its placement is saved).
    // Gone: it was already closing for another start, or went away before
    // answering. Refused: it refused, or did not answer in time.
    enum class CloseReply { Closed, Gone, Refused };
    static CloseReply askToClose(int timeoutMs = 10000);
    static bool requestClose(int timeoutMs = 10000); // answered Closed

    // Whether the process at the other end of a connected local socket runs
    // as our own user.
    static bool peerIsSameUser(qintptr socketDescriptor);

signals:
    void raiseRequested();

private:
    void acceptConnections();
    void serve(QLocalSocket *socket);
    void handleRequest(QLocalSocket *socket, const QByteArray &request);

    bool ownsName() const;

    QLocalServer *m_server = nullptr;
    QString m_ownPath;
    QString m_namePath; // set while the name is, or was last, ours
    quint64 m_inode = 0;
    bool m_closed = false; // the window closed on a request
    std::function<bool()> m_closeHandler;
};
