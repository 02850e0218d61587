/*
 * Drives the Edit menu from whichever widget has the keyboard focus. stateOf reads a line edit
 * (directly or inside a combo box), a text edit or a plain text edit into one State. updateItems
 * turns that State into enabled menu items. run works the State out again and calls the matching
 * action on the widget. Each command except Select All runs only when its flag is on, so an item
 * chosen from a stale menu does nothing and run returns false.
 */
#include "platform/edit_commands.h"

#include "platform/menus.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tarnwick::edit_commands {

namespace {
// isEditItem only tests membership, and these names must match the strings used in updateItems and
// apply.
const char *const kItems[] = {"EditUndo", "EditRedo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"};

bool clipboardHasText()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // Clipboard data whose text is empty counts as nothing to paste.
    return data && data->hasText() && !data->text().isEmpty();
}

// The states of the seven items for one field.
struct State
{
    bool undo = false, redo = false, cut = false, copy = false, paste = false, clear = false, selectAll = false;
};

QLineEdit *focusedLineEdit(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e;
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->lineEdit();
    return nullptr;
}

// QTextEdit and QPlainTextEdit alike.
template <typename Area>
State textAreaState(Area *a)
{
    State s;
    const bool writable = !a->isReadOnly();
    const bool selection = a->textCursor().hasSelection();
    // Undo and redo are offered only on a writable area, so a read-only view's history is never
    // replayed.
    s.undo = writable && a->document()->isUndoAvailable();
    s.redo = writable && a->document()->isRedoAvailable();
    s.cut = writable && selection;
    s.copy = selection;
    s.paste = writable && a->canPaste();
    s.clear = writable && selection;
    // Select All stays on for read-only text, since selecting changes nothing.
    s.selectAll = !a->document()->isEmpty();
    return s;
}

State stateOf(QWidget *w)
{
    State s;
    if (QLineEdit *e = focusedLineEdit(w)) {
        const bool writable = !e->isReadOnly();
        const bool selection = e->hasSelectedText();
        // A masked field's text never leaves it.
        const bool readable = e->echoMode() == QLineEdit::Normal;
        s.undo = writable && e->isUndoAvailable();
        s.redo = writable && e->isRedoAvailable();
        // Cut and copy also need readable text, but Clear does not: deleting a masked selection
        // copies nothing out.
        s.cut = writable && selection && readable;
        s.copy = selection && readable;
        s.paste = writable && clipboardHasText();
        s.clear = writable && selection;
        s.selectAll = !e->text().isEmpty();
    } else if (auto *t = qobject_cast<QTextEdit *>(w)) {
        s = textAreaState(t);
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(w)) {
        s = textAreaState(p);
    }
    return s;
}
}

bool isEditItem(const QString &name)
{
    for (const char *item : kItems)
        if (name == QLatin1String(item))
            return true;
    return false;
}

void updateItems()
{
    // With no focused widget, every flag in the State stays false and all seven items are
    // disabled.
    const State s = stateOf(QApplication::focusWidget());
    menus::setEnabled("EditUndo", s.undo);
    menus::setEnabled("EditRedo", s.redo);
    menus::setEnabled("EditCut", s.cut);
    menus::setEnabled("EditCopy", s.copy);
    menus::setEnabled("EditPaste", s.paste);
    menus::setEnabled("EditClear", s.clear);
    menus::setEnabled("EditSelectAll", s.selectAll);
}

namespace {
// One command on a text field; clear removes its selection.
template <typename Field, typename Clear>
bool apply(Field *f, const QString &name, const State &s, Clear clear)
{
    // A command whose flag is off falls through to false. For example, EditCut with nothing
    // selected returns false and leaves the field untouched.
    if (name == QLatin1String("EditUndo") && s.undo)
        f->undo();
    else if (name == QLatin1String("EditRedo") && s.redo)
        f->redo();
    else if (name == QLatin1String("EditCut") && s.cut)
        f->cut();
    else if (name == QLatin1String("EditCopy") && s.copy)
        f->copy();
    else if (name == QLatin1String("EditPaste") && s.paste)
        f->paste();
    else if (name == QLatin1String("EditClear") && s.clear)
        clear();
    else if (name == QLatin1String("EditSelectAll"))
        f->selectAll();
    else
        return false;
    return true;
}
}

bool run(const QString &name)
{
    QWidget *w = QApplication::focusWidget();
    // The state may have changed since the menu was shown.
    const State s = stateOf(w);
    if (QLineEdit *e = focusedLineEdit(w))
        return apply(e, name, s, [e] { e->del(); });
    if (auto *t = qobject_cast<QTextEdit *>(w))
        return apply(t, name, s, [t] { t->textCursor().removeSelectedText(); });
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return apply(p, name, s, [p] { p->textCursor().removeSelectedText(); });
    // No text field has the focus, so the command is not run.
    return false;
}

}
