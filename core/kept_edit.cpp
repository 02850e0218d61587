/*
 * Keeps an upload's edit as a backup-named file in the data folder and lists it in
 * uploads-begun.json with its bookmark, host and target, so a later start can tell of edits whose
 * upload was never seen to end. keep writes the file and its list line, and drop removes both once
 * the outcome is known. tell shows startText and then empties the list, unless seen says it was
 * not read. untold leaves out lines whose file is gone or whose full path a record's endedBy text
 * contains.
 */
#include "core/kept_edit.h"

#include "core/pending_writes_shared.h"
#include "platform/prompter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarnwick::kept_edit {

namespace {
constexpr char kListName[] = "uploads-begun.json";

struct Line
{
    QString name;  // the kept file, in the data folder
    QString bookmark;
    QString host;
    QString target;
};

QString listPath(const QString &dataFolder)
{
    return dataFolder + QLatin1Char('/') + QLatin1String(kListName);
}

// A list that cannot be read is taken as empty: the records tell the rest.
QList<Line> readList(const QString &dataFolder)
{
    QList<Line> out;
    const std::optional<QByteArray> bytes = pending_writes::readOwnFile(listPath(dataFolder));
    if (!bytes)
        return out;
    // Missing keys or values of another JSON type give empty strings, and malformed JSON gives an
    // empty array, hence an empty list.
    for (const QJsonValue &v : QJsonDocument::fromJson(*bytes).array()) {
        const QJsonObject o = v.toObject();
        const QString name = o.value(QStringLiteral("kept")).toString();
        // Only a plain name in the data folder, never a path.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || !pending_writes::isBackupName(name))
            continue;
        out.append({name, o.value(QStringLiteral("bookmark")).toString(), o.value(QStringLiteral("host")).toString(),
                    o.value(QStringLiteral("target")).toString()});
    }
    return out;
}

QString writeList(const QString &dataFolder, const QList<Line> &lines)
{
    // An empty list removes the file rather than writing "[]", so readList then finds nothing.
    if (lines.isEmpty())
        return pending_writes::unlinkName(listPath(dataFolder));
    QJsonArray list;
    for (const Line &l : lines)
        list.append(QJsonObject{{QStringLiteral("kept"), l.name},
                                {QStringLiteral("bookmark"), l.bookmark},
                                {QStringLiteral("host"), l.host},
                                {QStringLiteral("target"), l.target}});
    return pending_writes::writeSynced(listPath(dataFolder), QJsonDocument(list).toJson());
}

QString nameIn(const QString &dataFolder, const QString &path)
{
    // Assumes the path begins with dataFolder and a slash, as keep builds it.
    return path.mid(dataFolder.size() + 1);
}

// The lines no record names, whose file is still there.
QList<Line> untold(const QString &dataFolder)
{
    const QList<pending_writes::Record> records = pending_writes::read(dataFolder);
    QList<Line> out;
    for (const Line &l : readList(dataFolder)) {
        const QString path = dataFolder + QLatin1Char('/') + l.name;
        if (!pending_writes::exists(path))
            continue;
        // A record names the kept file when its endedBy text contains the file's full path.
        const bool named = std::any_of(records.begin(), records.end(),
                                       [&path](const pending_writes::Record &r) { return r.endedBy.contains(path); });
        if (!named)
            out.append(l);
    }
    return out;
}
}

QString keep(const QString &dataFolder, const pending_writes::Record &site, const QByteArray &bytes, Kept *kept)
{
    *kept = {};
    // The name is built from the site and the bytes' SHA-256, so the same edit for the same site
    // gets the same name.
    const QString name =
        pending_writes::backupNameOf(pending_writes::backupName(site, pending_writes::sha256(bytes)), site, bytes);
    const QString path = dataFolder + QLatin1Char('/') + name;
    bool written = false;
    // A backup of the same name and content is the edit already: it stays
    // when this upload ends. Any other file there is never written over.
    if (pending_writes::exists(path)) {
        if (pending_writes::readOwnFile(path) != bytes)
            return path + QStringLiteral(": another file of that name is there.");
    } else {
        if (const QString error = pending_writes::writeSynced(path, bytes); !error.isEmpty())
            return error;
        written = true;
    }
    QList<Line> lines = readList(dataFolder);
    // Removing any line of the same name first keeps one line per kept file when the same edit is
    // kept again.
    lines.removeIf([&name](const Line &l) { return l.name == name; });
    lines.append({name, site.bookmark, site.host, site.target});
    // If the list cannot be written, a file written just now is removed again, so no kept file is
    // left that the list does not name; a file already there stays.
    if (const QString error = writeList(dataFolder, lines); !error.isEmpty()) {
        if (written)
            pending_writes::unlinkName(path);
        return error;
    }
    *kept = {path, written};
    return {};
}

void drop(const QString &dataFolder, Kept &kept)
{
    if (!kept.path.isEmpty()) {
        QList<Line> lines = readList(dataFolder);
        const QString name = nameIn(dataFolder, kept.path);
        // The list is rewritten only when it held the line. The file is removed only where this
        // upload wrote it, so a backup that was already there stays.
        if (lines.removeIf([&name](const Line &l) { return l.name == name; }) > 0)
            writeList(dataFolder, lines);
        if (kept.owned)
            pending_writes::unlinkName(kept.path);
    }
    kept = {};
}

QString wayText(const Kept &kept, const QString &bookmark)
{
    return QStringLiteral("The changes of that upload are kept in %1: to put them on the site, choose the bookmark "
                          "'%2', then FTP > Upload Backup htaccess and that file. It replaces the site's file whole.")
        .arg(kept.path, bookmark);
}

QString startText(const QString &dataFolder)
{
    const QList<Line> lines = untold(dataFolder);
    if (lines.isEmpty())
        return {};
    QString text = lines.size() == 1
        ? QStringLiteral("An Upload was not seen to its end: Tarnwick ended before it could say what became of it.")
        : QStringLiteral("Uploads were not seen to their end: Tarnwick ended before it could say what became of them.");
    for (const Line &l : lines)
        text += QStringLiteral("\n'%1' (%2), %3: the changes of that upload are kept in %4/%5.")
                    .arg(l.bookmark, l.host, l.target, dataFolder, l.name);
    text += QStringLiteral("\nWhere the site's file does not hold them (Access that bookmark to see), choose that "
                           "bookmark, then FTP > Upload Backup htaccess and the kept file: it replaces the site's file "
                           "whole.");
    return text;
}

void tell(const QString &dataFolder, const std::function<bool()> &seen)
{
    // With no list there is nothing to tell and no list file to clear.
    if (readList(dataFolder).isEmpty())
        return;
    if (const QString text = startText(dataFolder); !text.isEmpty()) {
        prompter().msgBox(text);
        // When seen says the user did not read the message, the list stays for the next start to
        // tell again.
        if (seen && !seen())
            return;
    }
    // No upload runs at the start: every line is of an earlier run, and
    // those a record names are told by it (and again while it stands).
    writeList(dataFolder, {});
}

}
