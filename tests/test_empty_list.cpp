// Starting from an empty list against a real FTP server: a site whose access
// file has no deny rule yet, the list's menu with no rows, and publishing a
// list whose last address was removed.
#include "core/app.h"
#include "core/menu_bars.h"
#include "core/preferences_window.h"
#include "main_window/add_ip_dialog.h"
#include "main_window/main_window.h"
#include "platform/menus.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "transfer/fetch_palette.h"
#include "transfer/new_bookmark_dialog.h"
#include "transfer/upload_palettes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QtTest>

using namespace tarnwick;

namespace {

const QString kUser = QStringLiteral("webmaster");
const QString kPassword = QStringLiteral("pass word");

// A new site's file: rules of its own, none that denies a host.
const QByteArray kNoDenyRules = "ErrorDocument 403 /403.shtml\n"
                                "<Files wp-config.php>\norder allow,deny\ndeny from all\n</Files>\n";

void pump()
{
    if (Window4 *p = Window4::existing(); p && p->isVisible())
        p->Timer1_Action();
    if (Window7 *p = Window7::existing(); p && p->isVisible())
        p->Timer1_Action();
    if (Window1 *w = Window1::existing(); w && w->Timer1->isActive())
        w->Timer1_Action();
}

void newBookmark(Window1 *w, int port)
{
    w->AddButton1->click();
    Window2 *dialog = Window2::existing();
    QVERIFY(dialog);
    dialog->TextField1->setText("New site");
    dialog->TextField2->setText("127.0.0.1");
    dialog->TextField3->setText(kUser);
    dialog->TextField4->setText(kPassword);
    dialog->TextField5->setText("public_html");
    dialog->TextField6->setText(QString::number(port));
    dialog->RadioButton1[0]->click();
    dialog->OkayButton1->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Window2::existing(), 2000);
    w->PopupMenu1->setCurrentIndex(w->PopupMenu1->findText("New site"));
    QCOMPARE(w->PopupMenu1->currentIndex(), 1);
}

void access(Window1 *w)
{
    w->Toolbar1_Action("ToolItemAccess");
    QVERIFY(Window4::existing());
    QTRY_VERIFY_WITH_TIMEOUT((pump(), w->listFromCompletedFetch), 15000);
    QCOMPARE(w->DoneField1.text(), QString("2"));
}

// A right-click on the list as the user makes it; the pop-up that opens.
QMenu *rightClick(Window1 *w)
{
    QWidget *viewport = w->Listbox1->viewport();
    const QPoint at(20, 30);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &e);
    QMenu *menu = MenuBar1()->menu("List1Menu");
    return menu && menu->isVisible() ? menu : nullptr;
}

QStringList enabledItems(QMenu *menu)
{
    QStringList on;
    if (!menu->isEnabled())
        return on;  // a disabled menu offers nothing
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && a->isEnabled())
            on << a->objectName();
    return on;
}

}

class TestEmptyList : public QObject
{
    Q_OBJECT

private slots:
    void startFromAnEmptyListAndPublishAnEmptiedOne()
    {
        FtpServer server;
        QVERIFY(server.start(kUser, kPassword));
        QVERIFY(server.makeFolder("public_html"));
        QVERIFY(server.putFile("public_html/.htaccess", kNoDenyRules));

        test::StartedApp run;
        QVERIFY(run.started);
        Window1 *w = Window1::existing();
        WindowP *prefs = WindowP::instance();
        if (prefs->EditFieldB->text() == "1")
            prefs->CheckBox2->click();  // no backup offer after the fetch

        newBookmark(w, server.port());
        access(w);
        QCOMPARE(w->Listbox1->listCount(), 0);
        QVERIFY(w->Listbox1->isEnabled());

        // The empty fetched list: its menu opens, "Add IP Address" on.
        QMenu *menu = rightClick(w);
        QVERIFY(menu);
        QCOMPARE(enabledItems(menu), QStringList{"List1Add"});
        menu->close();

        // Chosen from the pop-up, Add opens the dialog; the address is listed.
        menus::item("List1Add")->trigger();
        Window5 *add = Window5::existing();
        QVERIFY(add);
        add->TextField1->setText("10");
        add->TextField2->setText("0");
        add->TextField3->setText("0");
        add->TextField4->setText("7");
        add->OkayButton1->click();
        QTRY_VERIFY_WITH_TIMEOUT(!Window5::existing(), 2000);
        QCOMPARE(w->Listbox1->listCount(), 1);
        QCOMPARE(w->Listbox1->cell(0, 0), QString("10.0.0.7"));

        // Clear List with the row selected: the menu still opens afterwards.
        w->Listbox1->setListIndex(0);
        menu = rightClick(w);
        QVERIFY(menu);
        QVERIFY(enabledItems(menu).contains("List1Clear"));
        menu->close();
        menus::item("List1Clear")->trigger();
        QCOMPARE(w->Listbox1->listCount(), 0);
        menu = rightClick(w);
        QVERIFY(menu);
        QCOMPARE(enabledItems(menu), QStringList{"List1Add"});
        menu->close();

        // The emptied list can be saved and published.
        QTRY_VERIFY_WITH_TIMEOUT(w->SaveBevel1->isEnabled() && w->UploadBevel1->isEnabled(), 2000);
        w->SaveBevel1->click();
        w->UploadBevel1->click();
        QPointer<Window7> upload = Window7::existing();
        QVERIFY(upload);
        QTRY_VERIFY_WITH_TIMEOUT((pump(), upload.isNull()), 15000);
        QVERIFY2(run.prompts->messages().isEmpty(), qPrintable(run.prompts->messages().join('\n')));

        // The builder's header and the site's own lines, no deny rule.
        const QByteArray header = prefs->FTPField7->text() == "0"
                                      ? QByteArray("\norder allow,deny\nallow from all\n")
                                      : QByteArray("\n<Files 403.shtml>\norder allow,deny\nallow from all\n</Files>\n");
        QCOMPARE(test::readFile(server.root() + "/public_html/.htaccess"), header + kNoDenyRules);
    }
};

QTEST_MAIN(TestEmptyList)
#include "test_empty_list.moc"
