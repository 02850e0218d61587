// IP profiles: the IPs table, the list commands and the search bar.
#include "core/app.h"
#include "main_window/add_ip_dialog.h"
#include "main_window/ip_detail_palette.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "platform/prompter.h"

#include <QCheckBox>
#include <QHash>
#include <QLineEdit>

namespace tarnwick {

namespace {
// The merge reads its columns as IPNum 0, Year 1, Month 2, Day 3 and Notes 4.
const QString kMergeQuery = QStringLiteral("SELECT IPNum,Year,Month,Day,Notes,x1,x2,theDate,theTime FROM IPs");
const QString kLookupFailed = QStringLiteral("An error has occurred.");
const QString kSaveRefused = QStringLiteral(
    "The stored IP profiles could not be read, so saving now could overwrite their notes and dates. Fetch the "
    "htaccess file again before saving.");

// Addresses match by their trimmed text, ignoring letter case.
QString addressKey(const QString &address)
{
    return address.trimmed().toCaseFolded();
}

Database *database()
{
    App *a = app();
    return a ? a->myDB2 : nullptr;
}
}

// Fills the scratch list with every stored profile and copies notes and date into each list row
// with a matching address. It then always finishes with UpdateButton3_Action, whether the read
// succeeded or failed.
void Window1::UpdateButton4_Action()
{
    Listbox6.deleteAllRows();
    Database *db = database();
    // Without a database this is treated as a failed read.
    std::optional<RecordSet> stored = db ? db->select(kMergeQuery) : std::nullopt;
    if (!stored) {
        // No row has been touched; Save stays refused until a merge succeeds.
        ipProfilesRead = false;
        // The error message is shown only when a database exists and its query failed.
        if (db)
            app()->DisplayDatabaseError2(false);
        UpdateButton3_Action();
        return;
    }
    ipProfilesRead = true;
    PopulateListBox(Listbox6, std::move(*stored));

    // One pass over each side; a later snapshot row for the same address wins.
    QHash<QString, int> lastStored;
    lastStored.reserve(Listbox6.rowCount());
    // If snapshot rows 0 and 3 share an address, the map ends up pointing at row 3.
    for (int s = 0; s < Listbox6.rowCount(); ++s)
        lastStored.insert(addressKey(Listbox6.cell(s, 0)), s);
    if (!lastStored.isEmpty()) {
        // All cell writes happen inside one batch edit of the list model.
        Listbox1->listModel()->batchEdit([&] {
            for (int r = 0; r < Listbox1->listCount(); ++r) {
                const auto it = lastStored.constFind(addressKey(Listbox1->cell(r, 0)));
                if (it == lastStored.cend())
                    continue;
                const int s = *it;
                const QString year = Listbox6.cell(s, 1).trimmed();
                // The snapshot's Notes, Year, Month and Day columns go to list cells 2, 3, 4 and
                // 5.
                Listbox1->setCell(r, 2, Listbox6.cell(s, 4).trimmed());
                Listbox1->setCell(r, 3, year);
                Listbox1->setCell(r, 4, Listbox6.cell(s, 2).trimmed());
                Listbox1->setCell(r, 5, Listbox6.cell(s, 3).trimmed());
                // The date refresh leaves an undated row's Date cell alone, so a
                // date shown before would outlive the stored undated profile.
                if (year.isEmpty() && !Listbox1->cell(r, 1).isEmpty())
                    Listbox1->setCell(r, 1, QString());
            }
        });
    }
    UpdateButton3_Action();
}

void Window1::SaveBevel1_Action()
{
    if (Listbox1->listCount() == 0)
        return;
    Database *db = database();
    if (!db)
        return;
    // Save stays refused after a failed merge, because rows whose profiles were not read hold
    // empty notes and dates.
    if (!ipProfilesRead) {
        prompter().msgBox(kSaveRefused);
        return;
    }
    const QDateTime now = Clock::now();
    const QString theDate = Clock::shortDate(now);
    const QString theTime = Clock::longTime(now);

    // The whole save is one transaction: it is written entirely or not at all.
    if (!db->begin()) {
        app()->DisplayDatabaseError2(false);
        return;
    }
    // IDs are read in ascending order, so firstId keeps the lowest ID for each address.
    const std::optional<RecordSet> stored = db->select("SELECT ID, IPNum FROM IPs ORDER BY ID");
    if (!stored) {
        prompter().msgBox(kLookupFailed);
        db->rollback();
        return;
    }
    // An address updates the first stored profile that has it.
    QHash<QString, QString> firstId;
    firstId.reserve(stored->rowCount());
    for (const QStringList &row : stored->rows) {
        const QString key = addressKey(row.value(1));
        if (!firstId.contains(key))
            firstId.insert(key, row.value(0));
    }

    const auto update = db->prepare("UPDATE IPs SET Notes = ?, Year = ?, Month = ?, Day = ? WHERE ID = ?");
    if (!update) {
        app()->DisplayDatabaseError2(true);
        return;
    }
    struct NewProfile
    {
        QString address, notes, year, month, day;
    };
    std::vector<NewProfile> inserts;
    QHash<QString, size_t> pending;  // address key -> index into inserts
    // A listed address with a stored profile is updated in place. If it is listed several times,
    // each row updates the same ID and the last row's values remain.
    for (int r = 0; r < Listbox1->listCount(); ++r) {
        const QString address = Listbox1->cell(r, 0).trimmed();
        const QString key = addressKey(address);
        NewProfile p{address, Listbox1->cell(r, 2).trimmed(), Listbox1->cell(r, 3).trimmed(),
                     Listbox1->cell(r, 4).trimmed(), Listbox1->cell(r, 5).trimmed()};
        if (const auto id = firstId.constFind(key); id != firstId.cend()) {
            if (!update->run({p.notes, p.year, p.month, p.day, *id})) {
                app()->DisplayDatabaseError2(true);
                return;
            }
        } else if (const auto it = pending.constFind(key); it != pending.cend()) {
            // Listed twice: the later row's notes and date are the ones kept.
            NewProfile &earlier = inserts[*it];
            earlier.notes = p.notes;
            earlier.year = p.year;
            earlier.month = p.month;
            earlier.day = p.day;
        } else {
            pending.insert(key, inserts.size());
            inserts.push_back(std::move(p));
        }
    }
    const auto insert = db->prepare(
        "INSERT INTO IPs (IPNum, Notes, Year, Month, Day, theDate, theTime) VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!insert) {
        app()->DisplayDatabaseError2(true);
        return;
    }
    // Inserts run after all updates, each stamped with the save's date and time.
    for (const NewProfile &p : inserts) {
        if (!insert->run({p.address, p.notes, p.year, p.month, p.day, theDate, theTime})) {
            app()->DisplayDatabaseError2(true);
            return;
        }
    }
    // Only a successful commit makes the updates and inserts visible together.
    if (!db->commit())
        app()->DisplayDatabaseError2(true);
}

bool Window1::_List1Add_Action()
{
    Window5 *dialog = Window5::instance();
    // UniqueConnection keeps repeated opening from connecting the slot more than once.
    connect(dialog, &Window5::addedAndClosed, this, &Window1::ipProfileAdded, Qt::UniqueConnection);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return false;
}

void Window1::ipProfileAdded(int row, const QString &address)
{
    // Acts only if the reported row still holds the address the dialog added.
    if (row < 0 || row >= Listbox1->listCount() || Listbox1->cell(row, 0) != address)
        return;
    Database *db = database();
    if (!db)
        return;
    // Ordered by ID, so the last result row is the newest profile.
    const std::optional<RecordSet> stored = db->select(
        "SELECT IPNum,Year,Month,Day,Notes FROM IPs WHERE IPNum = ? COLLATE NOCASE ORDER BY ID", {address.trimmed()});
    if (!stored) {
        ipProfilesRead = false;
        app()->DisplayDatabaseError2(false);
        return;
    }
    if (stored->isEmpty())
        return;
    // As in the merge, the last stored profile of the address wins.
    const int s = stored->rowCount() - 1;
    const QString year = stored->value(s, 1).trimmed();
    Listbox1->setCell(row, 2, stored->value(s, 4).trimmed());
    Listbox1->setCell(row, 3, year);
    Listbox1->setCell(row, 4, stored->value(s, 2).trimmed());
    Listbox1->setCell(row, 5, stored->value(s, 3).trimmed());
    // An undated profile empties the Date cell. A dated one passes its row to UpdateField1.
    if (year.isEmpty())
        Listbox1->setCell(row, 1, QString());
    else
        UpdateField1.set(QString::number(row));
    if (Listbox1->listIndex() == row)
        Listbox1_Change();  // the palette shows the row as it now is
}

// Both lists are filled in row order, so each index pairs an address with its rule cell.
void Window1::listedRows(QStringList *addresses, QStringList *rules) const
{
    addresses->clear();
    rules->clear();
    addresses->reserve(Listbox1->listCount());
    rules->reserve(Listbox1->listCount());
    for (int r = 0; r < Listbox1->listCount(); ++r) {
        addresses->append(Listbox1->cell(r, 0));
        rules->append(Listbox1->cell(r, kRuleCell));
    }
}

bool Window1::_List1Delete_Action()
{
    const int row = Listbox1->listIndex();
    if (row < 0)
        return false;
    const QString address = Listbox1->cell(row, 0).trimmed();
    // The row leaves the list whatever the answer. The prompt only decides whether the stored
    // profiles go too.
    Listbox1->removeRow(row);
    if (!prompter().yesNo("Delete '" + address + "' from the database as well?", QString()))
        return false;
    Database *db = database();
    if (!db)
        return false;
    // Short-circuits: if begin or the delete fails, the later steps are skipped and the error is
    // shown.
    if (!db->begin() || !db->execute("DELETE FROM IPs WHERE IPNum = ? COLLATE NOCASE", {address}) || !db->commit())
        app()->DisplayDatabaseError2(true);
    return false;
}

bool Window1::_List1Remove_Action()
{
    const int row = Listbox1->listIndex();
    if (row >= 0)
        Listbox1->removeRow(row);
    return false;
}

bool Window1::_List1Clear_Action()
{
    if (Listbox1->listIndex() >= 0) {
        Listbox1->deleteAllRows();
        // With the list emptied, Save is allowed again even after a failed merge.
        ipProfilesRead = true;  // no listed row is left to overwrite a stored profile
    }
    return false;
}

void Window1::RemoveBevel1_Action()
{
    _List1Remove_Action();
}

void Window1::Timer3_Action()
{
    // The four search fields joined by dots, trimmed as a whole. Blanks inside stay, so "10" "" ""
    // "" gives "10...".
    const QString text =
        (SearchField1->text() + "." + SearchField2->text() + "." + SearchField3->text() + "." + SearchField4->text())
            .trimmed();
    // Runs only when the text changes, so a selection made by hand is not overridden on every
    // tick.
    if (text == lastSearchText)
        return;
    lastSearchText = text;
    int match = -1;
    for (int r = 0; r < Listbox1->listCount(); ++r)
        if (Listbox1->cell(r, 0).compare(text, Qt::CaseInsensitive) == 0)
            match = r;  // the last of several equal rows is the one left selected
    if (match >= 0)
        Listbox1->setListIndex(match);
}

void Window1::CheckBox1_Action()
{
    // The check box's text names what the next click will do to the palette.
    if (CheckBox1->isChecked()) {
        CheckBox1->setText("Hide");
        Window6 *palette = Window6::instance();
        palette->show();
        palette->raise();
    } else {
        CheckBox1->setText("Show");
        Window6::instance()->hide();
    }
}

}
