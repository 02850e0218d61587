/*
 * Formats file sizes for the site file limit messages. tooLargeText builds the refusal sentence
 * from sizeText, which gives the exact byte count and, from one MiB up, a one-decimal size before
 * it.
 */
#include "core/site_file_limit.h"

#include <QLocale>

namespace tarnwick::site_file {

QString sizeText(qint64 bytes)
{
    const QLocale english(QLocale::English);
    const QString exact = english.toString(bytes) + QStringLiteral(" bytes");
    if (bytes < 1024 * 1024)
        return exact;
    return english.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat) + QStringLiteral(" (") + exact
        + QLatin1Char(')');
}

QString tooLargeText(const QString &what, qint64 bytes, bool atLeast)
{
    return QStringLiteral("%1 is %2%3, more than the largest file Tarnwick reads, %4.")
        .arg(what, atLeast ? QStringLiteral("over ") : QString(), sizeText(bytes), sizeText(kLargestBytes));
}

}
