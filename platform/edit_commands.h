#pragma once

#include <QString>

namespace tarnwick::edit_commands {

// The Edit menu acts on the text field that has the keyboard focus, as in any
// Qt application. Items: EditUndo, EditRedo, EditCut, EditCopy, EditPaste,
// EditClear, EditSelectAll.
bool isEditItem(const QString &name);
// Enables each Edit item by the focused field's state: a selection for Cut,
// Copy and Clear, text on the clipboard for Paste, the field's undo and redo
// history, some text for Select All; all off without a text field.
void updateItems();
// Runs the item on the focused field; false when there is none.
bool run(const QString &name);

}
