// The access-file builder: the bytes written for the server.
#include "transfer/access_file_builder.h"
#include "transfer/access_file_parser.h"

#include <QtTest>

using namespace tarnwick;

// Checks access_file's building, parsing and encoding: the exact bytes per setting, which header
// goes beside a file's own rules, where the listed hosts of sections are written, and that reading
// back and building again gives the same file.
class BuilderTest : public QObject
{
    Q_OBJECT
private slots:
    void bytes_data()
    {
        QTest::addColumn<QString>("switch403");
        QTest::addColumn<QStringList>("carried");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("serverOs");
        QTest::addColumn<QByteArray>("expected");

        const QStringList carried{"\n", "RewriteEngine On\n", "   ErrorDocument 404 /missing.html  \r\n"};
        const QStringList addresses{"10.0.0.1", " 192.168.1.7 ", "", "2001:db8::1"};
        const QByteArray plainBody = "@order allow,deny@allow from all@";
        const QByteArray blockBody = "@<Files 403.shtml>@order allow,deny@allow from all@</Files>@";
        const QByteArray tail = "@RewriteEngine On@ErrorDocument 404 /missing.html@"
                                "deny from 10.0.0.1@deny from 192.168.1.7@deny from@deny from 2001:db8::1@";
        // "@" stands for the line end; the header's first line is empty.
        const auto with = [](QByteArray text, const QByteArray &end) { return text.replace("@", end); };
        // OS settings "0" and "1" both end lines with LF; only "2" uses CRLF.
        const struct { const char *name; QString os; QByteArray end; } endings[] = {
            {"LF", "0", "\n"}, {"Mac", "1", "\n"}, {"CRLF", "2", "\r\n"}};
        for (const auto &e : endings) {
            QTest::addRow("plain header, %s", e.name)
                << "0" << carried << addresses << e.os << with(plainBody + tail, e.end);
            QTest::addRow("403 block, %s", e.name)
                << "1" << carried << addresses << e.os << with(blockBody + tail, e.end);
        }
        // An empty switch and an empty OS act as "0": the plain header and LF.
        QTest::addRow("empty switch and empty setting are the plain header with LF")
            << "" << QStringList{} << QStringList{"10.0.0.1"} << ""
            << QByteArray("\norder allow,deny\nallow from all\ndeny from 10.0.0.1\n");
        // Switch "yes" drops the whole header, even its leading empty line, so the file starts
        // with the carried line.
        QTest::addRow("unknown switch writes no header")
            << "yes" << QStringList{"# mine"} << QStringList{"10.0.0.1"} << "0"
            << QByteArray("# mine\ndeny from 10.0.0.1\n");
        // With no addresses the file ends after the carried lines, and the last line still gets
        // its CRLF.
        QTest::addRow("nothing listed: header and carried lines only")
            << "0" << QStringList{"\n"} << QStringList{} << "2"
            << QByteArray("\r\norder allow,deny\r\nallow from all\r\n\r\n");
        // Trimming removes the tab and the CRLF around the address, not only spaces.
        QTest::addRow("tabs and line ends trimmed from addresses")
            << "0" << QStringList{} << QStringList{"\t10.0.0.9\r\n"} << "0"
            << QByteArray("\norder allow,deny\nallow from all\ndeny from 10.0.0.9\n");
        // An OS setting outside "0" to "2" yields an empty byte array rather than a file with some
        // default ending.
        QTest::addRow("unknown server OS writes nothing")
            << "0" << carried << addresses << "3" << QByteArray();
    }

    void bytes()
    {
        QFETCH(QString, switch403);
        QFETCH(QStringList, carried);
        QFETCH(QStringList, addresses);
        QFETCH(QString, serverOs);
        QFETCH(QByteArray, expected);
        QCOMPARE(access_file::build(switch403, carried, addresses, serverOs), expected);
    }

    void deniesFollowCarriedLinesInListOrder()
    {
        const QStringList lines =
            access_file::buildLines("0", {"  # keep me", "<Files x.html>", "</Files>"}, {"3.3.3.3", "1.1.1.1"});
        QCOMPARE(lines, QStringList({"", "order allow,deny", "allow from all", "# keep me", "<Files x.html>",
                                     "</Files>", "deny from 3.3.3.3", "deny from 1.1.1.1"}));
    }

    // The bare header's "allow from all" would override a file's own Order
    // and Allow lines; the 403 page block touches only that page.
    void headerBesideOwnRules_data()
    {
        // header is what must precede the carried lines; {""} is only the empty first line. An
        // Order or Allow line at top level, or inside a Limit or IfModule, drops the bare pair,
        // while switch "1" still writes the 403 block. An Order only inside Files, or deny rules
        // alone, keep the bare pair.
        QTest::addColumn<QString>("switch403");
        QTest::addColumn<QStringList>("carried");
        QTest::addColumn<QStringList>("header");
        const QStringList bare{"", "order allow,deny", "allow from all"};
        const QStringList block{"", "<Files 403.shtml>", "order allow,deny", "allow from all", "</Files>"};
        const QStringList whitelist{"Order Deny,Allow", "Deny from all", "Allow from 192.0.2.1"};
        QTest::newRow("own order, switch off") << "0" << whitelist << QStringList{""};
        QTest::newRow("own order, switch on") << "1" << whitelist << block;
        QTest::newRow("own allow only") << "" << QStringList{"Allow from all"} << QStringList{""};
        QTest::newRow("own order in a limit") << "0" << QStringList{"<Limit GET>", "Order Deny,Allow", "</Limit>"}
                                              << QStringList{""};
        QTest::newRow("own order in a guard") << "0"
                                              << QStringList{"<IfModule !mod_authz_core.c>", "order deny,allow",
                                                             "</IfModule>"}
                                              << QStringList{""};
        QTest::newRow("order only in a files section") << "0"
                                                       << QStringList{"<Files wp-config.php>", "order allow,deny",
                                                                      "deny from all", "</Files>"}
                                                       << bare;
        QTest::newRow("deny rules only") << "0" << QStringList{"Deny from env=bad_bot", "deny from all"} << bare;
    }

    // Expects the header, then the carried lines unchanged, then the single deny line.
    void headerBesideOwnRules()
    {
        QFETCH(QString, switch403);
        QFETCH(QStringList, carried);
        QFETCH(QStringList, header);
        QCOMPARE(access_file::buildLines(switch403, carried, {"10.0.0.1"}),
                 header + carried + QStringList{"deny from 10.0.0.1"});
    }

    // What the builder writes reads back as the same list and the same
    // carried lines, so building again changes nothing.
    void roundTrip_data()
    {
        // Pairs switch "0" or "1" with OS "0", "1" or "2": six rows.
        QTest::addColumn<QString>("switch403");
        QTest::addColumn<QString>("serverOs");
        for (const char *sw : {"0", "1"})
            for (const char *os : {"0", "1", "2"})
                QTest::addRow("switch %s, OS %s", sw, os) << sw << os;
    }

    void roundTrip()
    {
        QFETCH(QString, switch403);
        QFETCH(QString, serverOs);
        // The carried lines mix a comment, a Files section and an ErrorDocument, so parsing must
        // keep them beside the denies, and the CIDR and IPv6 addresses must come back exactly as
        // listed.
        const QStringList carried{"# blocked by hand", "<Files secret.html>", "require all denied", "</Files>",
                                  "ErrorDocument 403 /403.shtml"};
        const QStringList addresses{"10.0.0.1", "192.168.0.0/16", "2001:db8::1"};
        // Decodes as UTF-8, splits into lines and parses, the same path a fetched file takes.
        const auto reparse = [](const QByteArray &bytes) {
            return parseAccessFile(splitFetchedLines(QString::fromUtf8(bytes)));
        };
        const QByteArray first = access_file::build(switch403, carried, addresses, serverOs);
        const ParsedAccessFile parsed = reparse(first);
        QCOMPARE(parsed.addresses, addresses);
        // Parsed carried lines may keep their ends or spacing, so they are trimmed before
        // comparing with what was given.
        QStringList trimmed;
        for (const QString &line : parsed.carried)
            trimmed << line.trimmed();
        QCOMPARE(trimmed, carried);
        // The second build also passes the parsed rules. A third build from its reparse must equal
        // it byte for byte, so one read and build reaches a stable file.
        const QByteArray second = access_file::build(switch403, parsed.carried, parsed.addresses, serverOs, parsed.rules);
        const ParsedAccessFile again = reparse(second);
        QCOMPARE(again.addresses, addresses);
        QCOMPARE(access_file::build(switch403, again.carried, again.addresses, serverOs, again.rules), second);
    }

    // A listed host of a section's rule goes back into the rule its row was
    // read from while that row is listed, never into another rule of the
    // same address; what is left of the list goes to the top level, in order.
    void sectionHosts_data()
    {
        QTest::addColumn<QStringList>("carried");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("rules");    // each row's link to its rule
        QTest::addColumn<QStringList>("written");  // carried lines as built
        QTest::addColumn<QStringList>("top");      // deny lines at the end
        const QStringList limit{"<Limit GET POST>\n", "Deny from 10.0.0.1 10.0.0.2\n", "deny from 10.0.0.3\n",
                                "</Limit>\n"};
        const QStringList except{"<LimitExcept GET>\n", "deny from 10.0.0.4 300.2.3.4\n", "</LimitExcept>\n"};
        const QStringList limitWritten{"<Limit GET POST>", "Deny from 10.0.0.1 10.0.0.2", "deny from 10.0.0.3",
                                       "</Limit>"};
        QTest::newRow("unedited")
            << limit + except << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3", "300.2.3.4", "192.0.2.9"}
            << QStringList{"1.0", "1.1", "2.0", "5.1", ""}
            << limitWritten + QStringList{"<LimitExcept GET>", "deny from 10.0.0.4 300.2.3.4", "</LimitExcept>"}
            << QStringList{"deny from 192.0.2.9"};
        QTest::newRow("one host of a rule removed, a rule emptied, one added")
            << limit << QStringList{"10.0.0.2", "192.0.2.9"} << QStringList{"1.1", ""}
            << QStringList{"<Limit GET POST>", "deny from 10.0.0.2", "</Limit>"} << QStringList{"deny from 192.0.2.9"};
        QTest::newRow("unreadable word of a limitexcept removed, its readable one stays")
            << except << QStringList{} << QStringList{}
            << QStringList{"<LimitExcept GET>", "deny from 10.0.0.4", "</LimitExcept>"} << QStringList{};
        QTest::newRow("listed twice: the section keeps its row, the top level its own")
            << limit << QStringList{"10.0.0.3", "10.0.0.1", " 10.0.0.2", "10.0.0.3"}
            << QStringList{"", "1.0", "1.1", "2.0"} << limitWritten << QStringList{"deny from 10.0.0.3"};
        QTest::newRow("the section's row removed, the top level's row of the address stays")
            << limit << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"} << QStringList{"", "1.1", "2.0"}
            << QStringList{"<Limit GET POST>", "deny from 10.0.0.2", "deny from 10.0.0.3", "</Limit>"}
            << QStringList{"deny from 10.0.0.1"};
        // Without links the Limit keeps only its tags, and all three hosts go to the top in list
        // order.
        QTest::newRow("rows without a link are the top level's")
            << limit << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"} << QStringList{}
            << QStringList{"<Limit GET POST>", "</Limit>"}
            << QStringList{"deny from 10.0.0.1", "deny from 10.0.0.2", "deny from 10.0.0.3"};
        QTest::newRow("a link to another address, a line or a word that is none, or one taken, is no link")
            << limit << QStringList{"10.0.0.9", "10.0.0.1", "10.0.0.1", "10.0.0.3", "10.0.0.3", "10.0.0.2"}
            << QStringList{"1.1", "1.0", "1.0", "0.0", "2.1", "x"} << QStringList{"<Limit GET POST>", "deny from 10.0.0.1", "</Limit>"}
            << QStringList{"deny from 10.0.0.9", "deny from 10.0.0.1", "deny from 10.0.0.3", "deny from 10.0.0.3",
                           "deny from 10.0.0.2"};
        // The file's own order and allow pair and its later Allow line are carried unchanged, and
        // "3.0" links the Limit's deny line, so nothing reaches the top.
        QTest::newRow("after the file's own plain pair, kept as its own")
            << QStringList{"order allow,deny\n", "allow from all\n", "<Limit POST>\n", "deny from 10.0.0.1\n",
                           "</Limit>\n", "Allow from 192.0.2.1\n"}
            << QStringList{"10.0.0.1"} << QStringList{"3.0"}
            << QStringList{"order allow,deny", "allow from all", "<Limit POST>", "deny from 10.0.0.1", "</Limit>",
                           "Allow from 192.0.2.1"}
            << QStringList{};
        // Matching ignores letter case, and the linked line keeps its original spelling.
        QTest::newRow("letter case ignored")
            << QStringList{"<Limit POST>\n", "deny from 2001:DB8::1 Bad.Example\n", "</Limit>\n"}
            << QStringList{"2001:db8::1", "bad.example"} << QStringList{"1.0", "1.1"}
            << QStringList{"<Limit POST>", "deny from 2001:DB8::1 Bad.Example", "</Limit>"} << QStringList{};
        // A Limit nested in IfModule gives no hosts to the list, so its deny line stays as written
        // even with nothing listed.
        QTest::newRow("a limit inside another section is not the list's")
            << QStringList{"<IfModule mod_access_compat.c>\n", "<Limit POST>\n", "deny from 10.0.0.5\n", "</Limit>\n",
                           "</IfModule>\n"}
            << QStringList{} << QStringList{}
            << QStringList{"<IfModule mod_access_compat.c>", "<Limit POST>", "deny from 10.0.0.5", "</Limit>",
                           "</IfModule>"}
            << QStringList{};
    }

    // Switch "yes" writes no header, so the built lines are exactly the carried ones followed by
    // the top-level denies. The second half encodes with LF, reparses and rebuilds with the parsed
    // links to confirm a fixed point.
    void sectionHosts()
    {
        QFETCH(QStringList, carried);
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, rules);
        QFETCH(QStringList, written);
        QFETCH(QStringList, top);
        QCOMPARE(access_file::buildLines("yes", carried, addresses, rules), written + top);
        // What it writes reads back as the same list and builds the same file.
        const QByteArray file = access_file::encodeLines(written + top, "0");
        const ParsedAccessFile parsed = parseAccessFile(splitFetchedLines(QString::fromUtf8(file)));
        QCOMPARE(access_file::encodeLines(access_file::buildLines("yes", parsed.carried, parsed.addresses, parsed.rules),
                                          "0"),
                 file);
    }

    void serverOsSettings_data()
    {
        // Only the exact texts "", "0", "1" and "2" are valid. A blank, a trailing space or an OS
        // name is invalid, and lineEnd then gives no value.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("empty") << "" << true << QByteArray("\n");
        QTest::newRow("Linux") << "0" << true << QByteArray("\n");
        // Apache on a Mac reads lines at LF, as everywhere.
        QTest::newRow("Mac") << "1" << true << QByteArray("\n");
        QTest::newRow("Windows") << "2" << true << QByteArray("\r\n");
        QTest::newRow("3") << "3" << false << QByteArray();
        QTest::newRow("blank") << " " << false << QByteArray();
        QTest::newRow("padded") << "1 " << false << QByteArray();
        QTest::newRow("word") << "Linux" << false << QByteArray();
    }

    void serverOsSettings()
    {
        QFETCH(QString, setting);
        QFETCH(bool, valid);
        QFETCH(QByteArray, end);
        QCOMPARE(access_file::isValidServerOs(setting), valid);
        // value_or turns an absent line end into an empty array to match the invalid rows.
        QCOMPARE(access_file::lineEnd(setting).value_or(QByteArray()), end);
    }

    // Carried-over lines in a file that is not UTF-8 must go back unchanged.
    void textEncodingRoundTrip_data()
    {
        // latin1 is the flag decodeText must report; the rows whose bytes are not valid UTF-8
        // expect it set.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("latin1");
        QTest::newRow("ascii") << QByteArray("# plain\ndeny from 1.2.3.4\n") << false;
        QTest::newRow("utf-8") << QByteArray("# caf\xc3\xa9 \xe2\x80\x94 office\n") << false;
        QTest::newRow("latin-1") << QByteArray("# caf\xe9 du coin\nErrorDocument 403 /r\xe9" "fus.html\n") << true;
        // Blanks to Unicode, not to Apache: part of the line.
        QTest::newRow("latin-1 no-break space") << QByteArray("Header set X-Tag a\xa0\n\xa0# b\n") << true;
        // Multi-byte UTF-8 blank characters at line ends and starts must come back byte for byte,
        // so no step may trim them.
        QTest::newRow("utf-8 blanks") << QByteArray("Header set X-Tag a\xc2\xa0\n\xe3\x80\x80# b\xc2\x85\n")
                                      << false;
        // The byte order mark at the start must be written back too.
        QTest::newRow("utf-8 byte order mark") << QByteArray("\xef\xbb\xbf" "deny from 1.2.3.4\n") << false;
    }

    void textEncodingRoundTrip()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, latin1);
        // Starts opposite to the expected value, so the comparison proves decodeText set the flag.
        bool wasLatin1 = !latin1;
        const QString text = access_file::decodeText(file, &wasLatin1);
        QCOMPARE(wasLatin1, latin1);
        // Re-encoding the split lines with LF and the reported flag must give the original bytes,
        // including the final line end.
        QCOMPARE(access_file::encodeLines(splitFetchedLines(text), "0", wasLatin1), file);
    }
};

// QTEST_GUILESS_MAIN runs the slots with a core application only, since nothing here opens a
// window.
QTEST_GUILESS_MAIN(BuilderTest)
#include "test_builder.moc"
