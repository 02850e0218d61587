#pragma once

#include "platform/database.h"

#include <QString>
#include <QStringList>

namespace tarnwick::test {

// Rows are written as "cell|cell|...": an IP-list row as address, date text,
// notes, year, month, day; a stored profile as IPNum, Year, Month, Day, Notes.
QStringList splitCells(const QString &row);

// Adds IP-list rows to the main window's list.
void addListRows(const QStringList &rows);
// The IP list as rows of cells joined by "|" from cell `from` to cell 5.
QStringList listRows(int from = 0);

// Inserts stored profiles into IPs; every value as given.
bool storeProfiles(const QStringList &rows);
// The stored profiles as "IPNum|Year|Month|Day|Notes", in row id order.
QStringList storedProfiles();

}
