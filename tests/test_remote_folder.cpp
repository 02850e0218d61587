// Reading a folder listing as FTP servers print it (the server's text, so
// every line is suspect) and the lines an upload sends besides put.
#include "transfer/ftp_client.h"
#include "transfer/remote_folder.h"

#include <QtTest>

using namespace tarnwick;

// Registering Step as a metatype lets addColumn and QFETCH carry it in the howAListingEnds table;
// without it that column's type is not known to the test framework.
Q_DECLARE_METATYPE(tarnwick::ftp::FolderListing::Step)

class RemoteFolderTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a listing line, whether parseListingLine accepts it and, when it does, the
    // expected type character, permission bits and name; rejected rows leave the remaining columns
    // at blank values.
    void listingLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        // As pure-ftpd, pyftpdlib, vsftpd and ProFTPD print them.
        QTest::newRow("pure-ftpd")
            << "-rw-r-----    1 65534      nogroup             2 Dec 13 02:10 .htaccess" << true << "-" << 0640 << ".htaccess";
        QTest::newRow("pyftpdlib, spaces in the name")
            << "-rw-r--r--   1 root     root            0 Dec 13 02:10 a b.txt" << true << "-" << 0644 << "a b.txt";
        QTest::newRow("vsftpd, an older year")
            << "-r--r--r--    1 1000     1000           12 Jan 01  2023 .htaccess" << true << "-" << 0444 << ".htaccess";
        QTest::newRow("folder") << "drwxr-xr-x   2 nobody   nogroup      4096 Dec 13 02:10 www" << true << "d" << 0755
                                << "www";
        QTest::newRow("link") << "lrwxrwxrwx 1 u g 9 Dec 13 02:10 .htaccess -> ../shared/.htaccess" << true << "l"
                              << 0777 << ".htaccess";
        // Lower-case s stands for set-id plus execute and upper-case S or T for the bit without
        // execute: owner rws gives 04000 and 0700, group r-S gives 02000 and 040, others --T gives
        // 01000, for 07740 in all.
        QTest::newRow("set-id and sticky bits") << "-rwsr-S--T 1 u g 5 Dec 13 02:10 x" << true << "-" << 07740 << "x";
        QTest::newRow("ACL mark") << "-rw-rw-r--+ 1 u g 5 Dec 13 02:10 .htaccess" << true << "-" << 0664 << ".htaccess";
        QTest::newRow("no group") << "-rw------- 1 owner 5 Dec 13 02:10 .htaccess" << true << "-" << 0600 << ".htaccess";
        QTest::newRow("ISO time") << "-rw-r--r-- 1 u g 5 2024-12-13 02:10 .htaccess" << true << "-" << 0644 << ".htaccess";
        // The name itself holds a month, day and time, so the expected name shows the parser
        // ending its fields at the first date and keeping everything after it.
        QTest::newRow("a date inside the name")
            << "-rw-r--r-- 1 u g 5 Dec 13 02:10 notes Dec 13 02:10 x" << true << "-" << 0644 << "notes Dec 13 02:10 x";
        // The Windows form, the facts form and the "total" line are not the Unix form, so each is
        // rejected outright rather than read as a wrong entry.
        QTest::newRow("Windows form") << "12-13-24  02:10AM                    5 .htaccess" << false << "" << 0 << "";
        QTest::newRow("facts form") << "type=file;size=5;UNIX.mode=0644; .htaccess" << false << "" << 0 << "";
        QTest::newRow("total") << "total 12" << false << "" << 0 << "";
        // The bits field has only eight characters here, so a short field is rejected instead of
        // being padded or guessed.
        QTest::newRow("bits cut short") << "-rw-r--r 1 u g 5 Dec 13 02:10 .htaccess" << false << "" << 0 << "";
    }

    // Later fields are checked only for rows that parse; a rejected row passes once has_value
    // matches.
    void listingLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, parsed);
        QFETCH(QString, type);
        QFETCH(int, mode);
        QFETCH(QString, name);
        const std::optional<ftp::ListingEntry> entry = ftp::parseListingLine(line);
        QCOMPARE(entry.has_value(), parsed);
        if (!entry)
            return;
        QCOMPARE(QString(entry->type), type);
        // Both modes are printed in base 8 so a mismatch shows as, say, 640 against 644 instead of
        // 416 against 420.
        QCOMPARE(QString::number(entry->mode, 8), QString::number(mode, 8));
        QCOMPARE(entry->name, name);
    }

    // The words between the link count and the size fill owner and group: two words give both, one
    // gives the owner alone, and none or more than two give neither.
    void ownerAndGroup_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("group");
        QTest::newRow("names") << "-rw-r--r--   1 root     www-data        0 Dec 13 02:10 a b.txt" << "root" << "www-data";
        QTest::newRow("numbers") << "-rw-r-----    1 65534      33                 10 Dec 13 06:25 .htaccess" << "65534"
                                 << "33";
        QTest::newRow("owner alone") << "-rw------- 1 owner 5 Dec 13 02:10 .htaccess" << "owner" << "";
        QTest::newRow("neither") << "-rw------- 1 5 Dec 13 02:10 .htaccess" << "" << "";
        QTest::newRow("more than two words") << "-rw------- 1 a b c 5 Dec 13 02:10 .htaccess" << "" << "";
    }

    // Only an owner and a group both shown let two files be compared.
    void ownerAndGroup()
    {
        QFETCH(QString, line);
        QFETCH(QString, owner);
        QFETCH(QString, group);
        const std::optional<ftp::ListingEntry> entry = ftp::parseListingLine(line);
        QVERIFY(entry);
        QCOMPARE(entry->owner, owner);
        QCOMPARE(entry->group, group);
        // Even an entry compared with itself counts as the same access only when both owner and
        // group were shown; one empty field makes the comparison false.
        QCOMPARE(entry->sameAccess(*entry), !owner.isEmpty() && !group.isEmpty());
    }

    // The number after the bits is the link count, and a single character glued to the bits (+, @
    // or .) is kept as the marker.
    void linksAndMarks_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("links");
        QTest::addColumn<QString>("marker");
        QTest::newRow("plain") << "-rw-r--r--    1 65534      33        2 Dec 13 02:10 .htaccess" << 1 << "";
        QTest::newRow("second name") << "-rw-r--r--    2 65534      33        2 Dec 13 02:10 .htaccess" << 2 << "";
        QTest::newRow("ACL") << "-rw-r--r--+   1 site     site      2 Dec 13 02:10 .htaccess" << 1 << "+";
        QTest::newRow("attributes") << "-rw-r--r--@ 1 site  staff  2 Dec 13 02:10 .htaccess" << 1 << "@";
        QTest::newRow("security context") << "-rw-r--r--. 1 site site 2 Dec 13 02:10 .htaccess" << 1 << ".";
    }

    void linksAndMarks()
    {
        QFETCH(QString, line);
        QFETCH(int, links);
        QFETCH(QString, marker);
        const std::optional<ftp::ListingEntry> entry = ftp::parseListingLine(line);
        QVERIFY(entry);
        QCOMPARE(entry->links, links);
        // A missing marker is null, so it is turned into an empty QString to compare equal to the
        // "" column.
        QCOMPARE(entry->marker.isNull() ? QString() : QString(entry->marker), marker);
        QCOMPARE(entry->name, QString(".htaccess"));
        // renameRisk is empty only for a single link with no marker; a second name or any of the
        // three marks gives a reason not to rename.
        QCOMPARE(entry->renameRisk().isEmpty(), links == 1 && marker.isEmpty());
    }

    // The rows cover the group and other bits with the same owner and group names, so the outcome
    // hangs on the bits alone.
    void renameOnlyWhereNoOwnerOrGroupMatters_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("rename");
        // 644 and 604 both let others read and let only the owner write, so the group bits add
        // nothing and a rename loses nothing the listing shows.
        QTest::newRow("644") << "-rw-r--r--    1 site     www-data        2 Dec 13 02:10 .htaccess" << true;
        QTest::newRow("604") << "-rw----r--    1 site     www-data        2 Dec 13 02:10 .htaccess" << true;
        // Read through the group, or written through it: a new file of
        // another group could lock the web server out or let others write.
        for (const char *bits : {"rw-r-----", "rw-------", "rw-rw----", "rw-rw-r--", "rw-r--rw-", "rw-rw-rw-"})
            QTest::addRow("%s", bits) << QStringLiteral("-%1    1 site     www-data        2 Dec 13 02:10 .htaccess")
                                             .arg(QLatin1String(bits))
                                  << false;
        // Names that look real may be made up (ProFTPD DirFakeUser on ~).
        QTest::newRow("640, the login's own names")
            << "-rw-r-----    1 webmaster nogroup       2 Dec 13 02:10 .htaccess" << false;
    }

    // The rename keeps only what a listing can prove, and names prove
    // nothing: only a file everyone else reads and its owner alone writes
    // goes through a temporary name.
    void renameOnlyWhereNoOwnerOrGroupMatters()
    {
        QFETCH(QString, line);
        QFETCH(bool, rename);
        const std::optional<ftp::ListingEntry> entry = ftp::parseListingLine(line);
        QVERIFY(entry);
        // On a mismatch the risk text is printed, which tells which rule held the file back.
        QVERIFY2(entry->renameRisk().isEmpty() == rename, qPrintable(entry->renameRisk()));
    }

    // "quote SIZE NAME" as each server answers it.
    void sizeAnswers_data()
    {
        // exists holds the Existence value as an int, and length is -1 wherever no readable size
        // came back.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("exists");
        QTest::addColumn<qint64>("length");
        using E = ftp::Existence;
        // A 213 reply gives Exists; its number becomes the length, and text that is not a number
        // still proves the file exists but leaves the length at -1.
        QTest::newRow("a length") << "ftp> 213 41589" << int(E::Exists) << qint64(41589);
        QTest::newRow("a length the client cannot read") << "ftp> 213 many" << int(E::Exists) << qint64(-1);
        QTest::newRow("pure-ftpd, missing") << "ftp> 550 Can't check for file existence" << int(E::Missing) << qint64(-1);
        QTest::newRow("ProFTPD, missing") << "ftp> 550 .htaccess: No such file or directory" << int(E::Missing)
                                          << qint64(-1);
        QTest::newRow("vsftpd, missing") << "ftp> 550 Could not get file size." << int(E::Missing) << qint64(-1);
        QTest::newRow("pyftpdlib, missing") << "ftp> 550 /www/.htaccess is not retrievable." << int(E::Missing)
                                            << qint64(-1);
        // Only a 550 whose words say the file is missing gives Missing; a denial, a mix of both, a
        // name rule, a mode refusal or an unknown command leave the answer Unknown.
        QTest::newRow("denied") << "ftp> 550 .htaccess: Permission denied" << int(E::Unknown) << qint64(-1);
        QTest::newRow("missing and denied") << "ftp> 550 No such file or directory / Permission denied"
                                            << int(E::Unknown) << qint64(-1);
        QTest::newRow("a dot-file rule") << "ftp> 550 Prohibited file name" << int(E::Unknown) << qint64(-1);
        QTest::newRow("ASCII mode") << "ftp> 550 SIZE not allowed in ASCII mode" << int(E::Unknown) << qint64(-1);
        QTest::newRow("unknown command") << "ftp> 500 Unknown command" << int(E::Unknown) << qint64(-1);
        // A dash after the code opens a reply of several lines, so it waits for the last one, as
        // it does for the client echoing a name and tab.
        QTest::newRow("a reply's first line") << "ftp> 213-41589" << int(E::Waiting) << qint64(-1);
        QTest::newRow("the client's own line") << "ftp> .htaccess\t2" << int(E::Waiting) << qint64(-1);
        // Without the client's prompt the line is not an answer to this command, so readSize keeps
        // Waiting even for a valid 213.
        QTest::newRow("not yet answered") << "213 41589" << int(E::Waiting) << qint64(-1);
    }

    void sizeAnswers()
    {
        QFETCH(QString, line);
        QFETCH(int, exists);
        QFETCH(qint64, length);
        // readLine separates the client's "ftp> " prompt from the text, and prompted tells
        // readSize whether the reply came after it.
        const ftp::OutputLine out = ftp::readLine(line);
        const ftp::SizeAnswer answer = ftp::readSize(out, out.prompted);
        QCOMPARE(int(answer.exists), exists);
        QCOMPARE(answer.length, length);
    }

    void modified()
    {
        // The +0100 offset is taken off to give UTC: 09:21:33 at +0100 is 08:21:33 UTC.
        const QDateTime time = ftp::readModified(ftp::readLine("ftp> .htaccess\tSun, 13 Dec 2026 09:21:33 +0100"));
        QCOMPARE(time, QDateTime(QDate(2026, 12, 13), QTime(8, 21, 33), Qt::UTC));
        // A refusal and a time that cannot be read both give an invalid QDateTime rather than a
        // default time.
        QVERIFY(!ftp::readModified(ftp::readLine("ftp> 550 Could not get file modification time.")).isValid());
        QVERIFY(!ftp::readModified(ftp::readLine("ftp> .htaccess\tsoon")).isValid());
        // Dots and dashes in the name are backslash-escaped so the client takes the whole name as
        // one argument.
        QCOMPARE(ftp::modtimeLine(".htupload-0123abcd.tmp"), QString("modtime \\.htupload\\-0123abcd\\.tmp"));
    }

    // A 226 reply still ends the listing, but its text says the output was cut, so cut() is set
    // and a name missing from it is Unknown, not Absent.
    void truncatedListingProvesNothingMissing()
    {
        ftp::FolderListing listing;
        QCOMPARE(listing.read(ftp::readLine("ftp> 150 Accepted data connection"), true), ftp::FolderListing::Step::DataOpened);
        listing.read(ftp::readLine("-rw-r--r-- 1 u g 5 Dec 13 02:10 index.html"), true);
        listing.read(ftp::readLine("226-Options: -a -l"), true);
        QCOMPARE(listing.read(ftp::readLine("226 Output truncated to 10000 matches"), true),
                 ftp::FolderListing::Step::Complete);
        QVERIFY(listing.cut());
        QCOMPARE(listing.kindOf(".htaccess"), ftp::FolderListing::Kind::Unknown);
    }

    // How a listing ends, line by line as the client prints it; "" for the
    // client back at its prompt.
    void howAListingEnds_data()
    {
        using S = ftp::FolderListing::Step;
        // Each row is the sequence of lines fed to FolderListing, the step it ends on and one name
        // the listing must hold.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<ftp::FolderListing::Step>("step");
        QTest::addColumn<QString>("lastName");  // "": the listing shows no entry
        const QString entry = "-rw-r--r-- 1 u g 5 Dec 13 02:10 ";
        const QString opened = "150 Here it comes";
        QTest::newRow("complete") << QStringList{"ftp> 229 Entering (|||5|)", opened, entry + "a", "226 Done"}
                                  << S::Complete << "a";
        // A 500 refusing EPSV followed by a 227 is a fallback to another data mode, not a refused
        // listing.
        QTest::newRow("probe refused first")
            << QStringList{"ftp> 500 EPSV not understood", "227 Entering (1,2,3,4,5,6)", opened, entry + "a", "226 Done"}
            << S::Complete << "a";
        QTest::newRow("listing refused") << QStringList{"ftp> 229 Entering (|||5|)", "502 Command not implemented."}
                                         << S::Refused << "";
        QTest::newRow("no such file") << QStringList{"ftp> 550 No such file"} << S::Refused << "";
        QTest::newRow("no data connection") << QStringList{"ftp> 229 Entering (|||5|)", "425 Can't open data connection"}
                                            << S::Failed << "";
        // A read error printed by the client fails the listing even though the server later sends
        // 226.
        QTest::newRow("cut by the client")
            << QStringList{"ftp> 229 Entering (|||5|)", opened, entry + "a",
                           "ftp: Reading from network: Interrupted system call", "226 Transfer complete."}
            << S::Failed << "a";
        QTest::newRow("aborted") << QStringList{"ftp> 229 Entering (|||5|)", opened, entry + "a", "426 Aborted"}
                                 << S::Failed << "a";
        // A reply code glued to the end of the last entry is split off, so "my notes.txt" is kept
        // as the name and the 226 ends the listing.
        QTest::newRow("reply on the last line")
            << QStringList{"ftp> 229 Entering (|||5|)", opened, entry + "a", entry + "my notes.txt226 Transfer complete.", ""}
            << S::Complete << "my notes.txt";
        // When a glued line holds both 226 and 426, the failure code decides, and the line yields
        // no entry.
        QTest::newRow("a failure code wins")
            << QStringList{"ftp> 229 Entering (|||5|)", opened, entry + "x 226 y426 Transfer aborted. 12226 bytes", ""}
            << S::Failed << "";
        // Returning to the prompt with no closing reply counts as a failure, yet the entries
        // already read are kept.
        QTest::newRow("back at the prompt without a reply")
            << QStringList{"ftp> 229 Entering (|||5|)", opened, entry + "a", ""} << S::Failed << "a";
    }

    void howAListingEnds()
    {
        QFETCH(QStringList, lines);
        QFETCH(ftp::FolderListing::Step, step);
        QFETCH(QString, lastName);
        ftp::FolderListing listing;
        ftp::FolderListing::Step last = ftp::FolderListing::Step::None;
        for (const QString &line : lines) {
            // An empty string in the row calls clientAtPrompt in place of read, as the comment
            // above the table describes.
            last = line.isEmpty() ? listing.clientAtPrompt() : listing.read(ftp::readLine(line), true);
            // The loop stops at the first step other than None or DataOpened, so lines after the
            // ending are never fed in.
            if (last != ftp::FolderListing::Step::None && last != ftp::FolderListing::Step::DataOpened)
                break;
        }
        QCOMPARE(last, step);
        // Whatever the ending, the listing no longer expects data afterwards.
        QVERIFY(!listing.receiving());
        if (!lastName.isEmpty())
            QVERIFY(listing.file(lastName));
        // Only a complete listing proves an unshown name absent; every other ending must leave
        // failure text for the user.
        if (step == ftp::FolderListing::Step::Complete)
            QCOMPARE(listing.kindOf("other"), ftp::FolderListing::Kind::Absent);
        else
            QVERIFY(!listing.failure().isEmpty());
    }

    // Brackets, stars, question marks, braces and a leading tilde may be expanded by a server;
    // spaces, an exclamation mark, a dot-file and an absolute path are taken literally.
    void namesServersMayExpand()
    {
        for (const QString name : {"x[1]/", "a*b/", "a?c/", "{a,b}/", "~/www/"})
            QVERIFY2(ftp::mayBeExpanded(name), qPrintable(name));
        for (const QString name : {"www/", "my site/", "a!b/", ".htaccess", "/var/www/"})
            QVERIFY2(!ftp::mayBeExpanded(name), qPrintable(name));
    }

    // A name the listing does not show is absent only when every line of
    // the complete listing was understood.
    void whatAListingTells_data()
    {
        // addLine feeds raw listing lines without reply codes, and complete() marks the end that
        // read() would otherwise detect.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mode");
        const QString other = "-rw-r--r-- 1 u g 5 Dec 13 02:10 index.html";
        using K = ftp::FolderListing::Kind;
        QTest::newRow("shown") << QStringList{other, "-rw-r----- 1 u g 5 Dec 13 02:10 .htaccess"} << true
                               << int(K::File) << 0640;
        // The "total" line and a blank line are understood and skipped, so they do not make an
        // unshown name Unknown.
        QTest::newRow("not shown") << QStringList{"total 4", other, ""} << true << int(K::Absent) << -1;
        QTest::newRow("empty folder") << QStringList() << true << int(K::Absent) << -1;
        QTest::newRow("listing cut") << QStringList{other} << false << int(K::Unknown) << -1;
        // One line in a form the parser rejects makes any name the listing does not show Unknown.
        QTest::newRow("a line in another form") << QStringList{other, "12-13-24  02:10AM  5 x"} << true
                                                << int(K::Unknown) << -1;
        // A name with a slash shows the listing described another level, so it proves nothing
        // about this folder.
        QTest::newRow("names with the folder") << QStringList{"-rw-r--r-- 1 u g 5 Dec 13 02:10 www/index.html"} << true
                                               << int(K::Unknown) << -1;
        // A folder with the exact name is Other, and file() returns null for it, which is why its
        // mode column is -1.
        QTest::newRow("a folder of that name") << QStringList{"drwxr-xr-x 2 u g 5 Dec 13 02:10 .htaccess"} << true
                                               << int(K::Other) << -1;
        // The match is on the exact name, so a longer name sharing its start leaves the file
        // Absent.
        QTest::newRow("only a similar name") << QStringList{"-rw-r--r-- 1 u g 5 Dec 13 02:10 .htaccess.bak"} << true
                                             << int(K::Absent) << -1;
    }

    void whatAListingTells()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, complete);
        QFETCH(int, kind);
        QFETCH(int, mode);
        ftp::FolderListing listing;
        for (const QString &line : lines)
            listing.addLine(line);
        if (complete)
            listing.complete();
        QCOMPARE(int(listing.kindOf(".htaccess")), kind);
        const ftp::ListingEntry *file = listing.file(".htaccess");
        // file() gives a pointer only for a file of that name; -1 stands for no file.
        QCOMPARE(file ? file->mode : -1, mode);
    }

    // Only regular files named .htupload- followed by exactly eight lower-case hex digits and .tmp
    // count; upper case, seven or nine digits, text before or after, a folder and a link are all
    // left out, and the result keeps listing order.
    void leftoversAreOnlyThisProgramsFiles()
    {
        ftp::FolderListing listing;
        for (const QString name : {".htupload-0123abcd.tmp", ".htupload-0123ABCD.tmp", ".htupload-0123abc.tmp",
                                   ".htupload-0123abcde.tmp", "x.htupload-0123abcd.tmp", ".htupload-0123abcd.tmp.bak",
                                   ".htupload-ffffffff.tmp"})
            listing.addLine(QString("-rw------- 1 u g 5 Dec 13 02:10 ") + name);
        listing.addLine("drwx------ 2 u g 5 Dec 13 02:10 .htupload-99999999.tmp");
        listing.addLine("lrwxrwxrwx 1 u g 5 Dec 13 02:10 .htupload-88888888.tmp -> /etc/passwd");
        listing.complete();
        QCOMPARE(listing.leftovers(), QStringList({".htupload-0123abcd.tmp", ".htupload-ffffffff.tmp"}));
    }

    // Each value is one argument of the client's parser, whatever it holds.
    void commandLines()
    {
        // An empty folder adds no argument; otherwise spaces, slashes and the dash of -la are
        // backslash-escaped so the client parses each value as one argument.
        QCOMPARE(ftp::listLine("", true), QString("ls \\-la"));
        QCOMPARE(ftp::listLine("", false), QString("ls"));
        QCOMPARE(ftp::listLine("my site/", true), QString("ls \\-la\\ my\\ site\\/"));
        QCOMPARE(ftp::listLine("my site/", false), QString("ls my\\ site\\/"));
        QCOMPARE(ftp::chmodLine(0644, "a b/.htupload-0123abcd.tmp"), QString("chmod 644 a\\ b\\/\\.htupload\\-0123abcd\\.tmp"));
        QCOMPARE(ftp::chmodLine(0444, "x"), QString("chmod 444 x"));
        // The mode is printed in octal with at least three digits, so 0 becomes 000 and set-id
        // bits add a fourth digit, as in 4750.
        QCOMPARE(ftp::chmodLine(04750, "x"), QString("chmod 4750 x"));
        QCOMPARE(ftp::chmodLine(0, "x"), QString("chmod 000 x"));
        // folderOf keeps everything up to and including the last slash, and a name without a slash
        // gives a null QString.
        QCOMPARE(ftp::folderOf("www/.htaccess"), QString("www/"));
        QCOMPARE(ftp::folderOf(".htaccess"), QString());
        QCOMPARE(ftp::folderOf("/a/b/.htaccess"), QString("/a/b/"));
    }
};

QTEST_MAIN(RemoteFolderTest)
#include "test_remote_folder.moc"
