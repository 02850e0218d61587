/*
 * Puts the main window in the state a completed fetch from a local FTP site leaves, then drives
 * its Upload against an FtpServer. uploadListTo chooses the bookmark, fills the list and working
 * copy, presses Upload and waits.
 */
#include "support/site_fixture.h"

#include "core/app.h"
#include "main_window/main_window.h"
#include "platform/database.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "transfer/upload_palettes.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

namespace tarnwick::test {

void chooseSiteBookmark(Window1 *w, int port, const QString &user, const QString &password, const QString &path)
{
    // Clearing first leaves one bookmark row, whose last cell "7" is the id setFetchedList records
    // as the fetched bookmark.
    w->Listbox0.deleteAllRows();
    w->Listbox0.addRow(
        QStringList{"Site", "127.0.0.1", user, password, path, QString::number(port), "0", "", "", "d", "t", "7"});
    w->PopupMenu1->clear();
    w->PopupMenu1->addItems({"- Select a connection -", "Site"});
    w->PopupMenu1->setCurrentIndex(1);
}

bool storeSiteBookmark(Window1 *w, int port, const QString &user, const QString &password)
{
    const bool stored = app()->myDB2->insert("Booksmarks", {{"Name", "My Site"},
                                                             {"Server", "127.0.0.1"},
                                                             {"UserID", user},
                                                             {"Password", password},
                                                             {"Path", "www/"},
                                                             {"Port", QString::number(port)},
                                                             {"Mode", "0"},
                                                             {"theDate", "1/2/24"},
                                                             {"theTime", "10:00:00 AM"}});
    w->UpdateButton1_Action();
    // Picks the chooser's last entry as the bookmark just stored.
    w->PopupMenu1->setCurrentIndex(w->PopupMenu1->count() - 1);
    return stored;
}

void setFetchedList(Window1 *w, int rules)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < rules; ++i)
        rows.push_back({QStringLiteral("10.9.%1.%2").arg(i / 256).arg(i % 256), "", "", "", "", ""});
    w->Listbox1->listModel()->setRows(std::move(rows));
    // On failure QVERIFY returns from this function, leaving the fetch fields below unset.
    QVERIFY(writeFile(w->workingCopyPath(), "as fetched\n"));
    w->DoneField1.store("2");
    w->listFromCompletedFetch = true;
    w->fetchedBookmarkId = "7";
}

bool uploadListTo(FtpServer &server, const QString &user, const QString &password, int rules, int waitMs,
                  QString *transcript)
{
    if (!server.makeFolder("www") || !server.putFile("www/.htaccess", "# the site's rules\ndeny from 10.0.0.1\n"))
        return false;
    Window1 *w = Window1::existing();
    chooseSiteBookmark(w, server.port(), user, password);
    setFetchedList(w, rules);
    w->UploadBevel1_Action();
    QPointer<Window7> upload = Window7::existing();
    if (!upload)
        return false;
    // Copies the palette's text on every change, so transcript keeps the last output after the
    // window closes and is deleted.
    QObject::connect(upload->OutputField1, &QPlainTextEdit::textChanged, upload,
                     [transcript, p = upload.data()] { *transcript = p->OutputField1->toPlainText(); });
    (void)QTest::qWaitFor([&] { return upload.isNull() || upload->conversationOver(); }, waitMs);
    return upload.isNull();
}

}
