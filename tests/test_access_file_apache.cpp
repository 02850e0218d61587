// A fetched .htaccess taken through the fetch completion, the parser and the
// builder means the same to a real Apache 2.4 (mod_access_compat) as the
// file it came from, for every method; a listed address added is refused and
// a removed one is no longer refused by the list. A word Apache cannot read,
// which takes the whole site down, is a row the owner can remove.
#include "core/address_rule.h"
#include "core/preferences_window.h"
#include "main_window/ip_detail_palette.h"
#include "main_window/main_window.h"
#include "support/apache_server.h"
#include "support/test_env.h"
#include "transfer/access_file_builder.h"
#include "transfer/access_file_parser.h"

#include <QHelpEvent>
#include <QHostAddress>
#include <QLabel>
#include <QTextEdit>
#include <QToolTip>
#include <QLineEdit>
#include <QtTest>

using namespace tarnwick;

namespace {

const QString kAdded = "203.0.113.200";

struct Probe
{
    QString client;
    QString path;
    QByteArray method = "GET";
    QByteArray headers;
};

struct Shape
{
    const char *name;
    QByteArray file;          // as fetched
    QString serverOs;         // the line end the upload writes
    QStringList listed;       // the IP list after the fetch
    QString removed;          // taken off the list
    QByteArray removedLine;   // the file's line that names it
    QStringList refused;      // clients the file itself refuses /index.html
    bool listRefuses = true;  // the file's own rules let the list refuse
    QList<Probe> extra;
    // Where sections name methods: the clients refused /index.html by a
    // method, for each method whose answer is not GET's.
    QMap<QByteArray, QStringList> byMethod = {};
};

const QStringList kClients{"192.0.2.1", "192.0.2.66", "198.51.100.7", "203.0.113.9", kAdded, "2001:db8::5"};
const QStringList kPaths{"/index.html", "/wp-config.php", "/403.shtml"};

QList<Shape> shapes()
{
    QList<Probe> bots{{"203.0.113.9", "/index.html", "GET", "User-Agent: BadBot/2.0\r\n"},
                      {"203.0.113.9", "/index.html", "GET", "Referer: http://spam.example/x\r\n"}};
    return {
        {"a: own Allow,Deny with allowed ranges",
         "# Search engine ranges stay open\nOrder Allow,Deny\nAllow from all\nAllow from 198.51.100.0/24\n"
         "Allow from 2001:db8::/32\nDeny from 192.0.2.66\nDeny from 198.51.100.7\nDeny from 2001:db8::5\n",
         "0", {"192.0.2.66", "198.51.100.7", "2001:db8::5"}, "192.0.2.66", "Deny from 192.0.2.66\n",
         {"192.0.2.66", "198.51.100.7", "2001:db8::5"}},
        {"a: earlier upload that kept the allowed ranges",
         "\norder allow,deny\nallow from all\nAllow from 198.51.100.0/24\ndeny from 192.0.2.66\n"
         "deny from 198.51.100.7\n",
         "0", {"192.0.2.66", "198.51.100.7"}, "198.51.100.7", "deny from 198.51.100.7\n", {"192.0.2.66", "198.51.100.7"}},
        {"b: bots refused by environment",
         "SetEnvIfNoCase User-Agent \"BadBot\" bad_bot\nSetEnvIfNoCase Referer \"spam\\.example\" spam_ref\n"
         "Deny from env=bad_bot\nDeny from env=spam_ref\ndeny from 192.0.2.66\ndeny from 198.51.100.7\n",
         "0", {"192.0.2.66", "198.51.100.7"}, "198.51.100.7", "deny from 198.51.100.7\n", {"192.0.2.66", "198.51.100.7"},
         true, bots},
        {"c: hosts in a Limit section",
         "<Limit GET POST>\norder allow,deny\ndeny from 192.0.2.66\ndeny from 198.51.100.0/24\nallow from all\n"
         "</Limit>\n",
         "0", {"192.0.2.66", "198.51.100.0/24"}, "192.0.2.66", "deny from 192.0.2.66\n", {"192.0.2.66", "198.51.100.7"},
         true, {}, {{"OPTIONS", {}}}},
        {"hosts of one rule in a Limit section, one of them removed",
         "# readers only\n<Limit GET POST>\nDeny from 192.0.2.66 198.51.100.7\n</Limit>\ndeny from 203.0.113.9\n", "0",
         {"192.0.2.66", "198.51.100.7", "203.0.113.9"}, "198.51.100.7", " 198.51.100.7",
         {"192.0.2.66", "198.51.100.7", "203.0.113.9"}, true, {}, {{"OPTIONS", {"203.0.113.9"}}}},
        {"hosts in a LimitExcept section",
         "<LimitExcept GET POST>\nDeny from 192.0.2.66\nDeny from 2001:db8::/64\n</LimitExcept>\n"
         "deny from 198.51.100.7\n",
         "0", {"198.51.100.7"}, "198.51.100.7", "deny from 198.51.100.7\n", {"198.51.100.7"}, true, {},
         {{"OPTIONS", {"192.0.2.66", "198.51.100.7", "2001:db8::5"}}}},
        {"Limit and LimitExcept with their own order",
         "<Limit POST>\nOrder Deny,Allow\nDeny from all\nAllow from 192.0.2.1\nDeny from 198.51.100.7\n</Limit>\n"
         "<LimitExcept GET POST HEAD>\nOrder Allow,Deny\nAllow from all\nDeny from 203.0.113.9\n</LimitExcept>\n"
         "deny from 192.0.2.66\n",
         "0", {"198.51.100.7", "192.0.2.66"}, "192.0.2.66", "deny from 192.0.2.66\n", {"192.0.2.66"}, true, {},
         {{"POST", {"192.0.2.66", "198.51.100.7", "203.0.113.9", kAdded, "2001:db8::5"}},
          {"OPTIONS", {"192.0.2.66", "203.0.113.9"}}}},
        {"d: the owner's whitelist",
         "Order Deny,Allow\nDeny from all\nAllow from 192.0.2.1\nDeny from 198.51.100.7\n", "0", {"198.51.100.7"},
         "198.51.100.7", "Deny from 198.51.100.7\n", {"192.0.2.66", "198.51.100.7", "203.0.113.9", kAdded, "2001:db8::5"}},
        {"own Allow,Deny open to one range only",
         "Order Allow,Deny\nAllow from 192.0.2.0/24\nDeny from 192.0.2.66\n", "0", {"192.0.2.66"}, "192.0.2.66",
         "Deny from 192.0.2.66\n", {"192.0.2.66", "198.51.100.7", "203.0.113.9", kAdded, "2001:db8::5"}},
        {"e: no Order, Allow from all last", "deny from 192.0.2.66\ndeny from 198.51.100.7\nAllow from all\n", "0",
         {"192.0.2.66", "198.51.100.7"}, "192.0.2.66", "deny from 192.0.2.66\n", {}, false},
        {"rules guarded by IfModule",
         "<IfModule !mod_authz_core.c>\nOrder Allow,Deny\nAllow from all\nDeny from 192.0.2.66\n</IfModule>\n"
         "<IfModule mod_access_compat.c>\nDeny from 198.51.100.7\n</IfModule>\ndeny from 203.0.113.0/25\n",
         "0", {"203.0.113.0/25"}, "203.0.113.0/25", "deny from 203.0.113.0/25\n", {"198.51.100.7", "203.0.113.9"}},
        {"wp-config.php denied to all",
         "# BEGIN WordPress\n<IfModule mod_rewrite.c>\nRewriteEngine On\nRewriteRule ^index\\.php$ - [L]\n"
         "</IfModule>\n# END WordPress\n<Files wp-config.php>\norder allow,deny\ndeny from all\n</Files>\n"
         "deny from 192.0.2.66\ndeny from 198.51.100.7\n",
         "0", {"192.0.2.66", "198.51.100.7"}, "192.0.2.66", "deny from 192.0.2.66\n", {"192.0.2.66", "198.51.100.7"}},
        {"CRLF with Latin-1 comments",
         "# Sperrliste f\xfcr St\xf6renfriede\r\nOrder Allow,Deny\r\nAllow from all\r\n"
         "Allow from 198.51.100.0/24\r\n# l\xe4stig:\r\nDeny from 192.0.2.66\r\nDeny from 198.51.100.7\r\n",
         "2", {"192.0.2.66", "198.51.100.7"}, "192.0.2.66", "Deny from 192.0.2.66\r\n", {"192.0.2.66", "198.51.100.7"}},
        {"CR with Latin-1 comments, Mac", "# Bloqu\xe9s\rdeny from 192.0.2.66\rdeny from 198.51.100.0/24\r", "1",
         {"192.0.2.66", "198.51.100.0/24"}, "198.51.100.0/24", "deny from 198.51.100.0/24\r",
         {"192.0.2.66", "198.51.100.7"}},
        {"what an earlier Mac upload wrote, Mac",
         "\rorder allow,deny\rallow from all\r# mine\r<Limit POST>\rdeny from 203.0.113.9\r</Limit>\r"
         "deny from 192.0.2.66\rdeny from 198.51.100.7\r",
         "1", {"203.0.113.9", "192.0.2.66", "198.51.100.7"}, "192.0.2.66", "deny from 192.0.2.66\r",
         {"192.0.2.66", "198.51.100.7"}, true, {}, {{"POST", {"192.0.2.66", "198.51.100.7", "203.0.113.9"}}}},
        {"LF lines with a CR inside one, Mac",
         "# was: deny from 192.0.2.66\rdeny from 203.0.113.9\ndeny from 198.51.100.7\n", "1", {"198.51.100.7"},
         "198.51.100.7", "deny from 198.51.100.7\n", {"198.51.100.7"}},
    };
}

// What the file was meant to say. Apache ends lines at LF only, so to it a
// file with CR line ends (what an earlier "Mac" upload wrote) is one line:
// a comment or an error. The fetch reads its lines, and the upload writes
// them so Apache reads them: its reference is those lines.
QByteArray apacheView(QByteArray file)
{
    if (!file.contains('\n'))
        file.replace('\r', '\n');
    return file;
}

QList<Probe> probesOf(const Shape &shape)
{
    QList<Probe> probes;
    for (const QString &client : kClients) {
        for (const QString &path : kPaths)
            probes.append({client, path});
        for (const char *method : {"POST", "OPTIONS"})
            probes.append({client, "/index.html", method});
    }
    return probes + shape.extra;
}

// A plain request for /index.html: what the shape's refused lists speak of.
bool plain(const Probe &p)
{
    return p.path == "/index.html" && p.headers.isEmpty();
}

// A fetched file with a deny word Apache cannot read, and the same file with
// that word taken out by hand.
struct Broken
{
    const char *name;
    QByteArray file;
    QString word;
    QStringList listed;     // the IP list after the fetch
    QByteArray reference;   // without the word
    QStringList refused;    // clients the reference refuses /index.html
};

QList<Broken> brokenFiles()
{
    return {
        {"300.2.3.4 on a line of its own",
         "# blocked\nOrder Allow,Deny\nAllow from all\nDeny from 192.0.2.66\nDeny from 300.2.3.4\n", "300.2.3.4",
         {"192.0.2.66", "300.2.3.4"}, "# blocked\nOrder Allow,Deny\nAllow from all\nDeny from 192.0.2.66\n",
         {"192.0.2.66"}},
        {"999.1.1.1 beside a good address", "deny from 192.0.2.66 999.1.1.1\ndeny from 198.51.100.7\n", "999.1.1.1",
         {"192.0.2.66", "999.1.1.1", "198.51.100.7"}, "deny from 192.0.2.66\ndeny from 198.51.100.7\n",
         {"192.0.2.66", "198.51.100.7"}},
        {"10.0.0.0/40 in a Limit section",
         "<Limit GET POST>\norder allow,deny\nallow from all\ndeny from 10.0.0.0/40\ndeny from 192.0.2.66\n"
         "</Limit>\n",
         "10.0.0.0/40", {"10.0.0.0/40", "192.0.2.66"},
         "<Limit GET POST>\norder allow,deny\nallow from all\ndeny from 192.0.2.66\n</Limit>\n", {"192.0.2.66"}},
        {"prefix 0 beside bot rules",
         "SetEnvIfNoCase User-Agent \"BadBot\" bad_bot\nDeny from env=bad_bot\ndeny from 198.51.100.0/0\n"
         "deny from 198.51.100.7\n",
         "198.51.100.0/0", {"198.51.100.0/0", "198.51.100.7"},
         "SetEnvIfNoCase User-Agent \"BadBot\" bad_bot\nDeny from env=bad_bot\ndeny from 198.51.100.7\n",
         {"198.51.100.7"}},
        {"bad IPv6 word in a file open to one range",
         "Order Allow,Deny\nAllow from 192.0.2.0/24\nDeny from 2001:db8::zz 192.0.2.66\n",
         "2001:db8::zz", {"2001:db8::zz", "192.0.2.66"},
         "Order Allow,Deny\nAllow from 192.0.2.0/24\nDeny from 192.0.2.66\n",
         {"192.0.2.66", "198.51.100.7", "203.0.113.9", kAdded, "2001:db8::5"}},
    };
}

// A file where one address stands in several rules, rows taken off its
// list, and the file with the same rules changed by hand.
struct RowsOwnRule
{
    const char *name;
    QByteArray file;
    QStringList listed;      // the IP list after the fetch, in file order
    QList<int> refusingSome; // rows whose rule refuses only some methods
    QList<int> removed;      // rows taken off
    QByteArray reference;
};

const QByteArray kOpen = "Order Allow,Deny\nAllow from all\n";
const QByteArray kSiteAndPost = kOpen + "Deny from 10.0.0.5\n<Limit POST>\nDeny from 10.0.0.5 192.0.2.7\n</Limit>\n";
const QByteArray kTwoLimits = kOpen + "<Limit GET POST>\nDeny from 10.0.0.5 198.51.100.7\n</Limit>\n"
                                      "<Limit PUT>\nDeny from 10.0.0.5\n</Limit>\n";

QList<RowsOwnRule> rowsOwnRule()
{
    const QStringList siteAndPost{"10.0.0.5", "10.0.0.5", "192.0.2.7"};
    const QStringList twoLimits{"10.0.0.5", "198.51.100.7", "10.0.0.5"};
    return {
        {"site-wide row", kSiteAndPost, siteAndPost, {1, 2}, {0},
         kOpen + "<Limit POST>\nDeny from 10.0.0.5 192.0.2.7\n</Limit>\n"},
        {"POST row of the address the site refuses too", kSiteAndPost, siteAndPost, {1, 2}, {1},
         kOpen + "Deny from 10.0.0.5\n<Limit POST>\nDeny from 192.0.2.7\n</Limit>\n"},
        {"POST row of the other address", kSiteAndPost, siteAndPost, {1, 2}, {2},
         kOpen + "Deny from 10.0.0.5\n<Limit POST>\nDeny from 10.0.0.5\n</Limit>\n"},
        {"every row of the POST rule", kSiteAndPost, siteAndPost, {1, 2}, {1, 2},
         kOpen + "Deny from 10.0.0.5\n<Limit POST>\n</Limit>\n"},
        {"GET POST row of the shared address", kTwoLimits, twoLimits, {0, 1, 2}, {0},
         kOpen + "<Limit GET POST>\nDeny from 198.51.100.7\n</Limit>\n<Limit PUT>\nDeny from 10.0.0.5\n</Limit>\n"},
        {"PUT row of the shared address", kTwoLimits, twoLimits, {0, 1, 2}, {2},
         kOpen + "<Limit GET POST>\nDeny from 10.0.0.5 198.51.100.7\n</Limit>\n<Limit PUT>\n</Limit>\n"},
        {"every row of the GET POST rule", kTwoLimits, twoLimits, {0, 1, 2}, {0, 1},
         kOpen + "<Limit GET POST>\n</Limit>\n<Limit PUT>\nDeny from 10.0.0.5\n</Limit>\n"},
    };
}

// A top-level deny rule naming no host, which takes the whole file down.
struct HostlessRule
{
    const char *name;
    QByteArray file;
    QString told;  // the line as the message names it
    QByteArray reference;  // without it
    QStringList refused;   // clients the reference refuses
};

QList<HostlessRule> hostlessRules()
{
    return {
        {"bare", kOpen + "deny from\nDeny from 192.0.2.66\n", "Line 3: deny from",
         kOpen + "Deny from 192.0.2.66\n", {"192.0.2.66"}},
        {"only a comment after it", "# blocked\nDeny from 192.0.2.66\n  Deny  from   # nobody yet\n",
         "Line 3: Deny  from   # nobody yet", "# blocked\nDeny from 192.0.2.66\n", {"192.0.2.66"}},
    };
}

// A file whose words hold characters that are blanks to Unicode but not to
// Apache's config reader, which splits and trims at ASCII blanks only (space,
// tab, CR, LF, VT, FF). To Apache "1.2.3.4<U+00A0>5.6.7.8" is one host name
// that never matches, and a directive that starts with such a character is
// one it does not know.
struct Blanks
{
    const char *name;
    QByteArray file;       // as fetched
    QString serverOs;      // the line end the upload writes
    QStringList listed;    // the IP list after the fetch
    QStringList refused;   // clients the file refuses /index.html, GET and POST
    bool broken = false;   // Apache refuses the whole file
    QByteArray kept = {};  // lines the upload writes exactly so
};

const QString kOneAdded = "192.0.2.55";
const QStringList kBlankClients{"1.2.3.4", "5.6.7.8", "192.0.2.66", "198.51.100.7", kOneAdded};

QList<Blanks> blanks()
{
    const QByteArray nbsp = "\xc2\xa0", nel = "\xc2\x85", ideographic = "\xe3\x80\x80", lineSep = "\xe2\x80\xa8";
    const QByteArray other = "deny from 192.0.2.66\n";
    return {
        {"no-break space between two addresses", other + "deny from 1.2.3.4" + nbsp + "5.6.7.8\n", "0",
         {"192.0.2.66"}, {"192.0.2.66"}, false, "deny from 1.2.3.4" + nbsp + "5.6.7.8\n"},
        {"no-break space after an address", "deny from 1.2.3.4" + nbsp + "\n" + other, "0", {"192.0.2.66"},
         {"192.0.2.66"}, false, "deny from 1.2.3.4" + nbsp + "\n"},
        {"next-line character after an address", other + "Deny from 5.6.7.8" + nel + "\n", "0", {"192.0.2.66"},
         {"192.0.2.66"}, false, "Deny from 5.6.7.8" + nel + "\n"},
        {"ideographic space between two addresses", "deny from 1.2.3.4" + ideographic + "5.6.7.8\n" + other, "0",
         {"192.0.2.66"}, {"192.0.2.66"}, false, "deny from 1.2.3.4" + ideographic + "5.6.7.8\n"},
        {"line separator between two addresses", other + "deny from 1.2.3.4" + lineSep + "5.6.7.8\n", "0",
         {"192.0.2.66"}, {"192.0.2.66"}, false, "deny from 1.2.3.4" + lineSep + "5.6.7.8\n"},
        {"Latin-1 no-break space between two addresses", "deny from 1.2.3.4\xa0" "5.6.7.8\n" + other, "0",
         {"192.0.2.66"}, {"192.0.2.66"}, false, "deny from 1.2.3.4\xa0" "5.6.7.8\n"},
        {"no-break space ending a header value", "Header set X-Tag a" + nbsp + "\n" + other, "0", {"192.0.2.66"},
         {"192.0.2.66"}, false, "Header set X-Tag a" + nbsp + "\n"},
        {"Latin-1 no-break space ending a header value", other + "Header set X-Tag a\xa0\n", "2", {"192.0.2.66"},
         {"192.0.2.66"}, false, "Header set X-Tag a\xa0\r\n"},
        {"no-break space after an IPv6 address", other + "deny from 2001:db8::5" + nbsp + "\n", "0",
         {"192.0.2.66", QString::fromUtf8("2001:db8::5" + nbsp)}, {}, true, "deny from 2001:db8::5" + nbsp + "\n"},
        {"no-break space before deny", nbsp + "deny from 1.2.3.4\n" + other, "0", {"192.0.2.66"}, {}, true,
         nbsp + "deny from 1.2.3.4\n"},
        {"no-break space inside deny from", "deny" + nbsp + "from 1.2.3.4\n" + other, "0", {"192.0.2.66"}, {}, true,
         "deny" + nbsp + "from 1.2.3.4\n"},
        {"no-break space inside the header's pair", "\norder" + nbsp + "allow,deny\nallow from all\n" + other, "0",
         {"192.0.2.66"}, {}, true, "order" + nbsp + "allow,deny\n"},
        {"UTF-8 byte order mark before deny", "\xef\xbb\xbf" "deny from 1.2.3.4\n" + other, "0", {"192.0.2.66"}, {},
         true, "\xef\xbb\xbf" "deny from 1.2.3.4\n"},
        // What must still split.
        {"tabs", "deny from\t192.0.2.66\t1.2.3.4\t\n", "0", {"192.0.2.66", "1.2.3.4"}, {"192.0.2.66", "1.2.3.4"}},
        {"form feed and vertical tab", "deny from 192.0.2.66\f1.2.3.4\v5.6.7.8\n", "0",
         {"192.0.2.66", "1.2.3.4", "5.6.7.8"}, {"192.0.2.66", "1.2.3.4", "5.6.7.8"}},
        {"CRLF with a continued line",
         "Header set X-Note \"a\\\r\n   b\"\r\ndeny from 192.0.2.66 \\\r\n 1.2.3.4\r\ndeny from 5.6.7.8\r\n", "2",
         {"5.6.7.8"}, {"192.0.2.66", "1.2.3.4", "5.6.7.8"}, false,
         "Header set X-Note \"a\\\r\n   b\"\r\ndeny from 192.0.2.66 \\\r\n 1.2.3.4\r\n"},
        {"Limit with two hosts", "<Limit GET POST>\nDeny from 192.0.2.66 1.2.3.4\n</Limit>\n", "0",
         {"192.0.2.66", "1.2.3.4"}, {"192.0.2.66", "1.2.3.4"}, false,
         "<Limit GET POST>\nDeny from 192.0.2.66 1.2.3.4\n</Limit>\n"},
    };
}

int statusOf(const QByteArray &answer)
{
    const QList<QByteArray> words = answer.left(answer.indexOf('\n')).split(' ');
    return words.size() >= 2 ? words[1].toInt() : 0;
}

QString describe(const Probe &p)
{
    return QString::fromUtf8(p.method) + " " + p.path + " from " + p.client
        + (p.headers.isEmpty() ? QString() : " with " + QString::fromUtf8(p.headers.trimmed()));
}

}

class AccessFileApacheTest : public QObject
{
    Q_OBJECT

    ApacheServer m_apache;
    std::unique_ptr<test::StartedApp> m_run;

    QList<int> decisions(const QByteArray &file, const QList<Probe> &probes)
    {
        QList<int> out;
        if (!m_apache.setAccessFile(file))
            return out;
        for (const Probe &p : probes)
            out.append(m_apache.status(p.client, p.path, p.method, p.headers));
        return out;
    }

    // The fetch completion reads the working copy into the lists.
    void fetch(Window1 *w, const QByteArray &file)
    {
        QVERIFY(test::writeFile(w->workingCopyPath(), file));
        w->DoneField1.set("1");
        QCOMPARE(w->DoneField1.text(), QString("2"));
    }

    // The file the Upload button writes from the lists.
    QByteArray upload(Window1 *w, const QString &switch403, const QString &serverOs)
    {
        QStringList carried, addresses, rules;
        for (int r = 0; r < w->Listbox4.rowCount(); ++r)
            carried.append(w->Listbox4.cell(r, 0));
        w->listedRows(&addresses, &rules);
        return access_file::encodeLines(access_file::buildLines(switch403, carried, addresses, rules), serverOs,
                                        w->fetchedLatin1);
    }

    QStringList listed(Window1 *w)
    {
        QStringList out;
        for (int r = 0; r < w->Listbox1->listCount(); ++r)
            out.append(w->Listbox1->cell(r, 0));
        return out;
    }

    // The rebuilt file's decisions against the reference's: equal, except
    // that the 403 page block lets everyone read that page.
    void compare(const QList<Probe> &probes, const QList<int> &reference, const QList<int> &rebuilt, bool block403,
                 const char *what)
    {
        QCOMPARE(rebuilt.size(), probes.size());
        QCOMPARE(reference.size(), probes.size());
        for (qsizetype i = 0; i < probes.size(); ++i) {
            const Probe &p = probes[i];
            const QString where = QString(what) + ": " + describe(p);
            QVERIFY2(reference[i] != 0 && reference[i] != 500, qPrintable(where + " unanswered by the reference"));
            if (block403 && p.path == "/403.shtml") {
                QVERIFY2(rebuilt[i] == 200, qPrintable(where + QString(" gave %1").arg(rebuilt[i])));
            } else {
                QVERIFY2(rebuilt[i] == reference[i],
                         qPrintable(where + QString(" gave %1 instead of %2").arg(rebuilt[i]).arg(reference[i])));
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_apache.start(), "apache2 did not start");
        m_run = std::make_unique<test::StartedApp>();
        QVERIFY(m_run->started);
        // No backup question after a fetch.
        WindowP::instance()->EditFieldB->setText("0");
    }

    void cleanupTestCase()
    {
        m_run.reset();
        m_apache.stop();
    }

    void sameDecisions_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("switch403");
        const QList<Shape> all = shapes();
        for (qsizetype i = 0; i < all.size(); ++i) {
            QTest::addRow("%s, 403 switch on", all[i].name) << int(i) << "1";
            QTest::addRow("%s, 403 switch off", all[i].name) << int(i) << "0";
        }
    }

    void sameDecisions()
    {
        QFETCH(int, shape);
        QFETCH(QString, switch403);
        const Shape s = shapes().at(shape);
        const bool block403 = switch403 == "1";
        const QList<Probe> probes = probesOf(s);
        Window1 *w = Window1::existing();

        fetch(w, s.file);
        QCOMPARE(listed(w), s.listed);
        for (const QString &row : listed(w))
            QVERIFY2(!QHostAddress(row).isNull() || QHostAddress::parseSubnet(row).second >= 0,
                     qPrintable(row + " is no address"));

        const QList<int> original = decisions(apacheView(s.file), probes);
        // The fixture means what it is meant to: the comparisons below are not empty.
        for (qsizetype i = 0; i < probes.size(); ++i) {
            const Probe &p = probes[i];
            if (plain(p))
                QVERIFY2((original[i] == 403) == s.byMethod.value(p.method, s.refused).contains(p.client),
                         qPrintable(describe(p) + QString(" gave %1").arg(original[i])));
            if (!p.headers.isEmpty())
                QVERIFY2(original[i] == 403, qPrintable(describe(p)));
        }
        const QByteArray unedited = upload(w, switch403, s.serverOs);
        compare(probes, original, decisions(unedited, probes), block403, "unedited");

        // One added, then one removed as well; each reference is the
        // original with the same change made by hand.
        const QByteArray addedLine = "deny from " + kAdded.toUtf8() + "\n";
        w->Listbox1->addRow({kAdded, "", "", "", "", ""});
        const QList<int> afterAdd = decisions(upload(w, switch403, s.serverOs), probes);
        compare(probes, decisions(apacheView(s.file) + addedLine, probes), afterAdd, block403, "one added");

        const int row = int(s.listed.indexOf(s.removed));
        QVERIFY(row >= 0);
        w->Listbox1->removeRow(row);
        const QByteArray edited = upload(w, switch403, s.serverOs);
        QByteArray reference = apacheView(s.file);
        QVERIFY(reference.contains(apacheView(s.removedLine)));
        reference.replace(apacheView(s.removedLine), "");
        reference += addedLine;
        const QList<int> afterEdit = decisions(edited, probes);
        compare(probes, decisions(reference, probes), afterEdit, block403, "edited");

        // The added address is refused, by every method, wherever the file
        // lets the list refuse.
        for (qsizetype i = 0; i < probes.size(); ++i) {
            if (plain(probes[i]) && probes[i].client == kAdded && s.listRefuses) {
                QVERIFY2(afterAdd[i] == 403, qPrintable(describe(probes[i])));
                QVERIFY2(afterEdit[i] == 403, qPrintable(describe(probes[i])));
            }
        }

        // Fetched again and uploaded unedited, the file stays as it is.
        fetch(w, edited);
        QCOMPARE(upload(w, switch403, s.serverOs), edited);

        // Bytes the list did not write go back as they were.
        const QList<QByteArray> lines = s.file.split(s.file.contains('\n') ? '\n' : '\r');
        for (const QByteArray &line : lines)
            if (line.startsWith('#'))
                QVERIFY2(unedited.contains(line.trimmed()), line.constData());
    }

    // A row is its own rule: removing it takes its address out of the rule
    // it was read from, wherever else the address stands, and removing every
    // row of a section's rule drops that rule alone. Apache, asked by
    // method, decides as it does for the file changed by hand.
    void rowKeepsItsRule_data()
    {
        QTest::addColumn<int>("file");
        const QList<RowsOwnRule> all = rowsOwnRule();
        for (qsizetype i = 0; i < all.size(); ++i)
            QTest::addRow("%s", all[i].name) << int(i);
    }

    void rowKeepsItsRule()
    {
        QFETCH(int, file);
        const RowsOwnRule f = rowsOwnRule().at(file);
        QList<Probe> probes;
        for (const QString &client : {"10.0.0.5", "192.0.2.7", "198.51.100.7", "203.0.113.9"})
            for (const char *method : {"GET", "POST", "PUT", "OPTIONS"})
                probes.append({client, "/index.html", method});
        Window1 *w = Window1::existing();

        fetch(w, f.file);
        QCOMPARE(listed(w), f.listed);
        compare(probes, decisions(f.file, probes), decisions(upload(w, "0", "0"), probes), false, "unedited");
        // Where a rule refuses only some methods, its rows say which.
        for (int r = 0; r < w->Listbox1->listCount(); ++r) {
            const QString methods = w->Listbox1->cell(r, Window1::kMethodsCell);
            QVERIFY2(methods.isEmpty() != f.refusingSome.contains(r), qPrintable(QString::number(r) + methods));
        }

        QList<int> removed = f.removed;
        std::sort(removed.rbegin(), removed.rend());
        for (int r : removed)
            w->Listbox1->removeRow(r);
        const QByteArray edited = upload(w, "0", "0");
        const QList<int> reference = decisions(f.reference, probes);
        compare(probes, reference, decisions(edited, probes), false, "rows removed");

        // Fetched again, the rest keeps its rules.
        fetch(w, edited);
        QCOMPARE(upload(w, "0", "0"), edited);
    }

    // Two rows of one address tell their rules apart where the user looks:
    // the row's help tag and the IP detail palette.
    void rowShowsItsMethods()
    {
        Window1 *w = Window1::existing();
        fetch(w, kSiteAndPost);
        QCOMPARE(listed(w), (QStringList{"10.0.0.5", "10.0.0.5", "192.0.2.7"}));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto tipAt = [w](int row) {
            QToolTip::hideText();
            const QPoint at = w->Listbox1->visualRect(w->Listbox1->model()->index(row, 0)).center();
            QHelpEvent help(QEvent::ToolTip, at, w->Listbox1->viewport()->mapToGlobal(at));
            QApplication::sendEvent(w->Listbox1->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(0), QString());
        const QString tip = tipAt(1);
        QVERIFY2(tip.contains("POST only") && tip.contains("<Limit POST>"), qPrintable(tip));
        QCOMPARE(tipAt(2), tip);
        QToolTip::hideText();

        Window6 *palette = Window6::instance();
        w->Listbox1->setListIndex(1);
        QCOMPARE(palette->StaticText1->text(), QString("IP address: 10.0.0.5"));
        QVERIFY(!palette->RuleText1->isHidden());
        QCOMPARE(palette->RuleText1->text(), tip);
        // Whole, beside the notes: not under them.
        QVERIFY(palette->RuleText1->geometry().bottom() < palette->TextArea1->geometry().top());
        QVERIFY(palette->RuleText1->heightForWidth(palette->RuleText1->width()) <= palette->RuleText1->height());
        w->Listbox1->setListIndex(0);
        QCOMPARE(palette->StaticText1->text(), QString("IP address: 10.0.0.5"));
        QVERIFY(palette->RuleText1->isHidden());

        // Many methods take more lines, still whole above the notes.
        fetch(w, "<Limit GET POST PUT DELETE PATCH OPTIONS PROPFIND>\nDeny from 192.0.2.7\n</Limit>\n");
        w->Listbox1->setListIndex(0);
        QVERIFY(!palette->RuleText1->isHidden());
        QVERIFY2(palette->RuleText1->text().contains("PROPFIND"), qPrintable(palette->RuleText1->text()));
        QVERIFY(palette->RuleText1->geometry().bottom() < palette->TextArea1->geometry().top());
        QVERIFY(palette->RuleText1->heightForWidth(palette->RuleText1->width()) <= palette->RuleText1->height());
        palette->close();
    }

    // A top-level deny rule with no host makes Apache refuse the whole file.
    // Access names the line and says the next Upload leaves it out; the
    // rebuilt file decides as the rest of the file does.
    void hostlessRuleIsTold_data()
    {
        QTest::addColumn<int>("file");
        const QList<HostlessRule> all = hostlessRules();
        for (qsizetype i = 0; i < all.size(); ++i)
            QTest::addRow("%s", all[i].name) << int(i);
    }

    void hostlessRuleIsTold()
    {
        QFETCH(int, file);
        const HostlessRule h = hostlessRules().at(file);
        QList<Probe> probes;
        for (const QString &client : kClients)
            probes.append({client, "/index.html"});
        for (int status : decisions(h.file, probes))
            QCOMPARE(status, 500);

        Window1 *w = Window1::existing();
        m_run->prompts->clear();
        fetch(w, h.file);
        const QStringList messages = m_run->prompts->messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("\n" + h.told + "\n"), qPrintable(messages[0]));
        QVERIFY2(messages[0].contains("Apache refuses the whole file"), qPrintable(messages[0]));
        QVERIFY2(messages[0].contains("next Upload leaves it out"), qPrintable(messages[0]));

        const QList<int> reference = decisions(h.reference, probes);
        for (qsizetype i = 0; i < probes.size(); ++i)
            QCOMPARE(reference[i], h.refused.contains(probes[i].client) ? 403 : 200);
        compare(probes, reference, decisions(upload(w, "0", "0"), probes), false, "rebuilt");

        // A file without such a line is fetched without a word.
        m_run->prompts->clear();
        fetch(w, h.reference);
        QCOMPARE(m_run->prompts->messages(), QStringList());
    }

    // Words are split and trimmed where Apache splits them, at ASCII blanks
    // only. An Upload that adds one address changes Apache's answer (status,
    // headers, page) for that address alone, and the lines the list did not
    // change go back byte for byte, in a Latin-1 file too.
    void wordsSplitAsApacheSplits_data()
    {
        QTest::addColumn<int>("file");
        const QList<Blanks> all = blanks();
        for (qsizetype i = 0; i < all.size(); ++i)
            QTest::addRow("%s", all[i].name) << int(i);
    }

    void wordsSplitAsApacheSplits()
    {
        QFETCH(int, file);
        const Blanks b = blanks().at(file);
        const auto answers = [this](const QByteArray &bytes) {
            QList<QByteArray> out;
            if (!m_apache.setAccessFile(bytes))
                return out;
            for (const QString &client : kBlankClients) {
                out.append(m_apache.answer(client, "/index.html"));
                out.append(QByteArray::number(m_apache.status(client, "/index.html", "POST")));
            }
            return out;
        };
        Window1 *w = Window1::existing();

        fetch(w, b.file);
        QCOMPARE(listed(w), b.listed);

        const QList<QByteArray> original = answers(b.file);
        QCOMPARE(original.size(), 2 * kBlankClients.size());
        for (qsizetype i = 0; i < kBlankClients.size(); ++i) {
            const QString &client = kBlankClients[i];
            const int expected = b.broken ? 500 : b.refused.contains(client) ? 403 : 200;
            QVERIFY2(statusOf(original[2 * i]) == expected, qPrintable(client + ": " + original[2 * i]));
            QVERIFY2(original[2 * i + 1].toInt() == expected, qPrintable(client + " POST: " + original[2 * i + 1]));
        }

        w->Listbox1->addRow({kOneAdded, "", "", "", "", ""});
        const QByteArray added = upload(w, "0", b.serverOs);
        QVERIFY2(added.contains(b.kept), added.constData());
        const QList<QByteArray> after = answers(added);
        QCOMPARE(after.size(), original.size());
        for (qsizetype i = 0; i < kBlankClients.size(); ++i) {
            const QString &client = kBlankClients[i];
            if (client == kOneAdded && !b.broken) {
                QVERIFY2(statusOf(after[2 * i]) == 403, qPrintable(client + ": " + after[2 * i]));
                QCOMPARE(after[2 * i + 1], QByteArray("403"));
            } else {
                QVERIFY2(after[2 * i] == original[2 * i],
                         qPrintable(client + ": " + after[2 * i] + "\ninstead of\n" + original[2 * i]));
                QVERIFY2(after[2 * i + 1] == original[2 * i + 1], qPrintable(client + " POST: " + after[2 * i + 1]));
            }
        }

        // Fetched again and uploaded unedited, the file stays as it is.
        fetch(w, added);
        QCOMPARE(upload(w, "0", b.serverOs), added);
    }

    // Which deny words Apache reads, which take the file down, and that every
    // one it refuses is listed by the parser. Apache itself is the judge.
    void addressWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("shaped");  // Apache takes it for an address, not a host name
        QTest::addColumn<bool>("reads");
        const struct
        {
            const char *word;
            bool shaped, reads;
        } words[] = {
            {"1.2.3.4", true, true},           {"300.2.3.4", true, false},
            {"999.1.1.1", true, false},        {"1.2.3.256", true, false},
            {"1.2.3.255", true, true},         {"1.2.3.0004", true, true},
            {"1.2.3.04", true, true},          {"001.2.3.4", true, true},
            {"1.2.3.99999999999", true, false}, {"10.1", true, true},
            {"10.1.", true, true},             {"10", true, true},
            {"255", true, true},               {"256", true, false},
            {"1234", true, false},             {"1.2.3.4.", true, true},
            {"1.2.3.4.5", true, false},        {"1..2", true, false},
            {".1.2", true, false},             {".", true, false},
            {"0.0.0.0", true, true},           {"1.2.3.4/24", true, true},
            {"1.2.3.4/1", true, true},         {"1.2.3.4/32", true, true},
            {"1.2.3.4/0", true, false},        {"1.2.3.4/33", true, false},
            {"10.0.0.0/40", true, false},      {"1.2.3.0/024", true, true},
            {"1.2.3.4/+8", true, true},        {"1.2.3.4/-1", true, false},
            {"1.2.3.4/", true, false},         {"1.2.3.4/8x", true, false},
            {"1.2.3.4//24", true, false},      {"1.2.3.0004/24", true, true},
            {"1.2.3.4./24", true, false},      {"10.1/16", true, false},
            {"10/8", true, false},             {"1.2.3.4/255.255.255.0", true, true},
            {"1.2.3.4/255.0.255.0", true, true}, {"1.2.3.4/255.255.255", true, false},
            {"1.2.3.4/255.255.255.256", true, false}, {"1.2.3.4/255.255.255.0.", true, false},
            {"/24", true, false},              {"example.com/24", true, false},
            {"2001:db8::1", true, true},       {"2001:db8::/32", true, true},
            {"2001:db8::/129", true, false},   {"2001:db8::/0", true, false},
            {"2001:db8::zz", true, false},     {"fe80::1%eth0", true, false},
            {"1.2.3.4:80", true, false},       {"::ffff:192.0.2.1", true, false},
            {"::ffff:0:0/96", true, false},    {"2001:db8::192.0.2.1", true, true},
            {"2001:db8::/+64", true, true},    {"2001:db8::/064", true, true},
            {"::", true, true},                {"2001:db8:::1", true, false},
            {"1e3", false, true},
            {"0x10.1.1.1", false, true},       {"evil_bot", false, true},
            {"example.com", false, true},      {"env=a/b", false, true},
        };
        for (const auto &w : words)
            QTest::newRow(w.word) << QString(w.word) << w.shaped << w.reads;
    }

    void addressWords()
    {
        QFETCH(QString, word);
        QFETCH(bool, shaped);
        QFETCH(bool, reads);
        QVERIFY(m_apache.setAccessFile("deny from " + word.toUtf8() + "\n"));
        const int status = m_apache.status("192.0.2.250", "/index.html");
        QVERIFY2(status != 0, "no answer");
        QCOMPARE(status != 500, reads);
        QCOMPARE(isAddressShaped(word), shaped);
        if (!word.contains(':'))
            QCOMPARE(apacheReadsIpv4(word), shaped && reads);
        QCOMPARE(apacheReadsAddress(word), reads);
        // Whatever takes the site down is in plain sight, in a <LimitExcept>
        // too, whose readable hosts are not rows.
        if (!reads)
            QCOMPARE(parseAccessFile({"deny from " + word + "\n"}).addresses, QStringList{word});
        const QStringList except{"<LimitExcept GET>\n", "deny from " + word + "\n", "</LimitExcept>\n"};
        QCOMPARE(parseAccessFile(except).addresses, reads ? QStringList{} : QStringList{word});
    }

    // A file Apache refuses shows the word as a row; once the row is removed
    // the rebuilt file is read again and decides as its remaining rules say.
    void unreadableWordIsARow_data()
    {
        QTest::addColumn<int>("file");
        const QList<Broken> all = brokenFiles();
        for (qsizetype i = 0; i < all.size(); ++i)
            QTest::addRow("%s", all[i].name) << int(i);
    }

    void unreadableWordIsARow()
    {
        QFETCH(int, file);
        const Broken b = brokenFiles().at(file);
        QList<Probe> probes;
        for (const QString &client : kClients)
            for (const QString &path : kPaths)
                probes.append({client, path});
        Window1 *w = Window1::existing();

        for (int status : decisions(b.file, probes))
            QCOMPARE(status, 500);

        fetch(w, b.file);
        QCOMPARE(listed(w), b.listed);
        // Kept, the row still takes the site down: it is what does.
        for (int status : decisions(upload(w, "0", "0"), probes))
            QCOMPARE(status, 500);

        w->Listbox1->removeRow(int(b.listed.indexOf(b.word)));
        const QByteArray rebuilt = upload(w, "0", "0");
        QVERIFY(!rebuilt.contains(b.word.toUtf8()));
        const QList<int> reference = decisions(b.reference, probes);
        for (qsizetype i = 0; i < probes.size(); ++i)
            if (probes[i].path == "/index.html")
                QVERIFY2(reference[i] == (b.refused.contains(probes[i].client) ? 403 : 200),
                         qPrintable(describe(probes[i])));
        compare(probes, reference, decisions(rebuilt, probes), false, "row removed");
    }
};

QTEST_MAIN(AccessFileApacheTest)
#include "test_access_file_apache.moc"
