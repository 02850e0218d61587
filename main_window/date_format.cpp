/*
 * Turns a profile's year, month and day texts into display text. The full overload pads the parts
 * and orders them by a one-digit code. The short overload reads the code and the separator from
 * the settings window's fields and delegates to it.
 */
#include "main_window/date_format.h"

#include "core/preferences_window.h"

#include <QLineEdit>

namespace tarnwick {

std::optional<QString> FormatProfileDate(QString year, QString month, QString day, const QString &code,
                                         const QString &separator)
{
    // A two-digit year is taken to be in the 2000s, so "24" becomes "2024".
    if (year.size() == 2)
        year.prepend(QLatin1String("20"));
    if (code.size() != 1 || code[0] < u'0' || code[0] > u'5')
        return std::nullopt;
    const int layout = code[0].unicode() - u'0';
    if (layout % 2 == 1)
        year = year.right(2);
    if (month.size() == 1)
        month.prepend(u'0');
    if (day.size() == 1)
        day.prepend(u'0');
    // Codes 0–1 give year first, 2–3 month first, 4–5 day first, and odd codes use a two-digit
    // year. For example, code "3" with "2024", "5", "7" and "/" gives "05/07/24".
    switch (layout / 2) {
    case 0: return year + separator + month + separator + day;
    case 1: return month + separator + day + separator + year;
    default: return day + separator + month + separator + year;
    }
}

std::optional<QString> FormatProfileDate(const QString &year, const QString &month, const QString &day)
{
    WindowP *settings = WindowP::instance();
    return FormatProfileDate(year, month, day, settings->FormatField1->text(), settings->FormatField2->text());
}

}
