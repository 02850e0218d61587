/*
 * IsNumeric and Val share one number pattern: IsNumeric needs the whole text, blanks aside, to
 * match it, while Val reads only its leading match.
 */
#include "main_window/numeric_text.h"

#include <QRegularExpression>

namespace tarnwick {

namespace {
const QString kNumber = QStringLiteral(R"([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)");
}

bool IsNumeric(const QString &text)
{
    static const QRegularExpression whole(QStringLiteral(R"(^\s*)") + kNumber + QStringLiteral(R"(\s*$)"));
    return whole.match(text).hasMatch();
}

double Val(const QString &text)
{
    static const QRegularExpression leading(QStringLiteral(R"(^\s*)") + kNumber);
    const QRegularExpressionMatch m = leading.match(text);
    // The match includes the leading blanks, so it is trimmed before conversion: "  -3.5e2x"
    // matches "  -3.5e2" and gives -350.
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

}
