#pragma once

#include <QDateTime>
#include <optional>

namespace tarnwick {

// Today's date and time; tests fix it.
class Clock
{
public:
    static QDateTime now();
    static void setFixed(const QDateTime &t);
    static void clearFixed();

    // The short date and long time texts that stamp stored rows; take both
    // from one moment so a stamp made at midnight stays one instant.
    static QString shortDate(const QDateTime &t = now());
    static QString longTime(const QDateTime &t = now());

private:
    static std::optional<QDateTime> s_fixed;
};

}
