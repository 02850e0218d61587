/*
 * Turns settings text into numbers. val and isNumeric use the one number pattern: val matches it
 * at the text's start, isNumeric over the whole text. toInt32 clamps a real number to 32 bits.
 */
#include "core/settings_text.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {
const QString kNumber = QStringLiteral(R"([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)");
}

double val(const QString &text)
{
    static const QRegularExpression leading("^\\s*(" + kNumber + ")");
    const QRegularExpressionMatch m = leading.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    return ok ? v : 0;
}

std::int32_t toInt32(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    // Comparing in double before the cast keeps out-of-range values and infinities away from an
    // undefined conversion.
    if (t <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (t >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(t);
}

bool isNumeric(const QString &text)
{
    static const QRegularExpression whole("^" + kNumber + "$");
    return whole.match(text).hasMatch();
}

}
