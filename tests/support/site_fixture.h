#pragma once

#include <QString>

class FtpServer;

namespace tarnwick {
class Window1;
}

namespace tarnwick::test {

// One bookmark "Site" (row id "7") for 127.0.0.1:port, path `path`
// ("www/" unless given), passive, chosen in the main window's chooser.
void chooseSiteBookmark(Window1 *w, int port, const QString &user, const QString &password,
                        const QString &path = QStringLiteral("www/"));

// A bookmark "My Site" for 127.0.0.1:port, path "www/", passive, stored in
// the database as the user saves one, and chosen in the chooser; false when
// it could not be stored.
bool storeSiteBookmark(Window1 *w, int port, const QString &user, const QString &password);

// The state a completed fetch from that bookmark leaves, with `rules`
// addresses (10.9.x.y) in the list and a short working copy.
void setFetchedList(Window1 *w, int rules);

// In the running application: a site on `server` whose www/.htaccess holds
// one rule, a list of `rules` addresses fetched from it, and its Upload run
// to the end, waiting at most waitMs; true when it succeeded. `transcript`
// gets what the palette showed.
bool uploadListTo(FtpServer &server, const QString &user, const QString &password, int rules, int waitMs,
                  QString *transcript);

}
