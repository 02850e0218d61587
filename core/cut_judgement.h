#pragma once

// Whether a file fetched from a site is a cut of a file an upload was
// writing over it, judged by the bytes alone: the fetched file, the kept
// copies that are verified, and the dates their names hold. No clock
// decides it (a server's time, a file's date and the time zone all lie).
//
// A fetched file that is a strict beginning of a verified copy and ends
// inside a line is the cut: nobody writes a rule half. One that ends at a
// line end may be the cut, or a whole shorter file written since, and only
// the user can say which.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tarnwick::cut_judgement {

// What a fetched file is to one kept copy.
enum class Verdict {
    Same,  // the copy itself
    Cut,  // its strict beginning, ending inside a line
    CutOrShorter,  // its strict beginning, ending at a line end (or empty)
    Other,  // neither
};
Verdict judge(const QByteArray &fetched, const QByteArray &copy);

// The date a kept copy's name holds, in the local time of the run that kept
// it; invalid where the name holds none (an older run's name).
QDateTime datedBy(const QString &name);

// A kept copy by its name, read only once it is judged.
struct Copy
{
    QString name;
    QDateTime keptAt = {};  // datedBy(name), or the date its record gives
    bool recorded = false;  // a record names it: first among copies of the same date
};

// The copies in the order they are judged: the newest by the date their
// names hold first, those with no date last; of the same date, the one a
// record names, then by name.
QList<Copy> newestFirst(QList<Copy> copies);

// A copy's bytes where it is verified and can matter to the fetched file;
// none where it is not (it cannot be read, its bytes are not what its name
// or record says, or it does not begin the fetched file).
using Reader = std::function<std::optional<QByteArray>(const Copy &)>;

struct Choice
{
    qsizetype index = -1;  // in the copies as given; -1: none
    Verdict verdict = Verdict::Other;
    QByteArray bytes = {};  // the chosen copy
};
// The newest copy the fetched file is, or begins; where nothing was fetched
// (the server has no such file), the newest verified copy. Each copy is
// read at most once, and none after the one chosen.
Choice choose(const std::optional<QByteArray> &fetched, const QList<Copy> &copies, const Reader &verified);

// What follows a file's last line end, where the file ends inside a line
// (a line cut between CR and LF is whole to Apache); empty otherwise.
QByteArray brokenEnd(const QByteArray &bytes);
// Lines as a person counts them: a last line without its end counts.
qsizetype lineCount(const QByteArray &bytes);

}
