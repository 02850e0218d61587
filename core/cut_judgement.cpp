/*
 * Tells whether a fetched file is one of the kept copies, a cut of one, or neither, and picks the
 * copy to judge it by. choose sorts the copies in the order newer gives, the same order
 * newestFirst uses. It reads each copy through the caller's Reader. It stops at the first copy
 * judge does not call Other, or, where nothing was fetched, at the first copy that reads.
 */
#include "core/cut_judgement.h"

#include <algorithm>

namespace tarnwick::cut_judgement {

Verdict judge(const QByteArray &fetched, const QByteArray &copy)
{
    if (fetched == copy)
        return Verdict::Same;
    // Example: for the copy "a\nb\n", fetched "a\nb" is a strict beginning ending inside a line,
    // giving Cut, while fetched "a\n" gives CutOrShorter.
    if (fetched.size() >= copy.size() || !copy.startsWith(fetched))
        return Verdict::Other;
    // A line cut between its CR and LF is still cut inside its line end.
    return fetched.isEmpty() || fetched.endsWith('\n') ? Verdict::CutOrShorter : Verdict::Cut;
}

QDateTime datedBy(const QString &name)
{
    for (const QLatin1String prefix : {QLatin1String("htaccess-kept-"), QLatin1String("htaccess-backup-")}) {
        if (!name.startsWith(prefix))
            continue;
        // Only the 15 characters after the prefix are parsed. A name with the prefix but no valid
        // stamp tries the next prefix, then gives an invalid date.
        const QDateTime stamped =
            QDateTime::fromString(name.mid(prefix.size(), 15), QStringLiteral("yyyyMMdd-HHmmss"));
        if (stamped.isValid())
            return stamped;
    }
    return {};
}

namespace {
bool newer(const Copy &a, const Copy &b)
{
    if (a.keptAt.isValid() != b.keptAt.isValid())
        return a.keptAt.isValid();
    if (a.keptAt != b.keptAt)
        return a.keptAt > b.keptAt;
    if (a.recorded != b.recorded)
        return a.recorded;
    return a.name > b.name;
}
}

QList<Copy> newestFirst(QList<Copy> copies)
{
    std::stable_sort(copies.begin(), copies.end(), newer);
    return copies;
}

Choice choose(const std::optional<QByteArray> &fetched, const QList<Copy> &copies, const Reader &verified)
{
    // Sorting indexes rather than the copies keeps Choice.index pointing into the list as given.
    QList<qsizetype> order(copies.size());
    for (qsizetype i = 0; i < copies.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&copies](qsizetype a, qsizetype b) { return newer(copies[a], copies[b]); });
    for (const qsizetype i : order) {
        const std::optional<QByteArray> bytes = verified(copies[i]);
        if (!bytes)
            continue;
        if (!fetched)
            return {i, Verdict::Other, *bytes};
        if (const Verdict v = judge(*fetched, *bytes); v != Verdict::Other)
            return {i, v, *bytes};
    }
    return {};
}

QByteArray brokenEnd(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.endsWith('\n') || bytes.endsWith('\r'))
        return {};
    return bytes.mid(bytes.lastIndexOf('\n') + 1);
}

qsizetype lineCount(const QByteArray &bytes)
{
    return bytes.count('\n') + (bytes.isEmpty() || bytes.endsWith('\n') ? 0 : 1);
}

}
