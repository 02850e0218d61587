/*
 * Wraps POSIX calls so that each change reaches only an entry that is itself, not a link's target,
 * and that belongs to the effective user: lstat, O_NOFOLLOW and AT_SYMLINK_NOFOLLOW look at an
 * entry without following it. Failures come back as the system's text, success as the empty text.
 */
#include "platform/own_files.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::own_files {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool removeLink(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // Any lstat failure, nothing at path included, counts as no link standing there.
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    return ::unlink(name.constData()) == 0;
}

void tighten(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid())
        return;
    // 07777 keeps the set-id and sticky bits; 0644 becomes 0600, while 0700 needs no chmod.
    const mode_t mode = st.st_mode & 07777;
    if ((mode & 077) != 0)
        ::chmod(name.constData(), mode & ~mode_t(077));
}

QString makePrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (!removeLink(path))
        return reason(errno);
    // An existing entry is not an error here; the checks below decide whether it will do.
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return reason(errno);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return reason(errno);
    // Whatever else stands there is left alone: it is not known to be ours.
    if (!S_ISDIR(st.st_mode))
        return reason(ENOTDIR);
    if (st.st_uid != ::geteuid())
        return reason(EPERM);
    tighten(path);
    return {};
}

void removeNamedFiles(const QString &folder, const std::function<bool(const QString &)> &named)
{
    // Removals go through fd, relative to this opened folder, so a path renamed meanwhile cannot
    // redirect them.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        return;
    }
    // The listing gets its own descriptor; fd stays for the removals.
    const int listFd = ::dup(fd);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(fd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QString entryName = QFile::decodeName(entry->d_name);
        if (!named(entryName))
            continue;
        struct stat est;
        // A link is judged as itself; folders, "." and ".." included, are never removed.
        if (::fstatat(fd, entry->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0 || est.st_uid != ::geteuid())
            continue;
        if (S_ISREG(est.st_mode) || S_ISLNK(est.st_mode))
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
    ::close(fd);
}

QString sync(const QString &path, bool folder)
{
    // A file opened with O_NOFOLLOW fails on a link instead of syncing its target.
    const int flags = O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Saved first: close() may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return reason(error);
    }
    ::close(fd);
    return {};
}

}
