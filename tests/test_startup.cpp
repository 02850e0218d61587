/*
 * Tests start-up against each state a data folder and its encrypted database can be in. The cases
 * cover a missing folder, a valid, empty, foreign or damaged database, a full or read-only disk
 * and a size limit, and for each the one message shown, whether the main window opens and what is
 * left on disk. StartedApp(false) lets a test prepare the folder before calling start(). Mount
 * puts a small tmpfs over the folder's parent to make the disk full or read-only, and the
 * sqlcipher helper inspects the created file from outside the program. The remaining tests check
 * the two menu bar definitions against the actions built from them, the menu handlers, database
 * error reporting and the file type filters.
 */
#include "core/app.h"
#include "core/file_types.h"
#include "core/pending_writes.h"
#include "core/menu_bars.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "platform/menus.h"
#include "platform/screen.h"
#include "support/test_env.h"
#include "support/write_limit.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// The key the created database is expected to open with while TARNWICK_DB_KEY is unset. It is used
// byte for byte, with nothing derived from it.
const QString kDefaultKey = QStringLiteral("Wd4&Qθm!Zr7Kλ#Tn2Pφ?Lxβ=HsJω+Gvπ%μδ");

// Runs the sqlcipher shell on a file with the given key (empty: no key).
QString sqlcipher(const QString &file, const QString &key, const QString &sql)
{
    QProcess p;
    // -batch makes sqlcipher read the script from stdin without interactive prompts.
    p.start("sqlcipher", {"-batch", file});
    QString script;
    if (!key.isEmpty())
        script += "PRAGMA key = '" + QString(key).replace("'", "''") + "';\n";
    script += sql + "\n";
    p.write(script.toUtf8());
    // Closing stdin gives sqlcipher end of input, so it runs the script and exits instead of
    // waiting for more.
    p.closeWriteChannel();
    p.waitForFinished(10000);
    // stderr is appended so that errors such as "not a database" can be matched. After a 10 s
    // timeout, whatever was printed so far is returned.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

QString systemReason(int error)
{
    // The system's own text for an errno, in the same wording the expected messages use.
    return QString::fromLocal8Bit(std::strerror(error));
}

// A small tmpfs over a folder, unmounted on every way out of a test.
struct Mount
{
    QString path;
    bool mounted = false;
    bool mount(const QString &where, const QByteArray &options)
    {
        path = where;
        // 256 KB in size and mode 0755. Options are appended after these, for example
        // "nr_inodes=5" to cap the number of entries. mounted stays false when mount fails, so the
        // destructor leaves the path alone.
        mounted = ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          ("size=256k,mode=0755," + options).constData())
            == 0;
        return mounted;
    }
    bool makeReadOnly()
    {
        // Remounting in place makes everything already on the tmpfs read-only, so any create or
        // write there fails with EROFS.
        return ::mount(nullptr, QFile::encodeName(path).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~Mount()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
};
}

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    // First, so that the menu bars are made here, as at a real start: while
    // a start-up message shows over the main window, its menu bar shows no
    // IP list menu, which serves only as the list's contextual menu.
    void startMessageOverTheMenuBar()
    {
        // Not yet started, so the folder can be prepared before start() runs.
        StartedApp run(false);
        QVERIFY(QDir().mkpath(run.home.dataFolder()));
        // A queued pending write makes start-up show exactly one message. An empty result from
        // add() is taken as success.
        QCOMPARE(pending_writes::add(run.home.dataFolder(), {"My Site", "127.0.0.1", "21", "me", "www/403.shtml"}),
                 QString());
        QStringList shown;
        // The handler runs while the message is on screen and records the main window's visible
        // menu titles at that moment. Nothing is recorded when there is no main window or it is
        // hidden.
        run.prompts->onMessage = [&shown](const QString &) {
            const Window1 *w = Window1::existing();
            if (!w || !w->isVisible() || !w->menuBar())
                return;
            for (const QAction *menu : w->menuBar()->actions())
                if (menu->isVisible())
                    shown << menu->text();
        };
        QVERIFY(run.start());
        QCOMPARE(run.prompts->messages().size(), 1);
        // The window bar definition also holds the List1 menu (see menuBars_data), but it is not
        // among the titles shown.
        QCOMPARE(shown, (QStringList{"&File", "&Edit", "FTP", "Create", "Help"}));
    }

    void startStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("message");  // how the one message starts
        QTest::newRow("no folder") << "none" << true << "";
        QTest::newRow("folder without database") << "folder" << true << "";
        QTest::newRow("valid database") << "valid" << true << "";
        // What a crash or a full disk during creation leaves: made anew.
        QTest::newRow("zero-length database") << "empty" << true << "";
        // The wrong key and plain text both begin with the same message.
        QTest::newRow("database with another key") << "otherkey" << false << "Database Error: 26\n\n";
        QTest::newRow("garbage file") << "garbage" << false << "Database Error: 26\n\n";
        // Every missing table is named, in this order.
        QTest::newRow("database without tables") << "notables" << false
                                                 << "Database Error\n\nThe database file lacks the table(s) "
                                                    "Booksmarks, IPs, kreate, DefaultBK:";
        QTest::newRow("database lacking one table") << "lacksone" << false
                                                    << "Database Error\n\nThe database file lacks the table(s) "
                                                       "DefaultBK:";
    }

    void startStates()
    {
        QFETCH(QString, state);
        QFETCH(bool, opens);
        QFETCH(QString, message);
        StartedApp run(false);
        const QString folder = run.home.dataFolder();
        const QString db = run.home.databasePath();
        if (state != "none")
            QVERIFY(QDir().mkpath(folder));
        if (state == "valid" || state == "notables" || state == "lacksone") {
            // The seed is made with the program's own key, so only the tables decide the outcome.
            Database seed;
            QVERIFY(seed.create(db, App::databaseKey()));
            // The Marker table makes the file hold real pages, so "notables" is not treated like
            // the zero-length case.
            QVERIFY(seed.execute("create table Marker (x Text)"));
            const QStringList tables = state == "valid"      ? QStringList{"Booksmarks", "IPs", "kreate", "DefaultBK"}
                                       : state == "lacksone" ? QStringList{"booksmarks", "IPs", "kreate"}
                                                             : QStringList{};
            for (const QString &table : tables)
                QVERIFY(seed.execute("create table " + table + " (ID Integer)"));
        } else if (state == "empty") {
            QVERIFY(writeFile(db, QByteArray()));
        } else if (state == "otherkey") {
            Database seed;
            QVERIFY(seed.create(db, "another key"));
            QVERIFY(seed.execute("create table Marker (x Text)"));
        } else if (state == "garbage") {
            // 200 copies of a 41-byte line, 8200 bytes of text in all.
            QVERIFY(writeFile(db, QByteArray("this is not a database at all, just text\n").repeated(200)));
        }
        // Kept so a failed start can be shown to leave the file byte for byte as it was.
        const QByteArray before = readFile(db);

        QCOMPARE(run.start(), opens);
        Window1 *main = Window1::existing();
        QVERIFY(main);
        // The title is set only by the window's Open, so an empty title shows Open never ran.
        QCOMPARE(main->windowTitle(), opens ? QString("Tarnwick") : QString());  // its Open ran only on success
        QCOMPARE(main->isVisible(), opens);
        QCOMPARE(app()->quitRequested(), !opens);

        // The two text files come only with a new folder.
        const bool newFolder = state == "none";
        // Both text files are created empty with a new folder, and never added to an existing one.
        QCOMPARE(QFile::exists(folder + "/Preferences.txt"), newFolder);
        QCOMPARE(QFile::exists(folder + "/More.txt"), newFolder);
        if (newFolder) {
            QCOMPARE(QFileInfo(folder + "/Preferences.txt").size(), 0);
            QCOMPARE(QFileInfo(folder + "/More.txt").size(), 0);
        }
        if (opens) {
            QVERIFY(run.prompts->asked.empty());
            QVERIFY(app()->myDB2->select("SELECT * FROM DefaultBK").has_value());
            // The states that opened without a valid seed got a new database with its single
            // default row. The valid seed's DefaultBK has only an ID column, so it is skipped
            // here.
            if (state != "valid")
                QCOMPARE(app()->myDB2->select("SELECT Name, Path FROM DefaultBK")->rows,
                         (std::vector<QStringList>{{"Default", "public_html/"}}));
        } else {
            QCOMPARE(run.prompts->messages().size(), 1);
            QVERIFY2(run.prompts->messages()[0].startsWith(message), qPrintable(run.prompts->messages()[0]));
            QCOMPARE(readFile(db), before);  // never replaced or touched
        }
    }

    // A first run on a desktop whose usable area starts below a panel still
    // centres the new main window in that area.
    void firstRunCentresBelowAPanel()
    {
        StartedApp run(false);
        // The usable area starts 27 pixels down. Centring gives (350, 247), which fits a 580 by
        // 360 window: x = (1280 − 580) / 2 and y = 27 + (800 − 360) / 2. Without the offset, y
        // would be 220.
        Screen::setFixed(QRect(0, 27, 1280, 800));
        QVERIFY(run.start());
        QCOMPARE(Window1::existing()->pos(), QPoint(350, 247));
    }

    void createdDatabaseHasSchemaAndDefaultRow()
    {
        StartedApp run;
        QVERIFY(run.started);
        const QString db = run.home.databasePath();
        // Upper-case names sort before "kreate" in this order.
        const QString tables = sqlcipher(db, kDefaultKey, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;");
        QCOMPARE(tables.split('\n'), QStringList({"Booksmarks", "DefaultBK", "IPs", "kreate"}));
        QStringList columns;
        for (const char *table : {"DefaultBK", "Booksmarks", "IPs", "kreate"}) {
            QStringList names;
            // In list mode each table_info line is cid|name|type|…, so section 1 is the column
            // name.
            for (const QString &line : sqlcipher(db, kDefaultKey, QString(".mode list\nPRAGMA table_info(%1);").arg(table)).split('\n'))
                names << line.section('|', 1, 1);
            columns << names.join(',');
        }
        QCOMPARE(columns,
                 QStringList({"ID,Name,Server,UserID,Password,Path,Port,Mode,x01,x02,x03,x04,x05,x06,x07,x08,x09,x10",
                              "ID,Name,Server,UserID,Password,Path,Port,Mode,x1,x2,theDate,theTime",
                              "ID,IPNum,Year,Month,Day,Notes,x1,x2,theDate,theTime",
                              "ID,x1,x2,x3,x4,x5,theDate,theTime"}));
        const QString row = sqlcipher(db, kDefaultKey, ".mode list\nSELECT * FROM DefaultBK;");
        // ID 1, Name Default, empty Server, UserID and Password, Path public_html/, Port 21, Mode
        // 0, then the ten x columns, all empty.
        QCOMPARE(row, QString("1|Default||||public_html/|21|0||||||||||"));
        // Without the key the file reads as no database.
        QVERIFY(sqlcipher(db, QString(), "SELECT count(*) FROM sqlite_master;").contains("not a database"));

        // A second start only connects: still one default row.
        shutDown();
        // The second start finds the existing file and only opens it, so no second default row is
        // added.
        QVERIFY(startUp());
        QCOMPARE(app()->myDB2->select("SELECT count(*) FROM DefaultBK")->value(0, 0), QString("1"));
    }

    void keyComesFromSetting()
    {
        // Set before start, so the database is created with this key.
        qputenv("TARNWICK_DB_KEY", "from the environment");
        QString file;
        {
            StartedApp run;
            QVERIFY(run.started);
            file = run.home.databasePath();
            shutDown();
            qunsetenv("TARNWICK_DB_KEY");
            Database db;
            // With the variable gone, App::databaseKey() gives a different key that cannot open
            // the file. Together with the next check, this shows the file was made with the key
            // from the environment.
            QVERIFY(!db.open(file, App::databaseKey()));
            QVERIFY(db.open(file, "from the environment"));
        }
    }

    // A new data folder on a full disk: the message gives the database's
    // path and the reason; neither a half-made database nor an empty netrc
    // folder stays behind.
    void failedCreationIsReported_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        // The file is made, its first page cannot be written.
        QTest::newRow("no room for a page") << "blocks" << "database or disk is full";
        // The settings files take the last free entries; the database has none.
        QTest::newRow("no room for the file") << "inodes" << systemReason(ENOSPC);
        // The same, whoever runs the test.
        QTest::newRow("file size limit") << "limit" << systemReason(EFBIG);
    }

    void failedCreationIsReported()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        StartedApp run(false);
        const QString folder = run.home.dataFolder();
        const QString parent = QFileInfo(folder).path();
        QVERIFY(QDir().mkpath(parent));
        Mount mount;
        bool started = true;
        if (fault == "limit") {
            // A write limit of zero bytes, in force only within this block and so only during
            // start(), makes any file write fail with EFBIG.
            WriteLimit full{0};
            QVERIFY(full.active());
            started = run.start();
        } else {
            // The tmpfs root, the folder, its lock and two settings files.
            QVERIFY(mount.mount(parent, fault == "inodes" ? "nr_inodes=5" : ""));
            if (fault == "blocks") {
                QFile filler(parent + "/filler");
                QVERIFY(filler.open(QIODevice::WriteOnly));
                const QByteArray block(4096, 'x');
                // 4 KB blocks are written until a write or flush falls short, filling the tmpfs.
                // Without the flush, a failed write could sit unnoticed in QFile's buffer.
                while (filler.write(block) == block.size() && filler.flush()) {
                }
            }
            started = run.start();
        }
        QVERIFY(!started);
        // The message is laid out as heading, blank line, database path, newline and the reason.
        QCOMPARE(run.prompts->messages(),
                 QStringList({"Database Error\n\nThere was an error when creating a database:\n\n"
                              + run.home.databasePath() + "\n" + reason}));
        QVERIFY(!QFileInfo::exists(run.home.databasePath()));
        // A failed creation also removes the netrc folder made for the new database.
        QVERIFY(!QFileInfo::exists(App::netrcFolderPath(folder)));
        QVERIFY(app()->quitRequested());
        QVERIFY(!Window1::existing()->isVisible());
    }

    // A data folder that cannot be made or locked: reported with the
    // path and the system's reason, quit, what stands there left as it was.
    void unusableDataFolderIsReported_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<int>("error");
        const QString created = "The data folder cannot be created:";
        const QString locked = "The data folder cannot be locked:";
        QTest::newRow("a file in its place") << "file" << created << ENOTDIR;
        QTest::newRow("a link to nowhere in its place") << "dangling" << created << ENOENT;
        QTest::newRow("read-only mount, no folder") << "ro-none" << created << EROFS;
        QTest::newRow("read-only mount, folder") << "ro-folder" << locked << EROFS;
        QTest::newRow("read-only mount, lock file left") << "ro-lock" << locked << EROFS;
        QTest::newRow("full disk") << "full" << locked << ENOSPC;
    }

    void unusableDataFolderIsReported()
    {
        QFETCH(QString, state);
        QFETCH(QString, heading);
        QFETCH(int, error);
        StartedApp run(false);
        const QString folder = run.home.dataFolder();
        const QString parent = QFileInfo(folder).path();
        QVERIFY(QDir().mkpath(parent));
        Mount mount;
        if (state == "file") {
            // A regular file stands where the folder should be.
            QVERIFY(writeFile(folder, "not a folder"));
        } else if (state == "dangling") {
            // A symbolic link to "gone", which does not exist, stands where the folder should be.
            QVERIFY(QFile::link(run.home.path() + "/gone", folder));
        } else if (state == "full") {
            // Room for the folder, none for one more file.
            QVERIFY(mount.mount(parent, "nr_inodes=2"));
            QVERIFY(QDir().mkdir(folder));
        } else {
            QVERIFY(mount.mount(parent, ""));
            if (state != "ro-none")
                QVERIFY(QDir().mkdir(folder));
            // The lock file is left over from an earlier run, and the read-only remount keeps it
            // from being opened for writing.
            if (state == "ro-lock")
                QVERIFY(writeFile(App::lockFilePath(folder), ""));
            QVERIFY(mount.makeReadOnly());
        }
        // Listed before start and compared after, to show nothing was added, removed or replaced.
        const QStringList before = QDir(parent).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

        QVERIFY(!run.start());
        QCOMPARE(run.prompts->messages(), QStringList{heading + "\n\n" + folder + "\n" + systemReason(error)});
        QVERIFY(app()->quitRequested());
        QVERIFY(!Window1::existing()->isVisible());
        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
        if (state == "file")
            QCOMPARE(readFile(folder), QByteArray("not a folder"));
        if (state == "dangling")
            QVERIFY(QFileInfo(folder).isSymLink());
    }

    // The file is made, then the schema cannot be written (its journal's
    // place is taken by a folder): the half-made file goes again.
    void failedSchemaRemovesTheHalfMadeFile()
    {
        StartedApp run(false);
        // A folder stands at the path the database's journal file would take. Creating the schema
        // then fails with EISDIR, after the database file itself has been made.
        QVERIFY(QDir().mkpath(run.home.databasePath() + "-journal"));
        QVERIFY(!run.start());
        QCOMPARE(run.prompts->messages(),
                 QStringList({"Database Error\n\nThere was an error when creating a database:\n\n"
                              + run.home.databasePath() + "\n" + systemReason(EISDIR)}));
        QVERIFY(!QFileInfo::exists(run.home.databasePath()));
        QVERIFY(app()->quitRequested());
        QVERIFY(!Window1::existing()->isVisible());
    }

    void databaseErrorReportAndRollback()
    {
        StartedApp run;
        QVERIFY(run.started);
        Database *db = app()->myDB2;
        QVERIFY(db->begin());
        QVERIFY(db->execute("UPDATE DefaultBK SET Server=?", {"changed"}));
        QVERIFY(!db->execute("DELETE FROM Missing"));
        // Called with true, it shows the code and text of the last error and rolls back the open
        // transaction, so the UPDATE is undone and Server is empty again as in the default row.
        app()->DisplayDatabaseError(true);
        QCOMPARE(run.prompts->messages(), QStringList({"Database Error: 1\n\nno such table: Missing"}));
        QCOMPARE(db->select("SELECT Server FROM DefaultBK")->value(0, 0), QString());
        QVERIFY(db->begin());
        QVERIFY(!db->execute("DELETE FROM Missing"));
        // Called with false, it leaves the transaction open, so the test rolls back itself.
        app()->DisplayDatabaseError2(false);
        QVERIFY(db->inTransaction());
        db->rollback();
    }

    void menuBars_data()
    {
        QTest::addColumn<bool>("windowBar");
        QTest::addColumn<QString>("layout");
        // Menus are separated by '/', entries by '|', and each entry reads
        // name:text:shortcut:autoEnable with 1 or 0. A separator's text is "-".
        const QString common1 =
            "FileMenu:&File::0|FileNew:New:Ctrl+N:1|FileClose:Close:Ctrl+W:1|UntitledSeparator0:-::1|"
            "FileSave:Save:Ctrl+S:0|FileSaveAs:Save As...:Ctrl+Shift+S:1|UntitledSeparator:-::1|FileQuit:Quit:Ctrl+Q:1/"
            "EditMenu:&Edit::0|EditUndo:Undo:Ctrl+Z:0|EditRedo:Redo:Ctrl+Shift+Z:0|UntitledMenu0:-::0|"
            "EditCut:Cut:Ctrl+X:0|EditCopy:Copy:Ctrl+C:0|EditPaste:Paste:Ctrl+V:0|EditClear:Clear::0|"
            "EditSelectAll:Select All:Ctrl+A:1/"
            "FTPMenu:FTP::1|FTPConnect:Connect...::1|UntitledSeparator1:-::1|FTPUpload:Upload Backup htaccess::1|"
            "FTPUpload2:Upload File::1|UntitledSeparator2:-::1|FTPDelete:Delete htaccess::1/CreateMenu:Create::1|";
        const QString blank = "CreateBlank:Create Blank htaccess::1|UntitledSeparator4:-::1|";
        const QString common2 =
            "Create400:Create 400 Server Side Includes::1|Create401:Create 401 Server Side Includes::1|"
            "Create403:Create 403 Server Side Includes::1/"
            "HelpMenu:Help::1|HelpAbout:About Tarnwick::1|HelpCheckUpdate:Check Update::1|HelpDownload:Download::1|"
            "Separator1:-::1|HelpPrefs:Preferences...:Ctrl+,:1|HelpGuide:User's Guide::1|HelpSupport:Support::1";
        const QString list1 = "/List1Menu:List1::1|List1Add:Add IP Address::1|List1Delete:Delete IP Address::1|"
                              "List1Remove:Remove IP Address::1|List1Clear:Clear List::1|UntitledSeparator3:-::1|"
                              "List1Who:Run WhoIs on IP Address::1";
        QTest::newRow("application bar") << false << common1 + common2;
        // The window bar adds the Create Blank item with its separator, and the List1 menu at the
        // end.
        QTest::newRow("window bar") << true << common1 + blank + common2 + list1;
    }

    void menuBars()
    {
        QFETCH(bool, windowBar);
        QFETCH(QString, layout);
        MenuBar *bar = windowBar ? MenuBar1() : MenuBar0();
        // Repeated calls return the same bar, not a new one.
        QCOMPARE(windowBar ? MenuBar1() : MenuBar0(), bar);  // one instance
        QStringList menusOut;
        for (const MenuDef &m : bar->definition()) {
            QStringList entries;
            auto describe = [](const MenuItemDef &d) {
                // Any "Cmd" in a shortcut is compared as "Ctrl", the word Qt's portable text uses.
                const QString shortcut = d.shortcut.isEmpty() ? QString() : QString(d.shortcut).replace("Cmd", "Ctrl");
                return d.name + ":" + d.text + ":" + shortcut + ":" + (d.autoEnable ? "1" : "0");
            };
            entries << describe(m.title);
            QMenu *menu = bar->menu(m.title.name);
            QVERIFY(menu);
            // Each definition item, separators included, becomes exactly one action in the same
            // order, so actions can be matched to items by index.
            QCOMPARE(menu->actions().size(), int(m.items.size()));
            for (int i = 0; i < int(m.items.size()); ++i) {
                const MenuItemDef &d = m.items[size_t(i)];
                entries << describe(d);
                QAction *a = menu->actions()[i];
                QCOMPARE(a->objectName(), d.name);
                QCOMPARE(a->isSeparator(), d.text == "-");
                if (!a->isSeparator())
                    QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), QString(d.shortcut).replace("Cmd", "Ctrl"));
            }
            menusOut << entries.join('|');
        }
        QCOMPARE(menusOut.join('/'), layout);
        // Qt uses these roles to move Quit, Preferences and About into a platform's application
        // menu. The User's Guide must stay where it is.
        QCOMPARE(menus::item("FileQuit")->menuRole(), QAction::QuitRole);
        QCOMPARE(menus::item("HelpPrefs")->menuRole(), QAction::PreferencesRole);
        QCOMPARE(menus::item("HelpAbout")->menuRole(), QAction::ApplicationSpecificRole);
        QCOMPARE(menus::item("HelpGuide")->menuRole(), QAction::NoRole);
    }

    void menuHandlersAndFileNew()
    {
        StartedApp run;
        QVERIFY(run.started);
        // choose() returns true only when a handler is bound to the item, so FileClose returns
        // false and FileQuit sets quitRequested.
        QVERIFY(menus::choose("FileNew"));
        QVERIFY(!app()->quitRequested());
        QVERIFY(!menus::choose("FileClose"));  // nothing bound
        QVERIFY(menus::choose("FileQuit"));
        QVERIFY(app()->quitRequested());
    }

    void fileTypes()
    {
        // The tables are filled before any accessor is used.
        FileTypes::_Initialize();
        FileTypes1::_Initialize();
        FileTypes2::_Initialize();
        // The same object is returned on each call, not a copy.
        QCOMPARE(&FileTypes::SpecialAny(), &FileTypes::SpecialAny());
        QCOMPARE(FileTypes::SpecialAny().name, QString("special/any"));
        QCOMPARE(FileTypes::SpecialFolder().macType, QString("fold"));
        // Each type name is followed by ';', and a repeated name is kept, as text/plain is here.
        QCOMPARE(FileTypes1::All(), QString("text/shtml;text/stm;text/shtm;"));
        QCOMPARE(FileTypes2::All(), QString("text/plain;text/plain;"));
        QCOMPARE(qtFilter(FileTypes1::All()), QString("text/shtml (*.shtml);;text/stm (*.stm);;text/shtm (*.shtm)"));
        // In the Qt filter form, entries are joined by ";;" and the repeated text/plain becomes a
        // single entry. text/plain maps to *.txt, while special/any maps to * (line below).
        QCOMPARE(qtFilter(FileTypes2::All()), QString("text/plain (*.txt)"));
        QCOMPARE(qtFilter(FileTypes::SpecialAny().name), QString("special/any (*)"));
    }
};

// A full application object is used because these tests create and show windows.
QTEST_MAIN(StartupTest)
#include "test_startup.moc"
