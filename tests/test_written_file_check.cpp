// What a write left of the site's file, judged from the listings alone:
// the mode set and what is told, for the listings servers print (honest,
// names made up or hidden, one mode for every file).
#include "transfer/written_file_check.h"

#include <QtTest>

using namespace tarnwick;
using Check = ftp::WrittenFileCheck;

// Registering Kind as a metatype lets QTest::addColumn and QFETCH carry Check::Kind values in the
// data columns below; without it those columns do not compile.
Q_DECLARE_METATYPE(ftp::WrittenFileCheck::Kind)

namespace {

// Builds one long-form listing line for .htaccess: `bits` follows the leading "-" file type and
// may end in "+", `links` fills %2 and `names` fills %3. For example, line("rw-r-----", "site
// www-data") gives "-rw-r-----    1 site     www-data      5 Dec 13 02:10 .htaccess". An empty
// `names` yields a line with no owner or group.
QString line(const QString &bits, const QString &names, int links = 1)
{
    // Size, date and name are fixed, so between two lines only the mode, the link count and the
    // names differ, and only those can tell the check that anything changed.
    return QStringLiteral("-%1    %2 %3      5 Dec 13 02:10 .htaccess").arg(bits).arg(links).arg(names);
}

// Shared tail of every message where the mode was widened to 644. Rows match on substrings, so
// this one string keeps that wording in a single place.
const QString kReadable = QStringLiteral("it is readable by every user of the server, so that the web server can "
                                         "still read it.");
// Expected told text where the listing changed but gives no group name that can be trusted. The
// "640 before" suits only rows whose old listing shows rw-r-----.
const QString kGroupUnknown = QStringLiteral("The server stored the upload of www/.htaccess as a new file (the listing "
                                             "shows its permissions changed). Its group may then be new, whatever "
                                             "name the listing shows, and FTP cannot set an owner or a group, so its "
                                             "permissions are now 644 (listed as 640 before): ")
    + kReadable;
// Passed to notSet as the server's reply to the chmod; rows that expect it check that the text
// quotes it.
const QString kRefused = QStringLiteral("550 Permission denied");

}

// judged runs pairs of listing lines through parseListingLine, ListingProof::of and Check::judge,
// then reads every text the check can produce. proof tests ListingProof::of on its own.
class WrittenFileCheckTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the old and new listings, the mode asked for a new file, the mode the check
    // must set, and the note and the (kind, text) pairs expected after a set and after a refused
    // or unanswered one.
    void judged_data()
    {
        QTest::addColumn<QString>("before");  // empty: the upload made the file
        // Mode asked for a file the upload made; -1 accepts whatever mode the server gave it.
        QTest::addColumn<int>("newFileMode");
        QTest::addColumn<QString>("after");
        // Compared as an octal string, so -1 must match a modeToSet() that prints as "-1".
        QTest::addColumn<int>("set");  // -1: nothing
        QTest::addColumn<QString>("note");
        // Kind of the Told from afterSet, read only when a mode is set.
        QTest::addColumn<Check::Kind>("toldKind");  // once the mode is set
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("reply");  // to the chmod; empty: none came
        QTest::addColumn<Check::Kind>("unsetKind");
        // Substring that notSet's text must contain; many rows give only a fragment.
        QTest::addColumn<QString>("unset");
        const auto none = Check::Kind::None;
        const auto owners = Check::Kind::Owners;
        // Owner and group padded to the widths servers print; 51 through 53 keep the same width,
        // so only the names differ.
        const QString webGroup = "site     www-data";
        // The trailing space keeps this the same width as webGroup.
        const QString ownGroup = "site     nogroup ";
        // The login's own names, listed alike for every file, so an unchanged name proves nothing.
        const QString loginNames = "site     site    ";
        const QString hidden = "site     ftp     ";
        // Note for rows whose new listing already shows 644. Where the listed mode differs, the
        // note names it instead, e.g. "listed as 600 after the upload".
        const QString setTo644 = "The server stored www/.htaccess as a new file; setting its permissions to 644, "
                                 "whatever the listing shows.";

        // Overwritten in place, or a listing that hides what the server did.
        QTest::newRow("nothing changed") << line("rw-r-----", webGroup) << -1 << line("rw-r-----", webGroup) << -1
                                         << QString() << none << QString() << kRefused << none << QString();
        // Unchanged made-up names with an unchanged mode: nothing is set, so the check does not
        // treat equal names as a sign of a new file.
        QTest::newRow("made-up names, nothing changed")
            << line("rw-r-----", loginNames) << -1 << line("rw-r-----", loginNames) << -1 << QString() << none
            << QString() << kRefused << none << QString();

        // A new file: the old group's read goes to everyone else.
        QTest::newRow("640, group shown changed")
            << line("rw-r-----", webGroup) << -1 << line("rw-r--r--", ownGroup) << 0644 << setTo644 << owners
            << "The server stored the upload of www/.htaccess as a new file: its group is listed as nogroup (it "
               "was listed as www-data). FTP cannot set an owner or a group, so its permissions are now 644 (listed as 640 "
               "before): " + kReadable
            << kRefused << owners
            << "its permissions could not be set to 644, which every user of the server could read, the web server "
               "too (they are listed as 644). The server answered: 550 Permission denied";
        // Same names but the mode narrowed to 600: the mode change alone marks a new file, so the
        // group is told as unknown.
        QTest::newRow("640, made-up names, umask 077")
            << line("rw-r-----", loginNames) << -1 << line("rw-------", loginNames) << 0644
            << "www/.htaccess is listed as 600 after the upload; setting its permissions to 644." << owners << kGroupUnknown
            << kRefused << owners
            << "could not be set to 644, which every user of the server could read, the web server too (they are "
               "listed as 600), so the web server may now refuse every visitor. The server answered: 550 "
               "Permission denied";
        // Empty reply: notSet must fall back to the no-answer text that judged passes it.
        QTest::newRow("640, made-up names, umask 022")
            << line("rw-r-----", loginNames) << -1 << line("rw-r--r--", loginNames) << 0644 << setTo644 << owners
            << kGroupUnknown << QString() << owners
            << "(they are listed as 644). The server no longer answered.";
        // Every group listed as "ftp", which proof also counts as no group.
        QTest::newRow("640, group listed as ftp")
            << line("rw-r-----", hidden) << -1 << line("rw-r--r--", hidden) << 0644 << setTo644 << owners
            << kGroupUnknown << kRefused << owners << "(they are listed as 644).";
        // Empty names: the listing has no owner or group at all.
        QTest::newRow("640, no names") << line("rw-r-----", "") << -1 << line("rw-------", "") << 0644
                                       << "www/.htaccess is listed as 600 after the upload; setting its permissions to 644."
                                       << owners << kGroupUnknown << kRefused << owners
                                       << "so the web server may now refuse every visitor.";

        // A new group never gets write, nor does anyone but the owner.
        const QString writeTaken = "The group it had could also write it; that group can no longer write it, only "
                                   "its owner can.";
        // The old group could write, so the text adds that only the owner can write now.
        QTest::newRow("660, group shown changed")
            << line("rw-rw----", webGroup) << -1 << line("rw-r--r--", ownGroup) << 0644 << setTo644 << owners
            << "so its permissions are now 644 (listed as 660 before): " + kReadable + " " + writeTaken << kRefused
            << owners << "(they are listed as 644). The server answered";
        // The mode is listed the same before and after, but the group changed, so 644 is still
        // set, and a refusal warns that others may write.
        QTest::newRow("664, new file 664 of another group")
            << line("rw-rw-r--", webGroup) << -1 << line("rw-rw-r--", ownGroup) << 0644
            << "www/.htaccess is listed as 664 after the upload; setting its permissions to 644."
            << owners << "(listed as 664 before): " + kReadable + " " + writeTaken << kRefused << owners
            << "could not be set to 644 (they are listed as 664). Users other than its owner may be able to write "
               "it. The server answered: 550 Permission denied";
        // Every user could write before; the new mode takes that away.
        QTest::newRow("666, made-up names")
            << line("rw-rw-rw-", loginNames) << -1 << line("rw-r--r--", loginNames) << 0644 << setTo644 << owners
            << "(listed as 666 before): " + kReadable
                   + " Every user of the server could also write it; now only its owner can."
            << kRefused << owners << "(they are listed as 644).";

        // One mode listed for every file (ProFTPD DirFakeMode): the mode is
        // set, and nothing is said of what it was.
        QTest::newRow("644 listed before and after, group changed")
            << line("rw-r--r--", webGroup) << -1 << line("rw-r--r--", ownGroup) << 0644 << setTo644 << owners
            << "its group is listed as nogroup (it was listed as www-data). FTP cannot set an owner or a group, so its permissions "
               "are now 644: " + kReadable
            << kRefused << owners << "could not be set to 644 (they are listed as 644).";
        // Unlike the row above it, nothing but an unchanged 644 is listed, so nothing is set and
        // nothing is told.
        QTest::newRow("644 listed before and after, nothing else")
            << line("rw-r--r--", loginNames) << -1 << line("rw-r--r--", loginNames) << -1 << QString() << none
            << QString() << kRefused << none << QString();

        // Any other listed change shows a new file as well: the web server
        // may have read the old one through its ACL.
        QTest::newRow("ACL mark gone")
            << line("rw-r-----+", webGroup) << -1 << line("rw-r-----", webGroup) << 0644
            << "www/.htaccess is listed as 640 after the upload; setting its permissions to 644." << owners
            << "as a new file: the listing no longer marks it with \"+\". Its group may then be new, whatever name "
               "the listing shows, and FTP cannot set an owner or a group, so its permissions are now 644 (listed as "
               "640 before): " + kReadable
            << kRefused << owners << "(they are listed as 640), so the web server may now refuse every visitor.";
        // A "+" that appears after the upload leaves nothing to tell once the mode is set, but a
        // refused set is a Mode warning.
        QTest::newRow("ACL mark new") << line("rw-r--r--", webGroup) << -1 << line("rw-r--r--+", webGroup) << 0644
                                      << setTo644 << none << QString() << kRefused << Check::Kind::Mode
                                      << "the server refused to set its permissions back";
        // A link count of 2 falling to 1 is a listed change, so it marks a new file like a changed
        // mode does.
        QTest::newRow("second name parted")
            << line("rw-r-----", webGroup, 2) << -1 << line("rw-r-----", webGroup) << 0644
            << "www/.htaccess is listed as 640 after the upload; setting its permissions to 644." << owners
            << "as a new file: it is listed with one name (it was listed with 2). Its group may then be new"
            << kRefused << owners << "(they are listed as 640)";

        // A set-id bit gone alone: the system clears it on a write in place
        // by someone outside the group, so no new file is claimed; the web
        // server still reads as before.
        const QString setGidGone = "The set-group-id bit is gone from www/.htaccess: it is listed as 640 after the "
                                   "upload (it was listed as 2640). The system clears that bit when someone outside "
                                   "the file's group writes it in place, and a server that stores each upload as a "
                                   "new file drops it too; the listing cannot tell which happened.";
        // "S" in the group execute place is set-group-id without execute. Its loss alone yields
        // SetId, never a new-file claim.
        QTest::newRow("2640, set-group-id gone")
            << line("rw-r-S---", webGroup) << -1 << line("rw-r-----", webGroup) << 0644
            << "www/.htaccess is listed as 640 after the upload; setting its permissions to 644." << Check::Kind::SetId
            << setGidGone + " So its permissions are now 644: " + kReadable << kRefused << Check::Kind::SetId
            << setGidGone + " Its permissions could not be set to 644, which every user of the server could read: if "
                   "the server stored a new file of another group, the web server may no longer be able to read it. "
                   "The server answered: 550 Permission denied";
        // 04644 keeps set-user-id while it sets 644. The reply is empty, so the fallback text is
        // used.
        QTest::newRow("6660, both set-id bits gone")
            << line("rwSrwS---", loginNames) << -1 << line("rw-rw----", loginNames) << 04644
            << "www/.htaccess is listed as 660 after the upload; setting its permissions to 4644." << Check::Kind::SetId
            << "The set-user-id and set-group-id bits are gone from www/.htaccess: it is listed as 660 after the "
               "upload (it was listed as 6660). The system clears such bits when the file is written in place, and a "
               "server that stores each upload as a new file drops them too; the listing cannot tell which happened. "
               "So its permissions are now 4644: " + kReadable + " Users other than its owner could also write it; "
               "now only its owner can."
            << QString() << Check::Kind::SetId << "could not be set to 4644";
        // Gone with another change: a new file.
        QTest::newRow("2640, new file 600")
            << line("rw-r-S---", webGroup) << -1 << line("rw-------", webGroup) << 0644
            << "www/.htaccess is listed as 600 after the upload; setting its permissions to 644." << owners
            << "The server stored the upload of www/.htaccess as a new file (the listing shows its permissions "
               "changed). Its group may then be new"
            << kRefused << owners << "so the web server may now refuse every visitor";

        // Nobody read it but its owner: the mode is set back, and no news.
        QTest::newRow("600, new file 644") << line("rw-------", loginNames) << -1 << line("rw-r--r--", loginNames)
                                           << 0600
                                           << "www/.htaccess is listed as 644 after the upload; setting its permissions to 600."
                                           << none << QString() << kRefused << Check::Kind::Mode
                                           << "www/.htaccess is listed as 644 after the upload (it was listed as "
                                              "600), and the server refused to set its permissions back: 550 "
                                              "Permission denied";
        // The old owner read it: it reads it now as everyone else.
        QTest::newRow("600, owner and group changed")
            << line("rw-------", "www-data www-data") << -1 << line("rw-------", ownGroup) << 0644
            << "www/.htaccess is listed as 600 after the upload; setting its permissions to 644." << owners
            << "as a new file: its owner is listed as site (it was listed as www-data); its group is listed as nogroup "
               "(it was listed as www-data). "
               "FTP cannot set an owner or a group, so its permissions are now 644 (listed as 600 before): "
                   + kReadable
            << kRefused << owners << "so the web server may now refuse every visitor.";

        // A file the upload made gets the mode asked for.
        QTest::newRow("new, server's 600") << QString() << 0644 << line("rw-------", ownGroup) << 0644
                                           << "www/.htaccess is listed as 600 after the upload; setting its permissions to 644."
                                           << none << QString() << kRefused << Check::Kind::NewFileMode
                                           << "The server refused to set the new file's permissions to 644 (they are "
                                              "listed as 600): 550 Permission denied";
        // New file with no reply to the chmod: the NewFileMode warning ends with the fallback
        // text.
        QTest::newRow("new, not confirmed") << QString() << 0644 << line("rw-------", ownGroup) << 0644
                                            << "www/.htaccess is listed as 600 after the upload; setting its "
                                               "permissions to 644."
                                            << none << QString() << QString() << Check::Kind::NewFileMode
                                            << "It was not confirmed that the permissions of www/.htaccess were set "
                                               "to 644 (they are listed as 600 after the upload). The server no "
                                               "longer answered.";
        // The new file is already listed as 644, as asked, so there is nothing to set.
        QTest::newRow("new, as asked") << QString() << 0644 << line("rw-r--r--", ownGroup) << -1 << QString() << none
                                       << QString() << kRefused << none << QString();
        // With newFileMode -1, a new 600 file is left as the server made it.
        QTest::newRow("new, the server's mode will do") << QString() << -1 << line("rw-------", ownGroup) << -1
                                                        << QString() << none << QString() << kRefused << none
                                                        << QString();
    }

    // Parses both listings, judges them, then checks modeToSet, settingNote, afterSet and notSet
    // in turn; rows with no mode to set stop after the first check.
    void judged()
    {
        QFETCH(QString, before);
        QFETCH(int, newFileMode);
        QFETCH(QString, after);
        QFETCH(int, set);
        QFETCH(QString, note);
        QFETCH(Check::Kind, toldKind);
        QFETCH(QString, told);
        QFETCH(QString, reply);
        QFETCH(Check::Kind, unsetKind);
        QFETCH(QString, unset);
        // An empty `before` becomes nullopt, so judge treats the file as one the upload made.
        const std::optional<ftp::ListingEntry> was = before.isEmpty() ? std::nullopt : ftp::parseListingLine(before);
        const std::optional<ftp::ListingEntry> now = ftp::parseListingLine(after);
        // Fails the row if a given line does not parse, so a parse failure never turns silently
        // into the new-file case.
        QVERIFY(now && was.has_value() != before.isEmpty());
        // A proof is built only from two listings; a new file gets a default ListingProof.
        const ftp::ListingProof proof = was ? ftp::ListingProof::of(*was, *now) : ftp::ListingProof{};
        const Check check = Check::judge(was, newFileMode, *now, proof);
        const QString target = QStringLiteral("www/.htaccess");

        // Octal strings make a failure print 644 against 600 rather than their decimal values.
        QCOMPARE(QString::number(check.modeToSet(), 8), QString::number(set, 8));
        // Rows that set nothing leave their other columns unchecked.
        if (set < 0)
            return;
        // The note is matched whole, unlike the told texts.
        QCOMPARE(check.settingNote(target), note);
        const Check::Told afterSet = check.afterSet(target);
        QCOMPARE(afterSet.kind, toldKind);
        // An empty `told` requires an empty text; otherwise the expected fragment must appear
        // anywhere in it.
        QVERIFY2(told.isEmpty() ? afterSet.text.isEmpty() : afterSet.text.contains(told), qPrintable(afterSet.text));
        // No claim of the old mode where it was listed as it is now.
        if (was && was->mode == set)
            QVERIFY2(!afterSet.text.contains(" before)") && !afterSet.text.contains("as before"),
                     qPrintable(afterSet.text));
        // A new file is claimed only where the listing showed one.
        if (toldKind != Check::Kind::Owners)
            QVERIFY2(!afterSet.text.contains("The server stored"), qPrintable(afterSet.text));
        // The third argument is what notSet says when `reply` is empty.
        const Check::Told notSet = check.notSet(target, reply, QStringLiteral("The server no longer answered."));
        QCOMPARE(notSet.kind, unsetKind);
        QVERIFY2(notSet.text.contains(unset), qPrintable(notSet.text));
    }

    // Only names both listings show, other than "ftp", tell who owns it.
    void proof_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("group");
        QTest::newRow("shown") << "site     www-data" << "site     nogroup " << true << true;
        // Both listings show "ftp" for each name, so neither owner nor group counts as shown.
        QTest::newRow("hide_ids") << "ftp      ftp     " << "ftp      ftp     " << false << false;
        // The owner is real, but a group of "ftp" tells nothing.
        QTest::newRow("DirFakeGroup") << "site     ftp     " << "site     ftp     " << true << false;
        // A single name is taken as the owner, leaving no group.
        QTest::newRow("owner alone") << "site    " << "site    " << true << false;
        // With no names in the new listing, neither can be compared.
        QTest::newRow("none after") << "site     www-data" << "" << false << false;
    }

    void proof()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, owner);
        QFETCH(bool, group);
        // Both lines share one mode and link count, so only the names can differ.
        const std::optional<ftp::ListingEntry> was = ftp::parseListingLine(line("rw-r-----", before));
        const std::optional<ftp::ListingEntry> now = ftp::parseListingLine(line("rw-r-----", after));
        QVERIFY(was && now);
        const ftp::ListingProof proof = ftp::ListingProof::of(*was, *now);
        QCOMPARE(proof.owner, owner);
        QCOMPARE(proof.group, group);
    }
};

// Creates the application object and runs each private slot, the _data slots feeding their tests.
QTEST_MAIN(WrittenFileCheckTest)
#include "test_written_file_check.moc"
