/*
 * Builds the file-upload palette on TransferPalette, passing three status texts (success, failure
 * with the site's file unchanged, failure with it possibly incomplete) and a callback that sets
 * the main window's DoneField4 to "1".
 */
#include "transfer/file_upload_palette.h"

#include "main_window/main_window.h"

namespace tarnwick {

Window9::Window9()
    : TransferPalette({QStringLiteral("Successfully uploading the selected file..."),
                       QStringLiteral("Failing to upload the selected file, the site's file is unchanged: "),
                       QStringLiteral("Failing to upload the selected file, the site's file may be incomplete: ")},
                      [] {
                          // With no main window, the callback sets nothing.
                          if (Window1 *w = Window1::existing())
                              w->DoneField4.set(QStringLiteral("1"));
                      })
{
    setObjectName("Window9");
}

}
