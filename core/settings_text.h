#pragma once

#include <QString>
#include <cstdint>

namespace tarnwick {

// The number a text begins with: leading blanks skipped, then an optional
// sign, digits, a fraction and an exponent, as far as they read; 0 when the
// text does not begin with a number ("1.0" gives 1, "12ab" 12, "ab" 0).
double val(const QString &text);

// The one conversion from a real number to a 32-bit integer: toward zero,
// clamped to the integer's range (NaN gives 0).
std::int32_t toInt32(double value);

// True when the whole text, with no blanks around it, reads as a decimal
// number: an optional sign, digits with an optional fraction, an optional
// exponent. The empty text is not numeric.
bool isNumeric(const QString &text);

}
