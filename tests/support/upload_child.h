#pragma once

// A second copy of the program (this test program again, started with
// "--child") that uploads a long list, so that a test can kill it or send
// it a signal while the put runs.

#include "transfer/upload_palettes.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tarnwick {
class Window1;
}

namespace tarnwick::test {

// In the child: the bookmark "My Site" for 127.0.0.1:port stored, the state
// a completed fetch leaves with `addresses` rows, and its Upload started;
// prints "transferring" once the upload's put reaches `put` (Command: to
// the temporary name; PlainPut: over the site's file). Prints "set-up
// failed" instead where the bookmark or the working copy was not written.
void startChildUpload(Window1 *w, int port, const QString &user, const QString &password, int addresses,
                      TransferPalette::Stage put);

// In the child: the bookmark "My Site" for 127.0.0.1:port stored, its
// file fetched by Access, `address` added to the list and its Upload
// started; prints "transferring" (or "set-up failed") as above.
void startChildFetchedUpload(Window1 *w, int port, const QString &user, const QString &password,
                             const QString &address, TransferPalette::Stage put);

// In the test: starts the child with `arguments` after "--child" and waits
// until it says "transferring" (true) or ends; `out` gets what it printed.
bool childTransferring(QProcess &child, const QStringList &arguments, QByteArray *out, int waitMs);

}
