// A directive that Apache reads over several lines (a backslash right before
// the line end joins the next line, blanks and all) goes back as it came: a
// real Apache 2.4 answers the uploaded file exactly as it answers the file it
// came from, status line, headers and error pages alike.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/apache_server.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/access_file_builder.h"
#include "transfer/access_file_parser.h"
#include "transfer/file_upload_palette.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <sys/time.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// One request put to Apache. The header bytes are raw request lines, each ending in CR LF; an
// empty value sends the request with no extra headers.
struct Probe
{
    QString client;
    QString path;
    QByteArray headers;
};

// What every file is asked: plain visitors, listed ones, a missing page, two
// user agents that files refuse, a page that a <Files> section guards.
const QList<Probe> kProbes{
    {"192.0.2.1", "/index.html", {}},
    {"192.0.2.66", "/index.html", {}},
    {"198.51.100.7", "/index.html", {}},
    {"192.0.2.1", "/nope.html", {}},
    {"192.0.2.1", "/index.html", "User-Agent: Evil Crawler\r\n"},
    {"192.0.2.1", "/index.html", "User-Agent: Bad Bot\r\n"},
    {"192.0.2.1", "/wp-config.php", {}},
};
// Indexes into kProbes, so the order here must match that list. Shape::probe and the round-trip
// checks pick answers by these names.
enum { Plain, Listed, Other, Missing, EvilAgent, BadAgent, Guarded };

// One fixture: a site file holding a continued directive, the lists the fetch must make of it, and
// what Apache must show to prove the directive took effect.
struct Shape
{
    const char *name;
    QByteArray file;       // as fetched
    // "0" writes LF and "2" writes CR LF. The two "CR LF" fixtures differ only here, and only
    // their kept bytes change.
    QString serverOs;      // the line end the upload writes
    // Compared with the first column of Listbox1 after the fetch. An empty list means the file has
    // no deny line that the fetch lists.
    QStringList listed;    // the IP list after the fetch
    // Checked with contains, so these bytes must appear unbroken in the uploaded file: the
    // backslash, the line end and the leading blanks.
    QByteArray kept;       // lines the upload writes exactly so
    // An index named by the enum above. meant() looks for `shows` only in this probe's answer.
    int probe;             // the original's answer to this probe
    QByteArray shows;      // holds this: the fixture means what it says
};

// Builds a fresh list on each call. sameAnswers_data stores only an index, and sameAnswers calls
// this again, so entries must keep their order.
QList<Shape> shapes()
{
    return {
        {"ErrorDocument path on a blank-led line",
         "ErrorDocument 404\\\n    /missing.html\ndeny from 192.0.2.66\n", "0", {"192.0.2.66"},
         "ErrorDocument 404\\\n    /missing.html\n", Missing, "missing page"},
        {"ErrorDocument text inside Files",
         "<Files index.html>\nErrorDocument 403 \"Go\\\n   away  \"  \nOrder Allow,Deny\nAllow from all\n"
         "Deny from 192.0.2.66\n</Files>\ndeny from 198.51.100.7\n",
         "0", {"198.51.100.7"}, "ErrorDocument 403 \"Go\\\n   away  \"  \n", Listed, "Go   away"},
        {"Header value inside IfModule",
         "<IfModule mod_headers.c>\n  Header set X-Note \"a\\\n   b\"\n</IfModule>\ndeny from 192.0.2.66\n", "0",
         {"192.0.2.66"}, "  Header set X-Note \"a\\\n   b\"\n", Plain, "X-Note: a   b"},
        {"Header inside Files", "<Files index.html>\nHeader set X-Note \\\n  \"in\\\n  files\"\n</Files>\n", "0", {},
         "Header set X-Note \\\n  \"in\\\n  files\"\n", Plain, "X-Note: in  files"},
        {"SetEnvIf agent pattern with its deny rule",
         "SetEnvIfNoCase User-Agent \"Evil\\\n Crawler\" bad_bot\nOrder Allow,Deny\nAllow from all\n"
         "Deny from env=bad_bot\nDeny from 192.0.2.66\n",
         "0", {"192.0.2.66"}, "SetEnvIfNoCase User-Agent \"Evil\\\n Crawler\" bad_bot\n", EvilAgent, "403 Forbidden"},
        {"RewriteCond pattern inside IfModule",
         "<IfModule mod_rewrite.c>\nRewriteEngine On\nRewriteCond %{HTTP_USER_AGENT} \"^Bad\\\n Bot\" [NC]\n"
         "RewriteRule ^ - [F]\n</IfModule>\ndeny from 192.0.2.66\n",
         "0", {"192.0.2.66"}, "RewriteCond %{HTTP_USER_AGENT} \"^Bad\\\n Bot\" [NC]\n", BadAgent, "403 Forbidden"},
        {"deny rule continued, not listed", "deny from 203.0.113.9\ndeny from 192.0.2.66\\\n 198.51.100.7\n", "0",
         {"203.0.113.9"}, "deny from 192.0.2.66\\\n 198.51.100.7\n", Other, "403 Forbidden"},
        {"deny rule continued inside Limit",
         "<Limit GET>\ndeny from 192.0.2.66 \\\n\t198.51.100.7\n</Limit>\ndeny from 203.0.113.9\n", "0",
         {"203.0.113.9"}, "deny from 192.0.2.66 \\\n\t198.51.100.7\n", Other, "403 Forbidden"},
        {"comment continued over a rule", "# off for now \\\ndeny from 192.0.2.66\ndeny from 198.51.100.7\n", "0",
         {"198.51.100.7"}, "# off for now \\\ndeny from 192.0.2.66\n", Listed, "200 OK"},
        {"comment with backslash then blank", "# blocked below \\ \ndeny from 192.0.2.66\n", "0", {"192.0.2.66"},
         "# blocked below \\ \n", Listed, "403 Forbidden"},
        {"Header with backslash then blank", "Header set X-One one\\ \n  Header set X-Two two\n", "0", {},
         "Header set X-One one\\ \n", Plain, "X-Two: two"},
        {"blank line ends the directive", "Header set X-One one\\\n\n\ndeny from 192.0.2.66\nHeader set X-Two two\n",
         "0", {"192.0.2.66"}, "Header set X-One one\\\n\n", Plain, "X-Two: two"},
        {"doubled backslash still joins", "Header set X-Note \"a\\\\\\\n   b\"\ndeny from 192.0.2.66\n", "0",
         {"192.0.2.66"}, "Header set X-Note \"a\\\\\\\n   b\"\n", Plain, "X-Note: a\\   b"},
        {"CR LF kept",
         "Header set X-Note \"a\\\r\n   b\"\r\nErrorDocument 404\\\r\n    /missing.html\r\ndeny from 192.0.2.66\r\n", "2",
         {"192.0.2.66"}, "Header set X-Note \"a\\\r\n   b\"\r\nErrorDocument 404\\\r\n    /missing.html\r\n", Missing,
         "missing page"},
        {"CR LF written with LF",
         "Header set X-Note \"a\\\r\n   b\"\r\nErrorDocument 404\\\r\n    /missing.html\r\ndeny from 192.0.2.66\r\n", "0",
         {"192.0.2.66"}, "Header set X-Note \"a\\\n   b\"\nErrorDocument 404\\\n    /missing.html\n", Plain,
         "X-Note: a   b"},
        {"file ends inside a directive", "deny from 192.0.2.66\nHeader set X-One one\\\n", "0", {"192.0.2.66"},
         "Header set X-One one\\\n", Plain, "X-One: one"},
        {"Order over two lines closing the site", "Order\\\n  Deny,Allow\nDeny from all\n", "0", {},
         "Order\\\n  Deny,Allow\n", Plain, "403 Forbidden"},
        {"Files opener over two lines",
         "<Files \\\n  wp-config.php>\nOrder Allow,Deny\nDeny from all\n</Files>\ndeny from 192.0.2.66\n", "0",
         {"192.0.2.66"}, "<Files \\\n  wp-config.php>\n", Guarded, "403 Forbidden"},
    };
}

// A site file holding most shapes at once, for the road through a real FTP
// server; it ends inside a directive.
const QByteArray kSite = "ErrorDocument 404\\\n    /missing.html\n"
                         "<IfModule mod_headers.c>\n  Header set X-Note \"a\\\n   b\"\n</IfModule>\n"
                         "SetEnvIfNoCase User-Agent \"Evil\\\n Crawler\" bad_bot\nDeny from env=bad_bot\n"
                         "<IfModule mod_rewrite.c>\nRewriteEngine On\nRewriteCond %{HTTP_USER_AGENT} \"^Bad\\\n Bot\" [NC]\n"
                         "RewriteRule ^ - [F]\n</IfModule>\n"
                         "# blocked below \\ \ndeny from 192.0.2.66\n"
                         "deny from 203.0.113.9\\\n 198.51.100.7\n"
                         "Header set X-One one\\\n";

QString describe(const Probe &p)
{
    // trimmed() drops the header's trailing CR LF so the message stays on one line.
    return p.path + " from " + p.client + (p.headers.isEmpty() ? QString() : " with " + QString(p.headers.trimmed()));
}

// One raw answer per probe, in kProbes order. Two results can then be compared index by index, or
// whole with ==.
QList<QByteArray> answers(const ApacheServer &apache)
{
    QList<QByteArray> out;
    for (const Probe &p : kProbes)
        out.append(apache.answer(p.client, p.path, p.headers));
    return out;
}

// The answers of the original hold `shows` at `probe`, none is empty or 500.
bool meant(const QList<QByteArray> &original, int probe, const QByteArray &shows, QByteArray *why)
{
    // Rejects a fixture if any answer is empty or a 500, which Apache returns when it cannot read
    // an .htaccess. Two such answers would match without proving anything.
    for (qsizetype i = 0; i < original.size(); ++i)
        if (original[i].isEmpty() || original[i].startsWith("HTTP/1.1 500")) {
            *why = describe(kProbes[i]).toUtf8() + ": " + original[i];
            return false;
        }
    *why = describe(kProbes[probe]).toUtf8() + ": " + original[probe];
    return original[probe].contains(shows);
}

// Where the two differ, which probe and how.
QByteArray difference(const QList<QByteArray> &original, const QList<QByteArray> &rebuilt)
{
    // Reports the first probe whose answers differ and returns empty when all match. It indexes
    // rebuilt by original's size, so both lists must come from answers().
    for (qsizetype i = 0; i < original.size(); ++i)
        if (original[i] != rebuilt[i])
            return describe(kProbes[i]).toUtf8() + "\n--- original:\n" + original[i] + "\n--- uploaded:\n" + rebuilt[i];
    return {};
}

// The served pages, a minute old: Apache gives a page written within the
// last second a weak ETag, which would tell two answers apart.
bool writeDocuments(const QString &folder)
{
    // missing.html is written with mode 0644 so Apache can serve it as the 404 page.
    const QString missing = folder + "/missing.html";
    if (!writeFile(missing, "missing page\n") || !setMode(missing, 0644))
        return false;
    // Sets both the access time and the modification time to sixty seconds ago.
    const timeval past[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    // utimes fails for any of these four names that is not in the folder, which makes the whole
    // call fail. The other three must therefore already exist.
    for (const char *name : {"index.html", "wp-config.php", "403.shtml", "missing.html"})
        if (::utimes(QFile::encodeName(folder + "/" + name).constData(), past) != 0)
            return false;
    return true;
}

// The addresses the fetch listed: column 0 of each Listbox1 row, in row order.
QStringList listed(Window1 *w)
{
    QStringList out;
    for (int r = 0; r < w->Listbox1->listCount(); ++r)
        out.append(w->Listbox1->cell(r, 0));
    return out;
}

}

// One Apache and one running app serve every test. Each test replaces Apache's access file and the
// app's working copy, so no test relies on what an earlier one left behind.
class ContinuedLinesTest : public QObject
{
    Q_OBJECT

    ApacheServer m_apache;
    // Held by pointer so the app can start after Apache in initTestCase and be destroyed before
    // Apache stops in cleanupTestCase.
    std::unique_ptr<StartedApp> m_run;

    // The fetch completion reads the working copy into the lists.
    void fetchCopy(Window1 *w, const QByteArray &file)
    {
        // The working copy is overwritten before DoneField1 is set, so the completion reads this
        // file and not an earlier one.
        QVERIFY(writeFile(w->workingCopyPath(), file));
        w->DoneField1.set("1");
        // Checked right after set(): the value must already read "2", the state a completed fetch
        // leaves behind.
        QCOMPARE(w->DoneField1.text(), QString("2"));
    }

    // The file the Upload button builds from the lists.
    static QByteArray built(Window1 *w, const QString &switch403, const QString &serverOs)
    {
        // Rebuilds the upload from the lists alone. Carried lines come from Listbox4; addresses
        // and rules come from listedRows. The encoding is told the line end and whether the
        // fetched file was Latin-1.
        QStringList carried, addresses, rules;
        for (int r = 0; r < w->Listbox4.rowCount(); ++r)
            carried.append(w->Listbox4.cell(r, 0));
        w->listedRows(&addresses, &rules);
        return access_file::encodeLines(access_file::buildLines(switch403, carried, addresses, rules), serverOs,
                                        w->fetchedLatin1);
    }

    // Sets the preferences' 403 switch through the dialog itself.
    static void set403(bool on)
    {
        Window1::existing()->Toolbar1_Action("ToolItemPreferences");
        WindowP *p = WindowP::existing();
        // click() toggles the box, so it is clicked only when its state differs from the one
        // wanted.
        if (p->CheckBox3->isChecked() != on)
            p->CheckBox3->click();
        p->CloseButton1->click();
    }

private slots:
    // Apache and its documents come up before the app starts.
    void initTestCase()
    {
        QVERIFY2(m_apache.start(), "apache2 did not start");
        QVERIFY(writeDocuments(m_apache.documentRoot()));
        m_run = std::make_unique<StartedApp>();
        QVERIFY(m_run->started);
        // No backup question after a fetch.
        WindowP::instance()->EditFieldB->setText("0");
    }

    // Tears down in the reverse of the start-up order.
    void cleanupTestCase()
    {
        m_run.reset();
        m_apache.stop();
    }

    // Each shape runs twice, with the 403 switch on ("1") and off ("0"). The row carries the
    // shape's index into shapes().
    void sameAnswers_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("switch403");
        const QList<Shape> all = shapes();
        for (qsizetype i = 0; i < all.size(); ++i) {
            QTest::addRow("%s, 403 switch on", all[i].name) << int(i) << "1";
            QTest::addRow("%s, 403 switch off", all[i].name) << int(i) << "0";
        }
    }

    void sameAnswers()
    {
        QFETCH(int, shape);
        QFETCH(QString, switch403);
        const Shape s = shapes().at(shape);
        Window1 *w = Window1::existing();

        // Serves the fixture itself first. Its answers are the reference the rebuilt file must
        // match, and meant() proves the fixture shows its effect.
        QVERIFY(m_apache.setAccessFile(s.file));
        const QList<QByteArray> original = answers(m_apache);
        QByteArray why;
        QVERIFY2(meant(original, s.probe, s.shows, &why), why.constData());

        fetchCopy(w, s.file);
        QCOMPARE(listed(w), s.listed);
        // The upload is built without any FTP, straight from the lists that fetchCopy filled.
        const QByteArray uploaded = built(w, switch403, s.serverOs);
        QVERIFY(m_apache.setAccessFile(uploaded));
        const QList<QByteArray> rebuilt = answers(m_apache);
        // All seven probes must answer byte for byte as they did for the original: status line,
        // headers and body.
        QVERIFY2(rebuilt == original, difference(original, rebuilt).constData());
        QVERIFY2(uploaded.contains(s.kept), uploaded.constData());

        // Fetched again, it stays as it is.
        fetchCopy(w, uploaded);
        // Fetching the uploaded file must give the same lists and build the same bytes again, so
        // repeated uploads never drift.
        QCOMPARE(listed(w), s.listed);
        QCOMPARE(built(w, switch403, s.serverOs), uploaded);
    }

    // Access, Upload with the 403 switch on and off, Upload Backup of the
    // fetched copy, through a real FTP server to the folder Apache serves:
    // Apache answers as it answered the site's own file.
    void roundTripsThroughTheServer()
    {
        FtpServer server;
        // The site's live .htaccess lives under the FTP server's root in www, and Apache serves
        // that same folder.
        QVERIFY(openSite(server));
        const QString www = server.root() + "/www";
        const QString live = www + "/.htaccess";
        QVERIFY(server.putFile("www/.htaccess", kSite));
        // Mode 0644 lets Apache, started as www-data, read the file the FTP server holds.
        QVERIFY(setMode(live, 0644));
        ApacheServer apache;
        QVERIFY2(apache.start(www, "www-data"), "apache2 did not start");
        QVERIFY(writeDocuments(www));
        const QList<QByteArray> original = answers(apache);
        QByteArray why;
        // Checks the combined site file against its own fixtures. Plain appears twice because both
        // X-Note and the X-One directive at the file's end must take effect.
        for (const auto &[probe, shows] : {std::pair{int(Missing), QByteArray("missing page")},
                                           {int(Plain), QByteArray("X-Note: a   b")},
                                           {int(Plain), QByteArray("X-One: one")},
                                           {int(Listed), QByteArray("403 Forbidden")},
                                           {int(Other), QByteArray("403 Forbidden")},
                                           {int(EvilAgent), QByteArray("403 Forbidden")},
                                           {int(BadAgent), QByteArray("403 Forbidden")}})
            QVERIFY2(meant(original, probe, shows, &why), why.constData());

        Window1 *w = Window1::existing();
        const QString exports = m_run->home.path() + "/exports";
        QVERIFY(QDir().mkpath(exports));
        set403(true);
        // The duplicate the fetch offers, in the export folder.
        WindowP::instance()->DefaultField1->setText(exports);
        WindowP::instance()->EditFieldB->setText("1");
        m_run->prompts->yesNoAnswers = {true};
        QVERIFY(fetch(w));
        WindowP::instance()->EditFieldB->setText("0");
        QCOMPARE(listed(w), QStringList{"192.0.2.66"});
        // Exactly one backup folder must appear, and its htaccess.txt must equal the site file
        // byte for byte.
        const QStringList copies = QDir(exports).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(copies.size(), 1);
        const QString backup = exports + "/" + copies.first() + "/htaccess.txt";
        QCOMPARE(readFile(backup), kSite);

        // For each switch setting: upload, check the switch's own marker and the continued
        // ErrorDocument, compare Apache's answers with the original's, then fetch again.
        for (bool on : {true, false}) {
            set403(on);
            QVERIFY(upload(w));
            const QByteArray uploaded = readFile(live);
            QVERIFY2(uploaded.contains(on ? "<Files 403.shtml>" : "allow from all"), uploaded.constData());
            QVERIFY2(uploaded.contains("ErrorDocument 404\\\n    /missing.html\n"), uploaded.constData());
            const QList<QByteArray> rebuilt = answers(apache);
            QVERIFY2(rebuilt == original, difference(original, rebuilt).constData());
            QVERIFY(fetch(w));
            QCOMPARE(listed(w), QStringList{"192.0.2.66"});
        }

        // The file chooser is answered with the backup path, so Upload Backup sends the untouched
        // copy back to the live file.
        m_run->prompts->fileAnswers = {backup};
        w->_FTPUpload_Action();
        QVERIFY(finished(QPointer<Window9>(Window9::existing())));
        QCOMPARE(readFile(live), kSite);
        const QList<QByteArray> restored = answers(apache);
        QVERIFY2(restored == original, difference(original, restored).constData());
        // The whole round trip must finish with no message shown to the user.
        QCOMPARE(m_run->prompts->messages(), QStringList());
    }

    // Apache's continuation rule, asked of Apache: which lines it joins, and
    // that the parser joins the same ones.
    void joinedAsApacheJoins_data()
    {
        QTest::addColumn<QByteArray>("file");
        // Each row asks Apache how it joins lines. X-B after the row's lines must always appear,
        // which shows Apache read the file to its end.
        QTest::addColumn<QByteArray>("header");  // X-A as Apache sends it, empty for none
        const QByteArray tail = "Header set X-B b\n";
        QTest::newRow("backslash, line end") << "Header set X-A \"1\\\n 2\"\n" + tail << QByteArray("1 2");
        QTest::newRow("backslash, CR LF") << "Header set X-A \"1\\\r\n 2\"\r\n" + tail << QByteArray("1 2");
        // A blank or tab after the backslash stops the join, so X-A keeps the backslash as part of
        // its value: 1\.
        QTest::newRow("backslash, blank") << "Header set X-A 1\\ \n" + tail << QByteArray("1\\");
        QTest::newRow("backslash, tab") << "Header set X-A 1\\\t\n" + tail << QByteArray("1\\");
        QTest::newRow("two backslashes") << "Header set X-A \"1\\\\\n 2\"\n" + tail << QByteArray("1\\ 2");
        // The continued comment swallows the Header line after it, so Apache sends no X-A at all.
        QTest::newRow("comment") << "# X-A \\\nHeader set X-A 1\n" + tail << QByteArray();
        QTest::newRow("comment, backslash, blank") << "# X-A \\ \nHeader set X-A 1\n" + tail << QByteArray("1");
    }

    void joinedAsApacheJoins()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, header);
        QVERIFY(m_apache.setAccessFile(file));
        const QByteArray answer = m_apache.answer("192.0.2.1", "/index.html");
        QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.contains("X-B: b\r\n"), answer.constData());
        // X-A must be present exactly when the row names a value for it.
        QCOMPARE(answer.contains("X-A: "), !header.isEmpty());
        if (!header.isEmpty())
            QVERIFY2(answer.contains("X-A: " + header + "\r\n"), answer.constData());

        Window1 *w = Window1::existing();
        fetchCopy(w, file);
        // None of these files has a deny line, so the fetch lists nothing.
        QVERIFY(listed(w).isEmpty());
        // A file with CR LF is written back with CR LF ("2"); any other is written with LF ("0").
        const QByteArray uploaded = built(w, "1", file.contains("\r\n") ? "2" : "0");
        QVERIFY(m_apache.setAccessFile(uploaded));
        // The rebuilt file must draw the very same answer from Apache as the file it came from.
        QCOMPARE(m_apache.answer("192.0.2.1", "/index.html"), answer);
    }
};

QTEST_MAIN(ContinuedLinesTest)
#include "test_continued_lines.moc"
