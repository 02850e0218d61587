#include "platform/instance_lock.h"

#include "platform/own_files.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {
bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}

InstanceLock::~InstanceLock()
{
    if (m_fd < 0)
        return;
    // Removed while still held, and only if it is still our file: a copy
    // that opened it meanwhile sees it gone once it gets the lock, and
    // tries again on a new one.
    const QByteArray name = QFile::encodeName(m_path);
    struct stat held, named;
    if (::fstat(m_fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && sameFile(held, named))
        ::unlink(name.constData());
    ::close(m_fd);
}

InstanceLock::State InstanceLock::lock(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // A few rounds: a copy that is quitting may remove the file between our
    // open and our lock.
    for (int round = 0; round < 8; ++round) {
        // Close-on-exec: a child (the ftp client's shell) must not keep the
        // lock alive after the program has gone.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP && own_files::removeLink(path))
                continue;
            m_reason = own_files::reason(error);
            return State::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return State::HeldByAnother;
            m_reason = own_files::reason(error);
            return State::Failed;
        }
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && sameFile(held, named)) {
            m_fd = fd;
            m_path = path;
            return State::Locked;
        }
        ::close(fd);
    }
    m_reason = own_files::reason(EAGAIN);
    return State::Failed;
}

}
