#pragma once

#include "transfer/bookmark_form.h"

namespace tarnwick {

// The edit-bookmark dialog: the main window fills it from the selected
// bookmark; "Update" rewrites that bookmark's row, keeping its stamp.
class Window3 : public BookmarkForm, public ImplicitInstance<Window3>
{
    Q_OBJECT
public:
    Window3();

    // The stamp of the bookmark being edited, and the row id that finds it.
    QLineEdit *DateField1 = nullptr;
    QLineEdit *TimeField1 = nullptr;
    QLineEdit *IDField1 = nullptr;

    void Event_Open() override;
    void OkayButton1_Action() override;
};

}
