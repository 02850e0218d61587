#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// A profile date (year, month and day texts as the list cells hold them)
// as display text, by the date format code "0" to "5" and the separator.
// No text for any other code: the caller then leaves its target alone.
std::optional<QString> FormatProfileDate(QString year, QString month, QString day, const QString &code,
                                         const QString &separator);

// The same with the code and separator read from the settings model now.
std::optional<QString> FormatProfileDate(const QString &year, const QString &month, const QString &day);

// A profile is undated when its year, trimmed, is empty.
inline bool isUndated(const QString &year)
{
    return year.trimmed().isEmpty();
}

}
