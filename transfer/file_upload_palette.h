#pragma once

#include "transfer/upload_palettes.h"

namespace tarnwick {

// File-upload palette: sends a file the user chose.
class Window9 : public TransferPalette, public ImplicitInstance<Window9>
{
    Q_OBJECT
public:
    Window9();
};

}
