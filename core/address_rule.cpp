/*
 * Checks the words of a deny rule the way Apache's config reader takes them. apacheWords and
 * apacheTrimmed cut text only at Apache's blanks. apacheReadsAddress first asks isAddressShaped: a
 * word that is not address-shaped passes as a host name. A word without ":" goes to
 * apacheReadsIpv4, and any other to a prefix check and inet_pton. decimal and dottedQuad bound
 * each octet or prefix on both paths.
 */
#include "core/address_rule.h"

#include <QList>

#include <arpa/inet.h>

#include <algorithm>

namespace tarnwick {

namespace {

// The value of a run of decimal digits, or -1 when it is empty, holds
// anything else or exceeds max.
int decimal(QStringView digits, int max)
{
    if (digits.isEmpty())
        return -1;
    int value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
        // Checked after every digit, so the value never outgrows max before the next multiply:
        // with max 255, "2560" stops at 256.
        if (value > max)
            return -1;
    }
    return value;
}

bool dottedQuad(QStringView w)
{
    const QList<QStringView> parts = w.split(QLatin1Char('.'));
    return parts.size() == 4
        && std::all_of(parts.begin(), parts.end(), [](QStringView p) { return decimal(p, 255) >= 0; });
}

}

QStringView apacheTrimmed(QStringView text)
{
    while (!text.isEmpty() && isApacheBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isApacheBlank(text.back()))
        text.chop(1);
    return text;
}

QList<QStringView> apacheWords(QStringView text)
{
    QList<QStringView> out;
    qsizetype start = -1;
    // Runs one step past the end so that a word ending the text is still closed: "a b" gives "a"
    // at i=1 and "b" at i=3.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || isApacheBlank(text.at(i));
        if (blank && start >= 0) {
            out.append(text.mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return out;
}

bool isAddressShaped(QStringView word)
{
    if (word.isEmpty() || word.startsWith(QLatin1StringView("env="), Qt::CaseInsensitive))
        return false;
    if (word.contains(QLatin1Char(':')) || word.contains(QLatin1Char('/')))
        return true;
    return std::all_of(word.begin(), word.end(),
                       [](QChar c) { return c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')); });
}

bool apacheReadsIpv4(QStringView word)
{
    const qsizetype slash = word.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        // With a mask the network must be whole; a bare prefix of 0 is refused
        // although the netmask 0.0.0.0 is read.
        const QStringView mask = word.mid(slash + 1);
        if (!dottedQuad(word.left(slash)))
            return false;
        if (mask.contains(QLatin1Char('.')))
            return dottedQuad(mask);
        // "+24" reads as 24. "0" gives 0 and "33" gives -1, and both fail the test against 1.
        return decimal(mask.startsWith(QLatin1Char('+')) ? mask.mid(1) : mask, 32) >= 1;
    }
    QStringView net = word;
    // "10.1." becomes "10.1". The size test leaves a lone "." whole, and it splits into two empty
    // parts that fail.
    if (net.size() > 1 && net.endsWith(QLatin1Char('.')))
        net.chop(1);
    const QList<QStringView> parts = net.split(QLatin1Char('.'));
    return parts.size() <= 4
        && std::all_of(parts.begin(), parts.end(), [](QStringView p) { return decimal(p, 255) >= 0; });
}

bool apacheReadsAddress(QStringView word)
{
    if (!isAddressShaped(word))
        return true;
    if (!word.contains(QLatin1Char(':')))
        return apacheReadsIpv4(word);
    const qsizetype slash = word.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const QStringView bits = word.mid(slash + 1);
        // As with IPv4, "+64" reads as 64, while 0 or anything above 128 refuses the word.
        if (decimal(bits.startsWith(QLatin1Char('+')) ? bits.mid(1) : bits, 128) < 1)
            return false;
    }
    in6_addr address{};
    if (inet_pton(AF_INET6, word.left(slash >= 0 ? slash : word.size()).toLatin1().constData(), &address) != 1)
        return false;
    // Apache's address library refuses these as a rule's network.
    return !IN6_IS_ADDR_V4MAPPED(&address);
}

}
