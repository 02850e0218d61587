#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// A kind of file offered by the open and save dialogs.
struct FileType
{
    QString name;
    QString extensions;
    QString macType;
    QString macCreator;
    // The Qt name filter: "name (*.ext)", any file for "????".
    QString nameFilter() const;
};

namespace FileTypes {
void _Initialize();
const FileType &SpecialAny();
const FileType &SpecialFolder();
}
namespace FileTypes1 {
void _Initialize();
QString All();  // "text/shtml;text/stm;text/shtm;"
}
namespace FileTypes2 {
void _Initialize();
QString All();  // "text/plain;text/plain;"
}

// Turns a ";"-separated list of registered type names into Qt name filters,
// one per distinct type.
QString qtFilter(const QString &typeNames);

}
