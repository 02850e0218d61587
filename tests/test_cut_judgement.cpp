// Whether a fetched file is a cut of a kept copy, by the bytes alone.
#include "core/cut_judgement.h"

#include <QtTest>

using namespace tarnwick;
using cut_judgement::Verdict;

// Registering Verdict as a metatype lets it serve as a QTest data column, which the
// addColumn<Verdict> and QFETCH(Verdict, ...) calls below need.
Q_DECLARE_METATYPE(cut_judgement::Verdict)

namespace {
// The base copy has four whole lines, each ending in LF. kNewer adds a fifth line, so kKept is a
// prefix of kNewer, and any prefix of kKept, such as midLine, also begins kNewer.
const QByteArray kKept = "order allow,deny\nallow from all\ndeny from 10.3.0.1\ndeny from 10.3.0.2\n";
const QByteArray kNewer = kKept + "deny from 192.0.2.77\n";
// Names as the program gives them: the date they were kept, then hashes.
const QString kOlderName = "htaccess-kept-20260314-064000-0123456789ab-0123456789abcdef.txt";
// This name differs from kOlderName only in its time part, so it sorts after it by name.
const QString kNewerName = "htaccess-kept-20260314-065300-0123456789ab-fedcba9876543210.txt";
// This name carries no date part; the row "a name without a date comes last" depends on that.
const QString kLegacyName = "direct-put-0123456789abcdef.txt";
}

class CutJudgementTest : public QObject
{
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void brokenEnd_data();
    void brokenEnd();
};

void CutJudgementTest::choice_data()
{
    QTest::addColumn<bool>("fetchedSome");  // false: the server has no such file
    QTest::addColumn<QByteArray>("fetched");
    // name=bytes, in the order the data folder lists them; "!" first: not
    // verified; "*" first: a record names it.
    QTest::addColumn<QStringList>("copies");
    QTest::addColumn<QString>("chosen");  // empty: none
    QTest::addColumn<Verdict>("verdict");
    // Copies the judgement read, in order.
    QTest::addColumn<QStringList>("read");

    // Each copy is packed as name=bytes and split again at the first '=' in choice(). The names
    // hold no '=', so the bytes may. The Latin-1 round trip gives back the same bytes.
    const auto copy = [](const QString &name, const QByteArray &bytes) {
        return name + "=" + QString::fromLatin1(bytes);
    };
    const QByteArray midLine = kKept.left(kKept.indexOf("10.3.0.2") + 4);
    // This ends on the LF before the last line. Whole lines could come from a cut or from a
    // shorter file, hence CutOrShorter.
    const QByteArray atLineEnd = kKept.left(kKept.indexOf("deny from 10.3.0.2"));

    QTest::newRow("inside a line: the cut") << true << midLine << QStringList{copy(kOlderName, kKept)} << kOlderName
                                            << Verdict::Cut << QStringList{kOlderName};
    QTest::newRow("at a line end: cut or shorter")
        << true << atLineEnd << QStringList{copy(kOlderName, kKept)} << kOlderName << Verdict::CutOrShorter
        << QStringList{kOlderName};
    // A CR without its LF counts as the inside of a line, so the verdict is Cut and not
    // CutOrShorter.
    QTest::newRow("between CR and LF: the cut")
        << true << QByteArray("deny from 10.3.0.1\r") << QStringList{copy(kOlderName, "deny from 10.3.0.1\r\n")}
        << kOlderName << Verdict::Cut << QStringList{kOlderName};
    QTest::newRow("empty: cut or shorter") << true << QByteArray() << QStringList{copy(kOlderName, kKept)}
                                           << kOlderName << Verdict::CutOrShorter << QStringList{kOlderName};
    QTest::newRow("the copy itself") << true << kKept << QStringList{copy(kOlderName, kKept)} << kOlderName
                                     << Verdict::Same << QStringList{kOlderName};
    // kNewer is not a prefix of kKept. The only copy is read but not chosen, so the expected
    // verdict column goes unchecked.
    QTest::newRow("longer than the copy") << true << kNewer << QStringList{copy(kOlderName, kKept)} << QString()
                                          << Verdict::Other << QStringList{kOlderName};
    QTest::newRow("changed inside") << true << QByteArray("order deny,allow\n") << QStringList{copy(kOlderName, kKept)}
                                    << QString() << Verdict::Other << QStringList{kOlderName};
    // Listed oldest first, as names sort: the newest by its name is read
    // first and chosen, whatever a file's own date says.
    QTest::newRow("two copies begin it: the newer by name")
        << true << midLine << QStringList{copy(kOlderName, kKept), copy(kNewerName, kNewer)} << kNewerName
        << Verdict::Cut << QStringList{kNewerName};
    // The reader returns nullopt for the "!" copy, so that copy is passed over after being read,
    // and the older one is read next.
    QTest::newRow("newer copy not verified: the older")
        << true << midLine << QStringList{copy(kOlderName, kKept), "!" + copy(kNewerName, kNewer)} << kOlderName
        << Verdict::Cut << QStringList{kNewerName, kOlderName};
    // The undated copy is listed first but is never read, because the dated copy, tried first,
    // already matches.
    QTest::newRow("a name without a date comes last")
        << true << midLine << QStringList{copy(kLegacyName, kNewer), copy(kOlderName, kKept)} << kOlderName
        << Verdict::Cut << QStringList{kOlderName};
    // The newer copy reads fine but does not begin with the fetched bytes, so the older copy is
    // tried next.
    QTest::newRow("the newer one is another file: the older")
        << true << midLine << QStringList{copy(kOlderName, kKept), copy(kNewerName, "order deny,allow\n")}
        << kOlderName << Verdict::Cut << QStringList{kNewerName, kOlderName};
    // Kept in the same second: the one a record names ("*" first).
    QTest::newRow("same date: the recorded one")
        << true << midLine
        << QStringList{copy("htaccess-kept-20260314-064000-ffffffffffff-0123456789abcdef.txt", kNewer),
                       "*" + copy(kOlderName, kKept)}
        << kOlderName << Verdict::Cut << QStringList{kOlderName};
    // With nothing fetched, the first copy in the order that reads back is chosen, and it is read
    // only once.
    QTest::newRow("nothing fetched: the newest verified")
        << false << QByteArray() << QStringList{copy(kOlderName, kKept), copy(kNewerName, kNewer)} << kNewerName
        << Verdict::Other << QStringList{kNewerName};
    // With no copies there is nothing to read; choose gives a negative index, which compares as
    // the empty name.
    QTest::newRow("no copy") << true << midLine << QStringList{} << QString() << Verdict::Other << QStringList{};
}

// Rebuilds the copies, in the order they are listed, from the packed strings, with a reader that
// logs each name it is asked for. It then checks the chosen name, verdict, bytes and read order.
void CutJudgementTest::choice()
{
    QFETCH(bool, fetchedSome);
    QFETCH(QByteArray, fetched);
    QFETCH(QStringList, copies);
    QFETCH(QString, chosen);
    QFETCH(Verdict, verdict);
    QFETCH(QStringList, read);

    QList<cut_judgement::Copy> given;
    QHash<QString, QByteArray> bytes;
    QSet<QString> unverified;
    for (const QString &c : copies) {
        const qsizetype eq = c.indexOf('=');
        const QString name = c.left(eq);
        const QString content = c.mid(eq + 1);
        QString plain = name;
        // "!" is stripped before "*" is checked, so a copy marked both ways would need "!*" in
        // that order.
        if (plain.startsWith('!')) {
            plain.remove(0, 1);
            unverified.insert(plain);
        }
        const bool recorded = plain.startsWith('*');
        if (recorded)
            plain.remove(0, 1);
        // Each copy's date comes from its plain name through datedBy, just as the program derives
        // it.
        given.append({plain, cut_judgement::datedBy(plain), recorded});
        bytes.insert(plain, content.toLatin1());
    }
    QStringList reads;
    const cut_judgement::Choice choice =
        cut_judgement::choose(fetchedSome ? std::optional<QByteArray>(fetched) : std::nullopt, given,
                              [&](const cut_judgement::Copy &c) -> std::optional<QByteArray> {
                                  reads << c.name;
                                  if (unverified.contains(c.name))
                                      return std::nullopt;
                                  return bytes.value(c.name);
                              });
    // A negative index means no copy was chosen.
    QCOMPARE(choice.index < 0 ? QString() : given[choice.index].name, chosen);
    // The verdict and bytes are checked only when a copy was chosen, so in the rows that choose
    // none the verdict column is not compared.
    if (!chosen.isEmpty()) {
        QCOMPARE(choice.verdict, verdict);
        // The chosen bytes must be exactly what the reader returned for that copy.
        QCOMPARE(choice.bytes, bytes.value(chosen));
    }
    // The read log shows which copies were read and that reading stops at the first copy that
    // fits.
    QCOMPARE(reads, read);
}

void CutJudgementTest::brokenEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<int>("lines");
    QTest::newRow("cut inside a rule") << QByteArray("deny from 10.3.0.1\ndeny fro") << QByteArray("deny fro") << 2;
    QTest::newRow("cut inside an address") << QByteArray("deny from 10.3.0.1\ndeny from 10.3")
                                           << QByteArray("deny from 10.3") << 2;
    QTest::newRow("one line, cut") << QByteArray("d") << QByteArray("d") << 1;
    QTest::newRow("whole lines") << QByteArray("deny from 10.3.0.1\n") << QByteArray() << 1;
    QTest::newRow("between CR and LF") << QByteArray("deny from 10.3.0.1\r") << QByteArray() << 1;
    QTest::newRow("empty") << QByteArray() << QByteArray() << 0;
}

void CutJudgementTest::brokenEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, end);
    QFETCH(int, lines);
    QCOMPARE(cut_judgement::brokenEnd(bytes), end);
    // lineCount returns qsizetype, so the int column is widened before the comparison.
    QCOMPARE(cut_judgement::lineCount(bytes), qsizetype(lines));
}

// This runs the tests with a QCoreApplication; the code under test needs no widgets.
QTEST_GUILESS_MAIN(CutJudgementTest)
#include "test_cut_judgement.moc"
