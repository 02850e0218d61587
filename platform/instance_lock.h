#pragma once

#include <QString>

namespace tarnwick {

// One running copy per folder: an exclusive lock that the operating system
// holds on a lock file for the process. The lock goes when the process ends,
// however it ends, so nothing a file holds (left over, empty, garbled, copied
// from another machine) can keep a copy from starting; only a live holder
// can.
class InstanceLock
{
public:
    enum class State { Locked, HeldByAnother, Failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock without waiting. A link where the lock file belongs is
    // removed, never followed; a new lock file is private (0600).
    State lock(const QString &path);
    // Why the lock could not be taken (Failed): the system's text.
    QString reason() const { return m_reason; }

private:
    int m_fd = -1;
    QString m_path;
    QString m_reason;
};

}
