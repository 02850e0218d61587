#pragma once

#include "transfer/bookmark_form.h"

namespace tarnwick {

// The new-bookmark dialog: starts from the default bookmark and adds a row.
class Window2 : public BookmarkForm, public ImplicitInstance<Window2>
{
    Q_OBJECT
public:
    Window2();

    void Event_Open() override;
    void OkayButton1_Action() override;
};

}
