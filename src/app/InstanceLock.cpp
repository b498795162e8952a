/*
 * Implements the per-user player lock and the start gate as flock locks on files in a private
 * folder. privateFolder picks $XDG_RUNTIME_DIR, or else creates a per-uid folder under the tmp
 * root. lockPath joins the lock name to that folder. acquire and StartGate::enter both open their
 * file with O_NOFOLLOW and check it is a regular file of ours. They then poll a non-blocking flock
 * every 20 ms until it succeeds or the wait runs out. The gate keeps its descriptor in a
 * file-scope variable, so a process holds at most one gate.
 */
#include "InstanceLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kLockName[] = "MyUniqueAppMutex_Vidarno";
const char kGateSuffix[] = ".start";
// Descriptor of the held gate file, or -1 while the gate is not held; enter and leave test it, so
// repeated calls do nothing.
int gateFd = -1;

// A directory that only we can enter: not a symlink, ours, no group or other bits.
bool isPrivateDir(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // lstat, not stat, so a symlink to a private directory fails S_ISDIR. Mode 0700 passes; 0750
    // fails because 0750 & 077 is 050.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock()
{
    release();
}

QString InstanceLock::privateFolder()
{
    return privateFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/tmp"));
}

QString InstanceLock::privateFolder(const QString &runtimeDir, const QString &tmpRoot)
{
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir)) {
        const QString dir = QDir::cleanPath(runtimeDir);
        if (isPrivateDir(dir))
            return dir;
    }
    // /tmp is shared: someone else may have put something under our name
    // first, so whatever is there must turn out to be our own private folder.
    const QString dir = QDir::cleanPath(tmpRoot) + QStringLiteral("/vidarno-") + QString::number(::geteuid());
    // EEXIST is accepted because the folder may be left from an earlier run; isPrivateDir then
    // decides whether what is there is usable.
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateDir(dir) ? dir : QString();
}

QString InstanceLock::lockPath()
{
    const QString dir = privateFolder();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + QLatin1String(kLockName);
}

bool InstanceLock::acquire(int waitMs)
{
    if (m_held)
        return true;
    // Reset before each try, so a failure to open the file reports existed() as false.
    m_existed = false;
    // The descriptor is kept across failed tries, so later tries and the retry timer reuse the
    // same open file.
    if (m_fd < 0) {
        const QString path = lockPath();
        if (path.isEmpty())
            return false;
        // CLOEXEC: a helper program started by the player must not keep the lock alive.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0)
            return false;
        struct stat st;
        // O_CREAT may open a file that already exists; only a regular file owned by our user is
        // used.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
    }

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Non-blocking, so the wait is bounded by waitMs; with waitMs 0 exactly one try is made
        // before returning false.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return false; // no locking here: run unprotected
        m_existed = true;
        if (clock.elapsed() >= waitMs)
            return false;
        QThread::msleep(20);
    }
}

void InstanceLock::acquireWhenFree(int intervalMs)
{
    // Nothing to wait for when the lock is already held, no file is open, or the last failure was
    // not caused by another holder.
    if (m_held || m_fd < 0 || !m_existed)
        return;
    m_retry = std::make_unique<QTimer>();
    QObject::connect(m_retry.get(), &QTimer::timeout, m_retry.get(), [this] {
        // acquire() with no wait makes one try and clears m_existed first, so a failure of any
        // other kind stops the timer too.
        if (acquire() || !m_existed)
            m_retry->stop();
    });
    m_retry->start(intervalMs);
}

// Safe to call repeatedly: the destructor calls it again after an explicit release; a later
// acquire reopens the file.
void InstanceLock::release()
{
    if (m_retry)
        m_retry->stop();
    if (m_fd >= 0) {
        if (m_held)
            ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    m_fd = -1;
    m_held = false;
}

void StartGate::enter(int waitMs)
{
    if (gateFd >= 0)
        return;
    const QString path = InstanceLock::lockPath();
    if (path.isEmpty())
        return;
    // A separate file beside the lock file, so holding the gate never blocks the player lock.
    const int fd = ::open(QFile::encodeName(path + QLatin1String(kGateSuffix)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            gateFd = fd;
            return;
        }
        // Interrupted or blocked tries are retried every 20 ms until waitMs; any other error
        // closes the file, and the start goes on without the gate.
        if ((errno != EINTR && errno != EWOULDBLOCK) || clock.elapsed() >= waitMs) {
            ::close(fd);
            return;
        }
        QThread::msleep(20);
    }
}

void StartGate::leave()
{
    if (gateFd < 0)
        return;
    ::flock(gateFd, LOCK_UN);
    ::close(gateFd);
    gateFd = -1;
}
