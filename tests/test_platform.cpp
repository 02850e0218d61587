/*
 * Tests for the platform layer's widgets, dialogs and storage, each slot driving one helper
 * through its public calls. cleanup runs after every slot and calls registry::destroyAll, so
 * windows made by one slot do not carry over into the next. Prompter tests install the scripted
 * prompter through a guard and then read back what it recorded, in call order. Dialog tests build
 * the real Qt dialogs and drive them with simulated keys. The database test works in a temporary
 * folder, closing and reopening one file to check how the key is handled.
 */
#include "platform/database.h"
#include "platform/list_box.h"
#include "platform/list_buffer.h"
#include "platform/prompter.h"
#include "platform/screen.h"
#include "platform/signal_field.h"
#include "platform/window_alpha.h"
#include "platform/window_registry.h"
#include "support/test_env.h"

#include <QDir>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace tarnwick;

namespace {
// Counts Event_Open calls in a static, so the test can tell whether instance() opened a fresh
// window or handed back the existing one; the count survives the window's deletion.
class OpenCounting : public QWidget, public WindowEvents, public ImplicitInstance<OpenCounting>
{
public:
    static inline int opens = 0;
    void Event_Open() override { ++opens; }
};

// Returns true from designedHidden, and instance() then creates the window without showing it, as
// the implicit-instance test checks.
class HiddenByDesign : public QWidget, public WindowEvents, public ImplicitInstance<HiddenByDesign>
{
public:
    bool designedHidden() const override { return true; }
};
}

class PlatformTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after every slot; clearing the registry lets existing() start from null
    // in the next slot.
    void cleanup() { registry::destroyAll(); }

    // set runs the callback even when the text does not change, so setting "1" twice gives two
    // runs; store changes the text without running it.
    void signalFieldRunsOnEverySet()
    {
        int runs = 0;
        SignalField f([&] { ++runs; });
        f.set("1");
        f.set("1");
        QCOMPARE(runs, 2);
        QCOMPARE(f.text(), QString("1"));
        f.store("2");
        QCOMPARE(runs, 2);
    }

    // A row keeps a cell at any column index it is given. Unset columns and missing rows read back
    // as empty strings, and a write to a row past the end adds nothing.
    void listBufferKeepsCellsBeyondColumns()
    {
        ListBuffer b;
        b.addRow("a");
        b.setCell(0, 10, "time");
        QCOMPARE(b.cell(0, 10), QString("time"));
        QCOMPARE(b.cell(0, 5), QString());
        QCOMPARE(b.cell(3, 0), QString());  // no such row: empty, no crash
        b.setCell(7, 0, "x");  // ignored
        QCOMPARE(b.rowCount(), 1);
    }

    void listBoxSelectionAndHiddenCells()
    {
        // Built with three columns. A row may carry more cells than that: the model still reports
        // three columns, yet cell reaches the sixth value, "2".
        ListBox box(3);
        int changes = 0;
        connect(&box, &ListBox::changed, this, [&] { ++changes; });
        box.addRow({"1.2.3.4", "", "note", "2024", "1", "2"});
        box.addRow({"5.6.7.8"});
        QCOMPARE(box.listModel()->columnCount(), 3);
        QCOMPARE(box.cell(0, 5), QString("2"));
        QCOMPARE(box.listIndex(), -1);
        box.setListIndex(1);
        QCOMPARE(box.listIndex(), 1);
        // Checked only as a lower bound, so the test holds however many times changed fires for
        // one selection.
        QVERIFY(changes >= 1);
        box.setListIndex(-1);
        QCOMPARE(box.listIndex(), -1);
        box.deleteAllRows();
        QCOMPARE(box.listCount(), 0);
    }

    void implicitInstanceCreatesShowsAndRecreates()
    {
        // The counter is static and outlives earlier slots, so it is reset here.
        OpenCounting::opens = 0;
        QVERIFY(OpenCounting::existing() == nullptr);
        OpenCounting *w = OpenCounting::instance();
        QVERIFY(w->isVisible());
        // A second instance() call returns the same window and does not open it again, so opens
        // stays at 1.
        QCOMPARE(OpenCounting::instance(), w);
        QCOMPARE(OpenCounting::opens, 1);
        // With WA_DeleteOnClose, closing deletes the widget. The deletion may be deferred, so
        // QTRY_VERIFY runs the event loop until existing() reports null.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->close();
        QTRY_VERIFY(OpenCounting::existing() == nullptr);
        OpenCounting *again = OpenCounting::instance();
        QVERIFY(again);
        QCOMPARE(OpenCounting::opens, 2);

        HiddenByDesign *h = HiddenByDesign::instance();
        QVERIFY(!h->isVisible());
        QCOMPARE(HiddenByDesign::existing(), h);
    }

    void scriptedPrompterAnswersAndRecords()
    {
        // The guard installs the scripted prompter for this slot. Answers are used up in order,
        // and a call with none left gets No from yesNo and an empty name from saveFile.
        ScriptedPrompterGuard p;
        p->yesNoAnswers = {true};
        p->fileAnswers = {"/tmp/x"};
        prompter().msgBox("hello");
        QVERIFY(prompter().yesNo("Sure?", "Why"));
        QVERIFY(!prompter().yesNo("Again?"));  // unscripted: No
        QCOMPARE(prompter().openFile("Pick", "/start", "special/any (*)"), QString("/tmp/x"));
        QCOMPARE(prompter().saveFile("Save", "/start", "400", "f"), QString());  // unscripted: cancelled
        prompter().beep();
        prompter().openUrl("http://127.0.0.1/");
        // kinds records every call, including msgBox, beep and openUrl, which take no answer.
        QCOMPARE(p->kinds(), QStringList({"msg", "yesno", "yesno", "open", "save", "beep", "url"}));
        QCOMPARE(p->messages(), QStringList({"hello"}));
        // Index 1 is the first yesNo, because the msgBox came first at index 0.
        QCOMPARE(p->asked[1].detail, QString("Why"));
    }

    // A confirmation carries the caution icon, "Yes" as its default and "No".
    void yesNoBoxIsACautionAlert()
    {
        // The box is built but never run, so its settings can be read. PlainText means the message
        // is never read as markup.
        const auto box = QtPrompter::yesNoBox(nullptr, "Delete it?", "Why");
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->text(), QString("Delete it?"));
        QCOMPARE(box->informativeText(), QString("Why"));
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box->defaultButton(), qobject_cast<QPushButton *>(box->button(QMessageBox::Yes)));
        QCOMPARE(box->textFormat(), Qt::PlainText);
    }

    // The folder dialog shows its prompt as text above the folder view and
    // starts in a folder that exists.
    void folderDialogShowsItsPrompt()
    {
        test::TestHome home;
        const QString prompt = "The export destination will automatically point to this folder";
        const auto dialog =
            QtPrompter::folderDialog(nullptr, "Seleting a default export folder...", prompt, "Select", QDir::homePath() + "/gone");
        dialog->show();
        // Waiting for the window to be exposed lets the layout settle before geometries are
        // compared.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto *label = dialog->findChild<QLabel *>("PromptText");
        QVERIFY(label);
        QCOMPARE(label->text(), prompt);
        QVERIFY(label->isVisible());
        // Above the rest of the dialog.
        for (QWidget *other : dialog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (other != label && other->isVisible() && !other->isWindow())
                QVERIFY2(label->geometry().bottom() <= other->geometry().top(), qPrintable(other->objectName()));
        QCOMPARE(dialog->windowTitle(), QString("Seleting a default export folder..."));
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QString("Select"));
        // No Desktop in this home: the home folder.
        QCOMPARE(dialog->directory().absolutePath(), QDir::homePath());
        // Cases shown: a missing path with no Desktop gives home; once Desktop exists, an empty
        // path gives Desktop; an existing folder is kept as is.
        QCOMPARE(existingStartFolder(QDir::homePath() + "/gone"), QDir::homePath());
        QVERIFY(QDir().mkpath(QDir::homePath() + "/Desktop"));
        QCOMPARE(existingStartFolder(QString()), QDir::homePath() + "/Desktop");
        QCOMPARE(existingStartFolder(home.path()), home.path());
        dialog->close();
    }

    // withFilterExtension adds the first pattern's extension only when the name has none of its
    // own. For example, "Images (*.png *.jpg)" gives ".png", and a dot in the folder name or a
    // leading dot in the name is not read as an extension. A "*" pattern, no pattern at all or a
    // wildcard extension adds nothing, and an empty answer stays empty.
    void saveNameGetsTheFilterExtension_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        const QString shtml = "text/shtml (*.shtml)";
        QTest::newRow("no extension") << "/out/403" << shtml << "/out/403.shtml";
        QTest::newRow("other filter") << "/out/403" << "text/stm (*.stm)" << "/out/403.stm";
        QTest::newRow("first of several patterns") << "/out/pic" << "Images (*.png *.jpg)" << "/out/pic.png";
        QTest::newRow("bare pattern") << "/out/notes" << "*.txt" << "/out/notes.txt";
        QTest::newRow("dot only in the folder") << "/out.d/403" << shtml << "/out.d/403.shtml";
        QTest::newRow("own extension") << "/out/403.html" << shtml << "/out/403.html";
        QTest::newRow("same extension") << "/out/403.shtml" << shtml << "/out/403.shtml";
        QTest::newRow("dot file") << "/out/.htaccess" << "text/plain (*.txt)" << "/out/.htaccess";
        QTest::newRow("any file") << "/out/403" << "special/any (*)" << "/out/403";
        QTest::newRow("no pattern") << "/out/403" << "f" << "/out/403";
        QTest::newRow("wildcard extension") << "/out/403" << "Pages (*.sht?)" << "/out/403";
        QTest::newRow("cancelled") << "" << shtml << "";
    }

    void saveNameGetsTheFilterExtension()
    {
        QFETCH(QString, answer);
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(withFilterExtension(answer, filter), expected);

        // The scripted dialog ends on the same name.
        ScriptedPrompterGuard p;
        p->fileAnswers = {answer};
        p->saveFilters = {filter};
        // The list puts "x (*.x)" first while the scripted choice is the tested filter. The result
        // therefore shows that the chosen filter decides the extension, not the first one in the
        // list.
        QCOMPARE(prompter().saveFile("Save", "/start", "403", "x (*.x);;" + filter), expected);
    }

    // The save dialog's own default suffix follows the chosen filter, so the
    // name it returns, and asks about replacing, carries the extension.
    void saveDialogAddsTheChosenFiltersExtension()
    {
        test::TestHome home;
        const QString filters = "text/shtml (*.shtml);;text/stm (*.stm);;text/shtm (*.shtm)";
        const auto dialog = QtPrompter::saveDialog(nullptr, "Please select the file destination", home.path(), "403", filters);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->directory().absolutePath(), home.path());
        // The first filter sets the suffix, and the proposed name "403" is shown with it.
        QCOMPARE(dialog->defaultSuffix(), QString("shtml"));
        QCOMPARE(dialog->selectedFiles(), QStringList{home.path() + "/403.shtml"});

        // The user picks the second filter from the list.
        auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
        QVERIFY(types);
        types->setFocus();
        // Down moves the combo to the second filter, and both the default suffix and the shown
        // name follow it.
        QTest::keyClick(types, Qt::Key_Down);
        QCOMPARE(dialog->selectedNameFilter(), QString("text/stm (*.stm)"));
        QCOMPARE(dialog->defaultSuffix(), QString("stm"));
        QCOMPARE(dialog->selectedFiles(), QStringList{home.path() + "/403.stm"});

        // A name typed with its own extension keeps it.
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        QVERIFY(name);
        name->setText("page.html");
        QCOMPARE(dialog->selectedFiles(), QStringList{home.path() + "/page.html"});
        name->setText("401");
        // A bare name typed before accepting gets the current filter's suffix, so "401" becomes
        // "401.stm".
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->selectedFiles(), QStringList{home.path() + "/401.stm"});
    }

    // A frame is moved in by the least distance; one larger than the area
    // keeps its top left corner, where the title bar is, inside it.
    void fitInsideMovesTheLeast_data()
    {
        // The area is x 0..1024 and y 22..768. For example, x 808 + 264 = 1072 passes the right
        // edge by 48, so x becomes 760. At the bottom right, y becomes 768 - 219 = 549. A frame
        // wider or taller than the area is pinned to the left edge at 0 or the top edge at 22.
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("inside") << QRect(100, 100, 264, 219) << QRect(100, 100, 264, 219);
        QTest::newRow("touching the corner") << QRect(760, 549, 264, 219) << QRect(760, 549, 264, 219);
        QTest::newRow("over the right edge") << QRect(808, 100, 264, 219) << QRect(760, 100, 264, 219);
        QTest::newRow("over the bottom right") << QRect(900, 700, 264, 219) << QRect(760, 549, 264, 219);
        QTest::newRow("above the top") << QRect(100, -56, 684, 484) << QRect(100, 22, 684, 484);
        QTest::newRow("left of the area") << QRect(-900, 300, 584, 364) << QRect(0, 300, 584, 364);
        QTest::newRow("wider than the area") << QRect(300, 100, 1200, 219) << QRect(0, 100, 1200, 219);
        QTest::newRow("taller than the area") << QRect(100, 300, 264, 900) << QRect(100, 22, 264, 900);
    }

    void fitInsideMovesTheLeast()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, fitted);
        // Every row uses the same area: a 1024 by 746 region starting at y 22.
        QCOMPARE(fitInside(frame, QRect(0, 22, 1024, 746)), fitted);
    }

    void windowAlphaAppliesToWholeWindow()
    {
        QWidget w;
        QWidget *child = new QWidget(&w);
        // Setting alpha through a child changes its top-level window's opacity.
        setWindowAlpha(child, 0.95f);
        // Rounded to a percentage, because 0.95f widened to double is not exactly 0.95.
        QCOMPARE(qRound(w.windowOpacity() * 100), 95);
        setWindowAlpha(&w, 1.0f);
        QCOMPARE(w.windowOpacity(), 1.0);
    }

    void databaseRoundTripWithBoundValues()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + "/db";
        Database db;
        QVERIFY(db.create(file, "k1"));
        QVERIFY(db.execute("create table IPs (ID Integer NOT NULL PRIMARY KEY, IPNum Text, Notes Text)"));
        const QString hostile = "1'OR'1'='1";
        QVERIFY(db.insert("IPs", {{"IPNum", "9.9.9.9"}, {"Notes", "keep"}}));
        // The quoting string is stored as a bound value, so deleting by the same bound value
        // removes exactly that row and leaves "keep".
        QVERIFY(db.insert("IPs", {{"IPNum", hostile}, {"Notes", "x"}}));
        QVERIFY(db.execute("DELETE FROM IPs WHERE IPNum=?", {hostile}));
        auto rs = db.select("SELECT IPNum, Notes FROM IPs");
        QVERIFY(rs);
        QCOMPARE(rs->rowCount(), 1);
        // The column is found by name even though the query spells it "Notes".
        QCOMPARE(rs->value(0, "notes"), QString("keep"));

        // Rollback undoes, commit keeps.
        QVERIFY(db.begin());
        QVERIFY(db.execute("UPDATE IPs SET Notes=?", {"gone"}));
        QVERIFY(db.rollback());
        QCOMPARE(db.select("SELECT Notes FROM IPs")->value(0, 0), QString("keep"));
        // commit with no open transaction still reports success.
        QVERIFY(db.commit());  // no transaction open: quiet success

        // Errors carry code and message.
        QVERIFY(!db.select("SELECT * FROM NoSuchTable"));
        QCOMPARE(db.errorCode(), 1);
        QVERIFY(db.errorMessage().contains("NoSuchTable"));
        // A placeholder with no value supplied fails; it is not bound as NULL.
        QVERIFY(!db.execute("SELECT ?", {}));  // missing value is an error, not NULL
        // Repeated, changing, empty and NULL values down one column.
        QVERIFY(db.execute("create table T (v Text)"));
        // A null entry is written as a literal NULL, not bound, so the column holds real NULLs
        // next to empty strings.
        for (const char *v : std::initializer_list<const char *>{"2020", "2020", "", "", nullptr, "2020", "2021", nullptr, ""})
            QVERIFY(v ? db.execute("INSERT INTO T (v) VALUES (?)", {QString(v)}) : db.execute("INSERT INTO T (v) VALUES (NULL)"));
        const auto column = db.select("SELECT v FROM T ORDER BY rowid");
        QVERIFY(column);
        QStringList seen;
        for (int r = 0; r < column->rowCount(); ++r)
            seen << (column->value(r, 0).isNull() ? QString("<null>") : column->value(r, 0));
        QCOMPARE(seen, QStringList({"2020", "2020", "", "", "<null>", "2020", "2021", "<null>", ""}));
        db.close();

        Database wrongKey;
        // Opening with a different key fails and leaves a nonzero error code.
        QVERIFY(!wrongKey.open(file, "other"));
        QVERIFY(wrongKey.errorCode() != 0);
        Database right;
        QVERIFY(right.open(file, "k1"));
        QCOMPARE(right.select("SELECT count(*) FROM IPs")->value(0, 0), QString("1"));
        Database again;
        QVERIFY(!again.create(file, "k1"));  // never replaces an existing file
        Database missing;
        // Opening a missing file fails without creating it.
        QVERIFY(!missing.open(dir.path() + "/none", "k1"));
        QVERIFY(!QFile::exists(dir.path() + "/none"));
    }
};

QTEST_MAIN(PlatformTest)
#include "test_platform.moc"
