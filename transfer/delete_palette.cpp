/*
 * Builds the delete palette with its done and failure texts, and a completion callback that sets
 * the main window's DoneField3 to "1" when that window exists.
 */
#include "transfer/delete_palette.h"

#include "main_window/main_window.h"

namespace tarnwick {

Window8::Window8()
    : TransferPalette({QStringLiteral("htaccess has been deleted..."),
                       QStringLiteral("Failing to delete htaccess at ")},
                      [] {
                          if (Window1 *w = Window1::existing())
                              w->DoneField3.set(QStringLiteral("1"));
                      })
{
    setObjectName("Window8");
}

}
