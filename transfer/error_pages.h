#pragma once

#include <QStringList>

namespace tarnwick::error_pages {

// The seven template rows of each error page, without line ends.
QStringList page403();
QStringList page400();
QStringList page401();
// The blank access file: as many empty lines as the 403 page has rows.
QStringList blankAccessFile();

}
