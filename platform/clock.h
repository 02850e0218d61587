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

    // The short date and long time texts that stamp stored rows.
    static QString shortDate();
    static QString longTime();

private:
    static std::optional<QDateTime> s_fixed;
};

}
