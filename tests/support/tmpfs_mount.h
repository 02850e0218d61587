#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

namespace tarnwick::test {

// A small tmpfs of the test's own over a folder (made if need be),
// unmounted on every way out of a test.
struct TmpfsMount
{
    QString path;
    bool mounted = false;
    // inodes: how many files and folders it holds; 0: the system's default.
    bool mount(const QString &where, int kilobytes, int inodes = 0)
    {
        path = where;
        QByteArray data = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        if (inodes > 0)
            data += ",nr_inodes=" + QByteArray::number(inodes);
        mounted = QDir().mkpath(where)
            && ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", MS_NOSUID | MS_NODEV, data.constData())
                == 0;
        return mounted;
    }
    ~TmpfsMount()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
};

}
