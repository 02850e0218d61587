#pragma once

#include "transfer/upload_palettes.h"

namespace tarnwick {

// Delete palette: removes the remote access file.
class Window8 : public TransferPalette, public ImplicitInstance<Window8>
{
    Q_OBJECT
public:
    Window8();
};

}
