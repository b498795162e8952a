#include "Entry.h"

#include "InstanceChannel.h"
#include "InstanceLock.h"

namespace {

// A player that never answers a close request must not keep us from starting.
const int kCloseWaitMs = 10000;
// Time the closed player gets to exit and hand the lock on.
const int kLockHandOverMs = 5000;

} // namespace

int runEntry(const QStringList &arguments, const std::function<void()> &runPlayer)
{
    InstanceLock lock;
    if (!lock.acquire() && lock.existed()) {
        if (!InstanceChannel::findRunning())
            return 0;
        if (arguments.size() < 2) {
            InstanceChannel::requestRaise();
            return 0;
        }
        const bool closed = InstanceChannel::requestClose(kCloseWaitMs);
        // Without the lock a third start would not find us. When the old
        // player stays (it refused, or hangs), we run beside it without it.
        lock.acquire(closed ? kLockHandOverMs : 0);
    }
    // The lock may also be missing because no private folder is usable:
    // then this run simply has no single-instance protection.
    runPlayer();
    return 0;
}
