#include "support/site_fixture.h"

#include "main_window/main_window.h"
#include "support/test_env.h"

#include <QComboBox>
#include <QtTest>

namespace tarnwick::test {

void chooseSiteBookmark(Window1 *w, int port, const QString &user, const QString &password, const QString &path)
{
    w->Listbox0.deleteAllRows();
    w->Listbox0.addRow(
        QStringList{"Site", "127.0.0.1", user, password, path, QString::number(port), "0", "", "", "d", "t", "7"});
    w->PopupMenu1->clear();
    w->PopupMenu1->addItems({"- Select a connection -", "Site"});
    w->PopupMenu1->setCurrentIndex(1);
}

void setFetchedList(Window1 *w, int rules)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < rules; ++i)
        rows.push_back({QStringLiteral("10.9.%1.%2").arg(i / 256).arg(i % 256), "", "", "", "", ""});
    w->Listbox1->listModel()->setRows(std::move(rows));
    QVERIFY(writeFile(w->workingCopyPath(), "as fetched\n"));
    w->DoneField1.store("2");
    w->listFromCompletedFetch = true;
    w->fetchedBookmarkId = "7";
}

}
