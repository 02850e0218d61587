#include "core/pending_writes.h"

#include "platform/own_files.h"
#include "platform/prompter.h"
#include "platform/whole_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <unistd.h>

namespace tarnwick::pending_writes {

namespace {
constexpr char kFileName[] = "direct-puts.json";

QJsonObject toJson(const Record &r)
{
    return {{"bookmark", r.bookmark}, {"host", r.host}, {"port", r.port}, {"user", r.user}, {"target", r.target}};
}

QString write(const QString &dataFolder, const QList<Record> &records)
{
    const QString file = path(dataFolder);
    if (records.isEmpty()) {
        // The name alone goes (a link standing there too), never what it leads to.
        if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
            return own_files::reason(errno);
        return {};
    }
    QJsonArray list;
    for (const Record &r : records)
        list.append(toJson(r));
    return whole_file::write(file, QJsonDocument(list).toJson(), true);
}
}

bool Record::sameFile(const Record &other) const
{
    return host.compare(other.host, Qt::CaseInsensitive) == 0 && port == other.port && user == other.user
        && target == other.target;
}

QString path(const QString &dataFolder)
{
    return dataFolder + QLatin1Char('/') + QLatin1String(kFileName);
}

QList<Record> read(const QString &dataFolder)
{
    QList<Record> records;
    QFile file(path(dataFolder));
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue &value : document.array()) {
        const QJsonObject o = value.toObject();
        Record r{o.value("bookmark").toString(), o.value("host").toString(), o.value("port").toString(),
                 o.value("user").toString(), o.value("target").toString()};
        if (!r.host.isEmpty() && !r.target.isEmpty())
            records.append(r);
    }
    return records;
}

QString add(const QString &dataFolder, const Record &record)
{
    QList<Record> records = read(dataFolder);
    records.removeIf([&record](const Record &r) { return r.sameFile(record); });
    records.append(record);
    return write(dataFolder, records);
}

QString remove(const QString &dataFolder, const Record &record)
{
    QList<Record> records = read(dataFolder);
    if (records.removeIf([&record](const Record &r) { return r.sameFile(record); }) == 0)
        return {};
    return write(dataFolder, records);
}

QString message(const QList<Record> &records)
{
    if (records.isEmpty())
        return {};
    QString text = records.size() == 1
        ? QStringLiteral("An upload that wrote directly over the file on the server was not seen to its end:\n")
        : QStringLiteral("Uploads that wrote directly over files on these servers were not seen to their end:\n");
    for (const Record &r : records)
        text += QStringLiteral("\n'%1' (%2): %3").arg(r.bookmark, r.host, r.target);
    text += records.size() == 1 ? QStringLiteral("\n\nThe site's file may be incomplete. Please upload it again.")
                                : QStringLiteral("\n\nThe sites' files may be incomplete. Please upload them again.");
    return text;
}

void tell(const QString &dataFolder)
{
    const QString text = message(read(dataFolder));
    if (!text.isEmpty())
        prompter().msgBox(text);
}

}
