/*
 * now() returns the fixed moment while one is set and the real current time after clearFixed. The
 * date and time texts follow the default QLocale's short and long formats.
 */
#include "platform/clock.h"

#include <QLocale>

namespace tarnwick {

std::optional<QDateTime> Clock::s_fixed;

QDateTime Clock::now()
{
    return s_fixed ? *s_fixed : QDateTime::currentDateTime();
}

void Clock::setFixed(const QDateTime &t)
{
    s_fixed = t;
}

void Clock::clearFixed()
{
    s_fixed.reset();
}

QString Clock::shortDate(const QDateTime &t)
{
    return QLocale().toString(t.date(), QLocale::ShortFormat);
}

QString Clock::longTime(const QDateTime &t)
{
    return QLocale().toString(t.time(), QLocale::LongFormat);
}

}
