// The Create menu: error pages and the blank access file, byte for byte.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/test_env.h"

#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardPaths>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
using Command = bool (Window1::*)();

// Maps a page name to one of Window1's Create commands, called as (w->*commandFor(page))(); any
// name other than "400", "401" or "403", such as "blank", falls through to the blank access file
// command.
Command commandFor(const QString &page)
{
    if (page == "400")
        return &Window1::_Create400_Action;
    if (page == "401")
        return &Window1::_Create401_Action;
    if (page == "403")
        return &Window1::_Create403_Action;
    return &Window1::_CreateBlank_Action;
}

// Each '@' marks a line break, replaced by "\n" or "\r\n" before comparing, so one text serves
// both endings; this page has seven '@', so it is 201 bytes with LF and 208 with CRLF.
const QByteArray page403 = "<html><head><title>403 Permission Denied</title></head>@<body bgcolor=white>@"
                           "<h1>403 Permission Denied</h1>@@"
                           "You do not have permission for this request <!--#echo var=\"REQUEST_URI\" -->@@"
                           "</body></html>@";
const QByteArray page400 = "<html><head><title>400 Bad Request</title></head>@<body bgcolor=white>@"
                           "<h1>400 Bad Request</h1>@@Invalid request.@@</body></html>@";
const QByteArray page401 = "<html><head><title>401 Authorization Required</title></head>@<body bgcolor=white>@"
                           "<h1>401 Authorization Required</h1>@@Invalid login credentials!@@</body></html>@";
// The blank access file is seven line breaks and nothing else: 7 bytes with LF, 14 with CRLF.
const QByteArray blank = "@@@@@@@";

// Cleaned so it compares textually with the start folder the prompt records and with paths built
// by appending "/403".
QString desktop()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}
}

class ErrorPagesTest : public QObject
{
    Q_OBJECT
private slots:
    void templates()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        // Each of the three template lists holds seven rows.
        QCOMPARE(w->ListboxA.rowCount(), 7);
        QCOMPARE(w->ListboxB.rowCount(), 7);
        QCOMPARE(w->ListboxC.rowCount(), 7);
        const auto lengths = [](const ListBuffer &l) {
            QList<int> out;
            for (int r = 0; r < l.rowCount(); ++r)
                out << int(l.cell(r, 0).size());
            return out;
        };
        // Expected length of column 0 in each row; rows 3 and 5 are empty in all three lists, and
        // rows 1 and 6 have the same length in each.
        QCOMPARE(lengths(w->ListboxA), QList<int>({55, 20, 30, 0, 75, 0, 14}));
        QCOMPARE(lengths(w->ListboxB), QList<int>({49, 20, 24, 0, 16, 0, 14}));
        QCOMPARE(lengths(w->ListboxC), QList<int>({60, 20, 35, 0, 26, 0, 14}));
    }

    void pages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("serverOs");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("size");
        // lf and crlf are the expected file sizes; crlf exceeds lf by exactly the number of '@'
        // markers in the text.
        const struct { const char *page; QByteArray text; int lf, crlf; } pages[] = {
            {"403", page403, 201, 208}, {"400", page400, 130, 137}, {"401", page401, 162, 169}, {"blank", blank, 7, 14}};
        for (const auto &p : pages) {
            QByteArray text = p.text;
            // An empty server OS setting, "0" and "1" all give LF endings; only "2" gives CRLF.
            QTest::addRow("%s empty setting", p.page) << p.page << "" << QByteArray(text).replace("@", "\n") << p.lf;
            QTest::addRow("%s Linux", p.page) << p.page << "0" << QByteArray(text).replace("@", "\n") << p.lf;
            QTest::addRow("%s Mac", p.page) << p.page << "1" << QByteArray(text).replace("@", "\n") << p.lf;
            QTest::addRow("%s Windows", p.page) << p.page << "2" << QByteArray(text).replace("@", "\r\n") << p.crlf;
        }
    }

    void pages()
    {
        QFETCH(QString, page);
        QFETCH(QString, serverOs);
        QFETCH(QByteArray, expected);
        QFETCH(int, size);
        StartedApp run;
        Window1 *w = Window1::existing();
        WindowP::instance()->EditFieldC->setText(serverOs);
        // The target is written with unrelated longer content first, so a command that appended
        // instead of replacing would fail the byte comparison below.
        const QString target = run.home.path() + "/out-" + page + (page == "blank" ? ".txt" : ".shtml");
        // An existing file is replaced, not appended to.
        QVERIFY(writeFile(target, "old content that is longer than nothing at all"));
        // Two answers because the command runs twice onto the same file; after both runs the file
        // must still equal one copy of the page.
        run.prompts->fileAnswers = {target, target};
        // A completed write is expected to return false from the command, so the return value is
        // checked as a fixed result, not as success.
        QCOMPARE((w->*commandFor(page))(), false);
        QCOMPARE((w->*commandFor(page))(), false);
        QCOMPARE(readFile(target), expected);
        QCOMPARE(int(expected.size()), size);
        QCOMPARE(run.prompts->messages(), QStringList());
        // The first prompt's extra text starts with the suggested name and a "|", and also lists
        // the filters offered.
        const auto &asked = run.prompts->asked.front();
        QCOMPARE(asked.kind, QString("save"));
        QCOMPARE(asked.text, QString("Please select the file destination"));
        const QString suggested = page == "blank" ? "htaccess" : page;
        QVERIFY2(asked.extra.startsWith(suggested + "|"), qPrintable(asked.extra));
        QVERIFY(asked.extra.contains(page == "blank" ? "*.txt" : "*.shtml"));
    }

    // A name chosen without an extension gets the chosen filter's, on disk.
    void chosenNameGetsTheFiltersExtension_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("filter");  // empty: the dialog's first
        QTest::addColumn<QString>("written");
        // An empty filter means the prompt's first one; a name without an extension gets the
        // chosen filter's, while "denied.html" keeps its own and ".htaccess" stays a dot file with
        // nothing added.
        QTest::newRow("403, first filter") << "403" << "403" << "" << "403.shtml";
        QTest::newRow("401, stm chosen") << "401" << "401" << "text/stm (*.stm)" << "401.stm";
        QTest::newRow("400, shtm chosen") << "400" << "400" << "text/shtm (*.shtm)" << "400.shtm";
        QTest::newRow("blank file") << "blank" << "htaccess" << "" << "htaccess.txt";
        QTest::newRow("own extension") << "403" << "denied.html" << "" << "denied.html";
        QTest::newRow("blank file as a dot file") << "blank" << ".htaccess" << "" << ".htaccess";
    }

    void chosenNameGetsTheFiltersExtension()
    {
        QFETCH(QString, page);
        QFETCH(QString, answer);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        StartedApp run;
        const QString folder = run.home.path() + "/pages";
        QVERIFY(QDir().mkpath(folder));
        run.prompts->fileAnswers = {folder + "/" + answer};
        if (!filter.isEmpty())
            run.prompts->saveFilters = {filter};
        QCOMPARE((Window1::existing()->*commandFor(page))(), false);
        QCOMPARE(run.prompts->messages(), QStringList());
        // QDir::Hidden is needed so ".htaccess" is listed; exactly one file, under the expected
        // name, must exist in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{written});
        // The same '@' templates as in pages, written here with LF endings because the server OS
        // setting is left unchanged.
        const QByteArray expected = page == "403" ? page403 : page == "400" ? page400 : page == "401" ? page401 : blank;
        QCOMPARE(readFile(folder + "/" + written), QByteArray(expected).replace("@", "\n"));
    }

    void cancelWritesNothing()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        // No file answer is queued, so each of the four save prompts is answered with nothing and
        // the command must write nowhere, neither in the home nor on the desktop.
        for (const QString page : {"400", "401", "403", "blank"})
            (w->*commandFor(page))();
        QCOMPARE(run.prompts->kinds(), QStringList({"save", "save", "save", "save"}));
        QCOMPARE(QDir(run.home.path()).entryList(QDir::Files), QStringList());
        QVERIFY(!QFileInfo::exists(desktop() + "/403"));
    }

    void startFolder_data()
    {
        // "-" stands for an empty setting; "gone" is never created and "afile" is a plain file, so
        // both fail as folders.
        QTest::addColumn<QString>("exportFolder");  // relative to the home; "-" empty
        QTest::addColumn<bool>("hasDesktop");
        QTest::addColumn<QString>("expected");  // "export", "desktop" or "home"
        QTest::newRow("existing export folder") << "export" << true << "export";
        QTest::newRow("empty setting") << "-" << true << "desktop";
        QTest::newRow("folder gone") << "gone" << true << "desktop";
        QTest::newRow("a file, not a folder") << "afile" << true << "desktop";
        // Never the program's working directory.
        QTest::newRow("empty setting, no Desktop") << "-" << false << "home";
        QTest::newRow("folder gone, no Desktop") << "gone" << false << "home";
    }

    void startFolder()
    {
        QFETCH(QString, exportFolder);
        QFETCH(bool, hasDesktop);
        QFETCH(QString, expected);
        StartedApp run;
        QDir(run.home.path()).mkpath("export");
        if (hasDesktop)
            QVERIFY(QDir().mkpath(desktop()));
        QVERIFY(writeFile(run.home.path() + "/afile", "x"));
        // An existing export folder is used as it is; an empty setting, a missing folder or a file
        // fall back to the Desktop, and without a Desktop to the home folder.
        const QString setting = exportFolder == "-" ? QString() : run.home.path() + "/" + exportFolder;
        WindowP::instance()->DefaultField1->setText(setting);
        Window1::existing()->_Create401_Action();
        QCOMPARE(run.prompts->asked.size(), size_t(1));
        const QString start = expected == "export" ? setting : expected == "desktop" ? desktop() : QDir::homePath();
        // The prompt's detail is the folder the save dialog starts in; the fallback must itself
        // exist as a folder.
        QCOMPARE(run.prompts->asked[0].detail, start);
        QVERIFY(QFileInfo(start).isDir());
    }

    void failedWriteIsReported()
    {
        StartedApp run;
        // The parent folders do not exist, so the write fails; one error message is expected and
        // no file may be left behind.
        const QString target = run.home.path() + "/no/such/folder/403.shtml";
        run.prompts->fileAnswers = {target};
        Window1::existing()->_Create403_Action();
        QCOMPARE(run.prompts->messages().size(), 1);
        QVERIFY(run.prompts->messages()[0].startsWith("An error has occurred. The file could not be written."));
        QVERIFY(!QFileInfo::exists(target));
    }

    void unknownServerOsIsRefused()
    {
        StartedApp run;
        // "7" is outside the settings 0 to 2 used in pages_data; the command shows only a message
        // and never asks for a destination.
        WindowP::instance()->EditFieldC->setText("7");
        const QString target = run.home.path() + "/403";
        run.prompts->fileAnswers = {target};
        Window1::existing()->_Create403_Action();
        QCOMPARE(run.prompts->kinds(), QStringList{"msg"});
        QVERIFY(!QFileInfo::exists(target));
    }
};

QTEST_MAIN(ErrorPagesTest)
#include "test_error_pages.moc"
