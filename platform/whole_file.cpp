/*
 * Writes a file through QSaveFile, so the old file stays in place until commit, and builds the
 * text shown when that fails.
 */
#include "platform/whole_file.h"

#include "platform/own_files.h"

#include <QDir>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>

namespace tarnwick::whole_file {

namespace {
constexpr qint64 kChunk = 64 * 1024;
}

QString write(const QString &path, const QByteArray &bytes, bool privateFile)
{
    if (path.isEmpty())
        return QStringLiteral("No file was named.");
    // Removing the link first means QSaveFile creates a new file at path; the reason is built from
    // errno as the removal left it.
    if (privateFile && !own_files::removeLink(path))
        return own_files::reason(errno);
    QSaveFile file(path);
    // Unbuffered: a write that fails says so at once, with the system's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    // Before any content: the secret never sits in a file others may read.
    if (privateFile && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        // cancelWriting keeps commit from replacing anything, so the old file stays as it was.
        file.cancelWriting();
        return QStringLiteral("The file's permissions could not be set.");
    }
    // Written in 64 KiB pieces, so 150 KiB goes as 64, 64 and 22; a piece that writes nothing or
    // fails ends the write at once.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, std::min(kChunk, bytes.size() - done));
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        done += n;
    }
    // The size check catches a short file even when the device raised no error.
    if (!file.flush() || file.error() != QFileDevice::NoError || file.size() != bytes.size()) {
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString()
                                                                     : QStringLiteral("The file was not written whole.");
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString failureText(const QString &heading, const QString &path, const QString &reason)
{
    return heading + QStringLiteral("\n\n") + QDir::toNativeSeparators(path) + QLatin1Char('\n') + reason;
}

}
