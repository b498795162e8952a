#include "Entry.h"

#include "InstanceChannel.h"
#include "InstanceLock.h"

namespace {

// A player that never answers a close request must not keep us from starting.
const int kCloseWaitMs = 10000;
// Time the closed player gets to exit and hand the lock on.
const int kLockHandOverMs = 5000;
// Starts queue behind one another; each one ahead takes at most the close
// wait, the hand-over and its window's creation.
const int kStartGateMs = 60000;

struct LeaveGate {
    ~LeaveGate() { StartGate::leave(); }
};

} // namespace

int runEntry(const QStringList &arguments, const std::function<void()> &runPlayer)
{
    StartGate::enter(kStartGateMs);
    const LeaveGate leaveGate; // the player's window leaves it as soon as it answers
    InstanceLock lock;
    const bool held = lock.acquire();
    // Holding the lock while a player answers: that player replaced one that
    // stayed and has not taken the lock over yet. It counts as running.
    if (held ? InstanceChannel::findRunning() : lock.existed()) {
        if (!InstanceChannel::findRunning())
            return 0;
        if (arguments.size() < 2) {
            InstanceChannel::requestRaise();
            return 0;
        }
        const InstanceChannel::CloseReply reply = InstanceChannel::askToClose(kCloseWaitMs);
        // Another start got there first and replaces it: like a player
        // found closing, we end.
        if (reply == InstanceChannel::CloseReply::Gone)
            return 0;
        // When the old player stays (it refused, or hangs) or is slow to exit,
        // we run beside it and take the lock once it is free: a later start
        // must find us. Our window takes the name over when it listens.
        if (!lock.acquire(reply == InstanceChannel::CloseReply::Closed ? kLockHandOverMs : 0))
            lock.acquireWhenFree();
    }
    // The lock may also be missing because no private folder is usable:
    // then this run simply has no single-instance protection.
    runPlayer();
    return 0;
}
