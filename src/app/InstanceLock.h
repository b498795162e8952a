#pragma once

#include <QString>

#include <memory>

class QTimer;

// The per-user lock "MyUniqueAppMutex_Vidarno" that tells a start whether a
// player is already running.
//
// It stands in for a named mutex that is only ever tested for existence:
// acquire() returning false with existed() true is the "it already exists"
// answer. The lock is a flock on a file in a private per-user folder, so it
// goes away with the process holding it, also when that process crashes.
//
// A mutex object lives on as long as any process has a handle to it: after a
// start with a file has replaced the running player, a third start still
// finds it. A flock has a single holder, so the replacing start takes the lock
// over once the player it closed has exited (acquire with a wait); when that
// player stays (it refused to close, or hangs) or is slow to go, the
// replacement runs without it and takes it as soon as it is free
// (acquireWhenFree).
class InstanceLock
{
public:
    InstanceLock();
    ~InstanceLock(); // releases the lock

    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Tries to take the lock; while another process holds it, tries again for
    // up to waitMs. Returns whether this process holds the lock now.
    bool acquire(int waitMs = 0);
    // Keeps trying from the event loop until the lock is ours. Only after an
    // acquire() that found the lock held by another process.
    void acquireWhenFree(int intervalMs = 200);
    void release();
    bool isHeld() const { return m_held; }
    // True when the last acquire() failed because another process holds the
    // lock; false when it failed because no lock file could be used at all.
    bool existed() const { return m_existed; }

    static QString lockPath(); // empty when no private folder is usable

    // The folder for the lock and the running player's socket:
    // $XDG_RUNTIME_DIR when it is a directory of ours that nobody else can
    // enter, else <tmpRoot>/vidarno-<uid>, created private. Empty when neither
    // is safe (a symlink, another owner, open permissions).
    static QString privateFolder();
    static QString privateFolder(const QString &runtimeDir, const QString &tmpRoot);

private:
    std::unique_ptr<QTimer> m_retry;
    int m_fd = -1;
    bool m_held = false;
    bool m_existed = false;
};

// Starts decide one at a time: from the look for a running player until the
// new player's window answers under the shared name, or the start ends.
// Without it, a start could take the lock in the moment between a closed
// player's exit and its replacement taking the lock over, and run beside the
// replacement. Every step a start takes while holding it is bounded, so the
// wait for it is too; after waitMs a start goes on without it.
namespace StartGate {
void enter(int waitMs);
void leave(); // idempotent; also left when the process ends
} // namespace StartGate
