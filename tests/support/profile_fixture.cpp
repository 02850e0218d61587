/*
 * Test helpers that put rows into the main window's IP list or the IPs table, and read them back
 * as "|"-joined strings that tests compare with literal lists.
 */
#include "support/profile_fixture.h"

#include "core/app.h"
#include "main_window/main_window.h"

namespace tarnwick::test {

QStringList splitCells(const QString &row)
{
    return row.split('|');
}

void addListRows(const QStringList &rows)
{
    for (const QString &row : rows) {
        QStringList cells = splitCells(row);
        while (cells.size() < 6)
            cells << QString();
        Window1::existing()->Listbox1->addRow(cells);
    }
}

QStringList listRows(int from)
{
    QStringList out;
    ListBox *list = Window1::existing()->Listbox1;
    for (int r = 0; r < list->listCount(); ++r) {
        QStringList cells;
        // Cell 5 is always the last cell read, so listRows(3) gives "year|month|day" for each row.
        for (int c = from; c <= 5; ++c)
            cells << list->cell(r, c);
        out << cells.join('|');
    }
    return out;
}

bool storeProfiles(const QStringList &rows)
{
    Database *db = app()->myDB2;
    for (const QString &row : rows) {
        const QStringList c = splitCells(row);
        // value() turns missing cells into empty strings; the first failed insert stops the loop,
        // and rows inserted before it stay stored.
        if (!db->insert("IPs", Record{{"IPNum", c.value(0)},
                                      {"Year", c.value(1)},
                                      {"Month", c.value(2)},
                                      {"Day", c.value(3)},
                                      {"Notes", c.value(4)}}))
            return false;
    }
    return true;
}

QStringList storedProfiles()
{
    QStringList out;
    const auto rs = app()->myDB2->select("SELECT IPNum,Year,Month,Day,Notes FROM IPs ORDER BY ID");
    if (!rs)
        return {"<select failed>"};
    for (const QStringList &row : rs->rows)
        out << row.join('|');
    return out;
}

}
