// The access-file parser: addresses, carried-over lines, round trips.
#include "main_window/main_window.h"
#include "support/test_env.h"
#include "transfer/access_file_parser.h"

#include <QtTest>

using namespace tarnwick;

namespace {
// Fetched lines as the fetch makes them: each with a line end.
QStringList fetched(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        out << l + "\n";
    return out;
}

QStringList trimmed(const QStringList &rows)
{
    QStringList out;
    for (const QString &r : rows)
        out << r.trimmed();
    return out;
}

// The file the upload writes: an empty line, the rule header (optionally in
// the 403 page block), the carried-over lines, one deny line per address.
QStringList built(const QStringList &carried, const QStringList &addresses, bool block403)
{
    QStringList lines{""};
    if (block403)
        lines << "<Files 403.shtml>" << "order allow,deny" << "allow from all" << "</Files>";
    else
        lines << "order allow,deny" << "allow from all";
    lines << carried;
    for (const QString &a : addresses)
        lines << "deny from " + a;
    return lines;
}
}

class TestParser : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void unicodeBlanks_data();
    void unicodeBlanks();
    void roundTrip_data();
    void roundTrip();
    void lineEnds_data();
    void lineEnds();
    void updateButton2FillsTheLists();
};

void TestParser::parse_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("carried");  // trimmed

    QTest::newRow("one rule") << QStringList{"deny from 10.0.0.1"} << QStringList{"10.0.0.1"} << QStringList{};
    QTest::newRow("blanks around") << QStringList{"   deny from   10.0.0.1  \t"} << QStringList{"10.0.0.1"}
                                   << QStringList{};
    QTest::newRow("letter case") << QStringList{"Deny From 10.0.0.1", "DENY FROM 10.0.0.2"}
                                 << QStringList{"10.0.0.1", "10.0.0.2"} << QStringList{};
    QTest::newRow("deny from all is a rule") << QStringList{"deny from all"} << QStringList{}
                                             << QStringList{"deny from all"};
    QTest::newRow("env rules stay in place")
        << QStringList{"SetEnvIfNoCase User-Agent BadBot bad_bot", "Deny from env=bad_bot", "deny from 10.0.0.1",
                       "Deny from env=!good"}
        << QStringList{"10.0.0.1"}
        << QStringList{"SetEnvIfNoCase User-Agent BadBot bad_bot", "Deny from env=bad_bot", "Deny from env=!good"};
    QTest::newRow("host mixed with a rule stays whole") << QStringList{"deny from 10.0.0.1 all", "deny from env=x 10.0.0.2"}
                                                        << QStringList{}
                                                        << QStringList{"deny from 10.0.0.1 all", "deny from env=x 10.0.0.2"};
    QTest::newRow("two addresses") << QStringList{"deny from 10.0.0.1 10.0.0.2"}
                                   << QStringList{"10.0.0.1", "10.0.0.2"} << QStringList{};
    QTest::newRow("empty rule") << QStringList{"deny from", "deny from   "} << QStringList{} << QStringList{};
    // What a cut leaves, and other access rules Apache refuses the whole
    // file for: never carried.
    QTest::newRow("rules cut short")
        << QStringList{"d", "De", "deny", "DENY FRO", "deny fro 10.0.0.1", "allow fr", "Allow", "or", "order",
                       "Order allow", "order allow, deny", "allow from 300.2.3.4", "x"}
        << QStringList{} << QStringList{"x"};
    QTest::newRow("readable rules beside them stay")
        << QStringList{"order deny,allow", "Order Mutual-Failure", "allow from 10.0.0.1 example.com", "deny from 10.3",
                       "Orderly line"}
        << QStringList{"10.3"}
        << QStringList{"order deny,allow", "Order Mutual-Failure", "allow from 10.0.0.1 example.com", "Orderly line"};
    QTest::newRow("trailing comment") << QStringList{"deny from 10.0.0.1 # office"} << QStringList{"10.0.0.1"}
                                      << QStringList{};
    QTest::newRow("commented-out rule") << QStringList{"x", "# deny from 10.0.0.1"} << QStringList{}
                                        << QStringList{"x", "# deny from 10.0.0.1"};
    QTest::newRow("repeated deny from") << QStringList{"deny from 10.0.0.1 deny from 10.0.0.2"}
                                        << QStringList{"10.0.0.1", "10.0.0.2"} << QStringList{};
    QTest::newRow("duplicates kept") << QStringList{"deny from 10.0.0.1", "deny from 10.0.0.1"}
                                     << QStringList{"10.0.0.1", "10.0.0.1"} << QStringList{};
    QTest::newRow("cidr and ipv6") << QStringList{"deny from 198.51.100.0/24 2001:db8::1"}
                                   << QStringList{"198.51.100.0/24", "2001:db8::1"} << QStringList{};
    QTest::newRow("partial, netmask, ipv6 range, host names")
        << QStringList{"deny from 10.1 192.0.2.0/255.255.255.0 2001:db8::/32", "Deny from .example.com bot-1.example.net"}
        << QStringList{"10.1", "192.0.2.0/255.255.255.0", "2001:db8::/32", ".example.com", "bot-1.example.net"}
        << QStringList{};
    QTest::newRow("odd word is no host") << QStringList{"deny from evil_bot"} << QStringList{}
                                         << QStringList{"deny from evil_bot"};
    // Apache refuses the whole file for these: the owner must see them to
    // remove them.
    QTest::newRow("unreadable addresses listed")
        << QStringList{"deny from 300.2.3.4", "deny from 999.1.1.1 1.2.3.256", "deny from 1..2 1234",
                       "Deny from 1.2.3.4.5"}
        << QStringList{"300.2.3.4", "999.1.1.1", "1.2.3.256", "1..2", "1234", "1.2.3.4.5"} << QStringList{};
    QTest::newRow("unreadable ranges listed")
        << QStringList{"deny from 10.0.0.0/40", "deny from 10.0.0.0/0 10.1/16", "deny from 1.2.3.4/255.255.255",
                       "deny from example.com/24 /24"}
        << QStringList{"10.0.0.0/40", "10.0.0.0/0", "10.1/16", "1.2.3.4/255.255.255", "example.com/24", "/24"}
        << QStringList{};
    QTest::newRow("unreadable ipv6 listed")
        << QStringList{"deny from 2001:db8::zz", "deny from 2001:db8::/129 fe80::1%eth0 1.2.3.4:80"}
        << QStringList{"2001:db8::zz", "2001:db8::/129", "fe80::1%eth0", "1.2.3.4:80"} << QStringList{};
    QTest::newRow("readable odd forms listed")
        << QStringList{"deny from 1.2.3.0004 01.2.3.4 10. 1.2.3.4/+8 1.2.3.0/024"}
        << QStringList{"1.2.3.0004", "01.2.3.4", "10.", "1.2.3.4/+8", "1.2.3.0/024"} << QStringList{};
    QTest::newRow("unreadable address in a limit listed")
        << QStringList{"<Limit POST>", "deny from 300.2.3.4", "</Limit>"} << QStringList{"300.2.3.4"}
        << QStringList{"<Limit POST>", "deny from 300.2.3.4", "</Limit>"};
    QTest::newRow("only unreadable words of a limitexcept listed")
        << QStringList{"<LimitExcept GET>", "deny from 10.0.0.4 300.2.3.4 2001:db8::/129 evil.example",
                       "deny from 2001:db8::/64 ::ffff:10.0.0.1", "</LimitExcept>"}
        << QStringList{"300.2.3.4", "2001:db8::/129", "::ffff:10.0.0.1"}
        << QStringList{"<LimitExcept GET>", "deny from 10.0.0.4 300.2.3.4 2001:db8::/129 evil.example",
                       "deny from 2001:db8::/64 ::ffff:10.0.0.1", "</LimitExcept>"};
    QTest::newRow("env rules with address characters stay")
        << QStringList{"deny from env=a/b", "Deny from ENV=a:b", "deny from env=!x/y"} << QStringList{}
        << QStringList{"deny from env=a/b", "Deny from ENV=a:b", "deny from env=!x/y"};
    QTest::newRow("unreadable address mixed with a rule stays whole")
        << QStringList{"deny from 300.2.3.4 all"} << QStringList{} << QStringList{"deny from 300.2.3.4 all"};
    QTest::newRow("host-like words stay hosts") << QStringList{"deny from 1e3 0x10.1.1.1 1.2.3.4a"}
                                                << QStringList{"1e3", "0x10.1.1.1", "1.2.3.4a"} << QStringList{};
    QTest::newRow("continued rule stays whole") << QStringList{"deny from 10.0.0.1 \\", "10.0.0.2", "deny from 10.0.0.3"}
                                                << QStringList{"10.0.0.3"}
                                                << QStringList{"deny from 10.0.0.1 \\", "10.0.0.2"};
    QTest::newRow("comment continued over a rule") << QStringList{"# old \\", "deny from 10.0.0.1"} << QStringList{}
                                                   << QStringList{"# old \\", "deny from 10.0.0.1"};
    QTest::newRow("header dropped") << QStringList{"", "order allow,deny", "allow from all", "RewriteEngine On"}
                                    << QStringList{} << QStringList{"RewriteEngine On"};
    QTest::newRow("header pair kept before the file's own allow")
        << QStringList{"", "Order Allow,Deny", "Allow from all", "Allow from 192.0.2.0/24", "deny from 10.0.0.1"}
        << QStringList{"10.0.0.1"} << QStringList{"Order Allow,Deny", "Allow from all", "Allow from 192.0.2.0/24"};
    QTest::newRow("header pair kept before the file's own order")
        << QStringList{"order allow,deny", "allow from all", "<Limit GET>", "Order Deny,Allow", "</Limit>"}
        << QStringList{} << QStringList{"order allow,deny", "allow from all", "<Limit GET>", "Order Deny,Allow", "</Limit>"};
    QTest::newRow("order in a files section is not the folder's")
        << QStringList{"order allow,deny", "allow from all", "<Files x>", "Order Deny,Allow", "</Files>"}
        << QStringList{} << QStringList{"<Files x>", "Order Deny,Allow", "</Files>"};
    QTest::newRow("pair below the top is the file's own")
        << QStringList{"# mine", "order allow,deny", "allow from all", "deny from 10.0.0.1"} << QStringList{"10.0.0.1"}
        << QStringList{"# mine", "order allow,deny", "allow from all"};
    QTest::newRow("order lines carried in place")
        << QStringList{"x", "order deny,allow", "Order Deny,Allow", "ORDER allow,deny", "Orderly line"}
        << QStringList{} << QStringList{"x", "order deny,allow", "Order Deny,Allow", "ORDER allow,deny", "Orderly line"};
    QTest::newRow("allow from address carried") << QStringList{"allow from 10.0.0.1"} << QStringList{}
                                                << QStringList{"allow from 10.0.0.1"};
    QTest::newRow("error document survives") << QStringList{"ErrorDocument 403 /403.shtml"} << QStringList{}
                                             << QStringList{"ErrorDocument 403 /403.shtml"};
    QTest::newRow("own files section survives")
        << QStringList{"<Files secret.txt>", "Require all denied", "</Files>"} << QStringList{}
        << QStringList{"<Files secret.txt>", "Require all denied", "</Files>"};
    QTest::newRow("own section keeps its rules")
        << QStringList{"<Files wp-config.php>", "order allow,deny", "deny from all", "</Files>", "deny from 10.0.0.1"}
        << QStringList{"10.0.0.1"}
        << QStringList{"<Files wp-config.php>", "order allow,deny", "deny from all", "</Files>"};
    QTest::newRow("nested own sections")
        << QStringList{"<IfModule mod_access.c>", "<Limit GET POST>", "deny from 10.0.0.2", "</Limit>",
                       "Order Deny,Allow", "</IfModule>", "order allow,deny", "deny from 10.0.0.3"}
        << QStringList{"10.0.0.3"}
        << QStringList{"<IfModule mod_access.c>", "<Limit GET POST>", "deny from 10.0.0.2", "</Limit>",
                       "Order Deny,Allow", "</IfModule>", "order allow,deny"};
    QTest::newRow("hosts of a top-level limit listed and kept there, a limitexcept's carried")
        << QStringList{"<Limit GET POST>", "order allow,deny", "deny from 10.0.0.2", "allow from all", "deny from all",
                       "</Limit>", "<LimitExcept GET>", "Deny from 10.0.0.4", "</LimitExcept>"}
        << QStringList{"10.0.0.2"}
        << QStringList{"<Limit GET POST>", "order allow,deny", "deny from 10.0.0.2", "allow from all", "deny from all",
                       "</Limit>", "<LimitExcept GET>", "Deny from 10.0.0.4", "</LimitExcept>"};
    QTest::newRow("limit inside a files section carried whole")
        << QStringList{"<Files a.php>", "<Limit POST>", "deny from 10.0.0.2", "</Limit>", "</Files>"} << QStringList{}
        << QStringList{"<Files a.php>", "<Limit POST>", "deny from 10.0.0.2", "</Limit>", "</Files>"};
    QTest::newRow("403 block removed")
        << QStringList{"<Files 403.shtml>", "order allow,deny", "allow from all", "</Files>", "<Files a>", "</Files>"}
        << QStringList{} << QStringList{"<Files a>", "</Files>"};
    QTest::newRow("block and pair both the upload's")
        << QStringList{"", "<Files 403.shtml>", "order allow,deny", "allow from all", "</Files>", "order allow,deny",
                       "allow from all", "deny from 10.0.0.1"}
        << QStringList{"10.0.0.1"} << QStringList{};
    QTest::newRow("403 block below the top is the file's own")
        << QStringList{"# x", "<Files 403.shtml>", "order allow,deny", "allow from all", "</Files>"} << QStringList{}
        << QStringList{"# x", "<Files 403.shtml>", "order allow,deny", "allow from all", "</Files>"};
    QTest::newRow("other 403 section is the file's own")
        << QStringList{"<Files 403.shtml>", "", "RewriteEngine On", "</Files>"} << QStringList{}
        << QStringList{"<Files 403.shtml>", "RewriteEngine On", "</Files>"};
    QTest::newRow("blank lines dropped") << QStringList{"", "x", "", "  ", "y", ""} << QStringList{}
                                         << QStringList{"x", "y"};
    QTest::newRow("blank first row dropped") << QStringList{"", "deny from 1.2.3.4"} << QStringList{"1.2.3.4"}
                                             << QStringList{};
    QTest::newRow("empty file") << QStringList{""} << QStringList{} << QStringList{};
    QTest::newRow("no lines") << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("sql-looking word is no address") << QStringList{"deny from 1'OR'1'='1"} << QStringList{}
                                                    << QStringList{"deny from 1'OR'1'='1"};
}

void TestParser::parse()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, carried);
    const ParsedAccessFile parsed = parseAccessFile(fetched(lines));
    QCOMPARE(parsed.addresses, addresses);
    QCOMPARE(trimmed(parsed.carried), carried);
    // Carried rows keep their text as fetched, line end included.
    for (const QString &row : parsed.carried)
        QVERIFY(row.endsWith('\n'));
}

// Apache splits and trims words at ASCII blanks only: any other blank is part
// of its word, and a line whose words are then no hosts is carried as it came.
void TestParser::unicodeBlanks_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("carried");  // exactly, line ends aside

    const QStringList joined{QStringLiteral("deny from 1.2.3.4\u00a05.6.7.8"),
                             QStringLiteral("deny from 1.2.3.4\u30005.6.7.8"),
                             QStringLiteral("deny from 1.2.3.4\u2028 5.6.7.8"),
                             QStringLiteral("Deny from 10.0.0.1 1.2.3.4\u0085"), QStringLiteral("deny from 1.2.3.4\u00a0")};
    QTest::newRow("no word ends at a unicode blank") << joined << QStringList{} << joined;
    const QStringList unknown{QStringLiteral("\u00a0deny from 1.2.3.4"), QStringLiteral("deny\u00a0from 1.2.3.4"),
                              QStringLiteral("<Limit\u00a0GET>"), "deny from 1.2.3.5", "</Limit>"};
    QTest::newRow("no directive or section named across one") << unknown << QStringList{} << unknown;
    QTest::newRow("header pair with a no-break space is the file's own")
        << QStringList{"", QStringLiteral("order\u00a0allow,deny"), "allow from all", "deny from 1.1.1.1"}
        << QStringList{"1.1.1.1"} << QStringList{QStringLiteral("order\u00a0allow,deny"), "allow from all"};
    QTest::newRow("unreadable address keeps its no-break space")
        << QStringList{QStringLiteral("deny from 2001:db8::5\u00a0 10.0.0.0/8\u3000")}
        << QStringList{QStringLiteral("2001:db8::5\u00a0"), QStringLiteral("10.0.0.0/8\u3000")} << QStringList{};
    QTest::newRow("ASCII blanks split")
        << QStringList{"deny from\t1.1.1.1\v2.2.2.2\f3.3.3.3 \r"} << QStringList{"1.1.1.1", "2.2.2.2", "3.3.3.3"}
        << QStringList{};
}

void TestParser::unicodeBlanks()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, carried);
    const ParsedAccessFile parsed = parseAccessFile(fetched(lines));
    QCOMPARE(parsed.addresses, addresses);
    QCOMPARE(parsed.carried, fetched(carried));
}

void TestParser::roundTrip_data()
{
    QTest::addColumn<bool>("block403");
    QTest::newRow("plain header") << false;
    QTest::newRow("403 page block") << true;
}

void TestParser::roundTrip()
{
    QFETCH(bool, block403);
    const QStringList carried{"ErrorDocument 403 /403.shtml", "<Files private.txt>", "Require all denied", "</Files>",
                              "# deny from 10.9.9.9", "RewriteEngine On"};
    const QStringList addresses{"192.0.2.7", "198.51.100.0/24", "2001:db8::1"};
    const ParsedAccessFile first = parseAccessFile(fetched(built(carried, addresses, block403)));
    QCOMPARE(first.addresses, addresses);
    QCOMPARE(trimmed(first.carried), carried);

    // Written again from what was parsed, the file parses the same.
    const QStringList again = built(trimmed(first.carried), first.addresses, block403);
    const ParsedAccessFile second = parseAccessFile(fetched(again));
    QCOMPARE(second.addresses, addresses);
    QCOMPARE(trimmed(second.carried), trimmed(first.carried));
}

void TestParser::lineEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("LF") << "a\ndeny from 1.1.1.1\n" << QStringList{"a", "deny from 1.1.1.1"};
    QTest::newRow("CRLF") << "a\r\ndeny from 1.1.1.1\r\n" << QStringList{"a", "deny from 1.1.1.1"};
    QTest::newRow("CR alone, as an earlier Mac upload wrote")
        << "a\rdeny from 1.1.1.1\r" << QStringList{"a", "deny from 1.1.1.1"};
    // Apache reads a lone CR in a file of LF lines as a blank.
    QTest::newRow("CR inside LF lines") << "# a\rdeny from 2.2.2.2\ndeny from 1.1.1.1\r\n"
                                        << QStringList{"# a\rdeny from 2.2.2.2", "deny from 1.1.1.1"};
    QTest::newRow("CR inside a deny rule") << "deny from 1.1.1.1\rdeny from 1.1.1.1\n"
                                           << QStringList{"deny from 1.1.1.1\rdeny from 1.1.1.1"};
    QTest::newRow("no final end") << "a\ndeny from 1.1.1.1" << QStringList{"a", "deny from 1.1.1.1"};
    QTest::newRow("blank lines") << "\r\n\r\na\r\n" << QStringList{"", "", "a"};
    QTest::newRow("empty") << "" << QStringList{""};
}

void TestParser::lineEnds()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    const QStringList split = splitFetchedLines(text);
    QCOMPARE(split, lines);
    const ParsedAccessFile parsed = parseAccessFile(fetched(split));
    for (const QString &a : parsed.addresses)
        QCOMPARE(a, QString("1.1.1.1"));
}

void TestParser::updateButton2FillsTheLists()
{
    test::StartedApp run;
    QVERIFY(run.started);
    Window1 *w = Window1::existing();
    w->Listbox1->addRow({"old", "x", "notes", "2020", "1", "2"});
    w->Listbox5.addRow("stale output");
    for (const QString &l : fetched({"", "order allow,deny", "allow from all", "RewriteEngine On",
                                     "deny from 10.0.0.1 10.0.0.2", "Deny from env=bad_bot", "deny from all"}))
        w->Listbox3.addRow(l);
    w->UpdateButton2_Action();
    QCOMPARE(w->Listbox1->listCount(), 2);
    QCOMPARE(w->Listbox1->cell(0, 0), QString("10.0.0.1"));
    QCOMPARE(w->Listbox1->cell(1, 0), QString("10.0.0.2"));
    for (int c = 1; c < 6; ++c)
        QVERIFY(w->Listbox1->cell(0, c).isEmpty());
    // Rules that name no host are carried, never rows of the IP list.
    QCOMPARE(w->Listbox4.rowCount(), 3);
    QCOMPARE(w->Listbox4.cell(0, 0), QString("RewriteEngine On\n"));
    QCOMPARE(w->Listbox4.cell(1, 0), QString("Deny from env=bad_bot\n"));
    QCOMPARE(w->Listbox4.cell(2, 0), QString("deny from all\n"));
    QCOMPARE(w->Listbox5.rowCount(), 0);
}

QTEST_MAIN(TestParser)
#include "test_parser.moc"
