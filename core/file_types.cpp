/*
 * Keeps a registry of file types, filled by each namespace's _Initialize through make, and turns
 * ";"-separated type names into Qt dialog filters. make stores each type twice: under its key for
 * the accessor functions, and under its type name for qtFilter. A later type of the same name
 * replaces the earlier one in the name table.
 */
#include "core/file_types.h"

#include <QHash>
#include <vector>

namespace tarnwick {

namespace {
QHash<QString, FileType> &registered()
{
    static QHash<QString, FileType> map;
    return map;
}

// Asking for a key never made inserts a default FileType under it, so the accessors return empty
// types until _Initialize has run.
FileType &member(const char *key)
{
    static QHash<QString, FileType> members;
    return members[QLatin1String(key)];
}

void make(const char *key, FileType type)
{
    member(key) = type;
    registered().insert(type.name, type);
}
}

QString FileType::nameFilter() const
{
    if (extensions.isEmpty() || extensions.contains('?'))
        return name + " (*)";
    QStringList patterns;
    for (const QString &e : extensions.split(';', Qt::SkipEmptyParts))
        patterns << "*" + e.trimmed();
    return name + " (" + patterns.join(' ') + ")";
}

void FileTypes::_Initialize()
{
    make("pSpecialAny", {"special/any", "????", "????", ""});
    make("pSpecialFolder", {"special/folder", "", "fold", "MACS"});
}

const FileType &FileTypes::SpecialAny()
{
    return member("pSpecialAny");
}

const FileType &FileTypes::SpecialFolder()
{
    return member("pSpecialFolder");
}

void FileTypes1::_Initialize()
{
    make("pshtml", {"text/shtml", ".shtml", "TEXT", "text"});
    make("pstm", {"text/stm", ".stm", "TEXT", "text"});
    make("pshtm", {"text/shtm", ".shtm", "TEXT", "text"});
}

QString FileTypes1::All()
{
    return QStringLiteral("text/shtml;text/stm;text/shtm;");
}

void FileTypes2::_Initialize()
{
    make("pText", {"text/plain", ".txt", "TEXT", "????"});
    make("pText2", {"text/plain", ".txt", "TEXT", "????"});
}

QString FileTypes2::All()
{
    return QStringLiteral("text/plain;text/plain;");
}

QString qtFilter(const QString &typeNames)
{
    QStringList filters;
    for (const QString &name : typeNames.split(';', Qt::SkipEmptyParts)) {
        const auto it = registered().constFind(name);
        // Unregistered names still get an any-file filter, and repeated filters, as from
        // FileTypes2's two text/plain names, appear once.
        const QString f = it == registered().constEnd() ? name + " (*)" : it->nameFilter();
        if (!filters.contains(f))
            filters << f;
    }
    return filters.join(";;");
}

}
