#pragma once

#include <QString>

namespace tarnwick {

// The one number test of the program: optional blanks around an optional sign,
// digits with an optional decimal point, and an optional exponent.
bool IsNumeric(const QString &text);

// The numeric value of a text's leading number (blanks skipped); 0 when it
// starts with none, so "12a" reads as 12.
double Val(const QString &text);

}
