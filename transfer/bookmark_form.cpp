/*
 * Builds the form shared by the bookmark dialogs: under the menu bar, a fixed-size content area
 * holds the name field, a settings group with server, user, password, path and port fields and two
 * mode buttons, a hidden mode mirror, and Close and confirm buttons. The mode buttons write "0" or
 * "1" into the hidden TextField7, which databaseForSave and the subclass read when saving. Return
 * and Escape typed in any field reach keyPressEvent and become the confirm and close actions. The
 * subclass's OkayButton1_Action, as in the edit dialog, first calls databaseForSave, then writes,
 * then calls reloadChooserAndClose.
 */
#include "core/auxiliary_windows.h"
#include "transfer/bookmark_form.h"

#include "core/app.h"
#include "core/menu_bars.h"
#include "core/settings_text.h"
#include "main_window/main_window.h"
#include "platform/design_sizes.h"
#include "platform/menus.h"
#include "platform/prompter.h"
#include "platform/radio_array.h"
#include "platform/screen.h"
#include "transfer/ftp_client.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
// These are the content size in pixels; placeOverMainWindow centres the form by kWidth.
constexpr int kWidth = 360;
constexpr int kHeight = 295;

// The helper names a widget and places it with origin subtracted, so children of the group box can
// be given in window coordinates. For example, the server label at (40,90) inside the box at
// (20,60) lands at (20,30). It returns the same pointer.
template <class T>
T *placed(T *w, const char *name, int left, int top, int width, int height, QPoint origin = {})
{
    w->setObjectName(name);
    w->setGeometry(left - origin.x(), top - origin.y(), width, height);
    return w;
}
}

BookmarkForm::BookmarkForm(const QString &okayCaption)
{
    // Each close destroys the form and its widgets.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    // Modal for the user, yet showing it returns at once so the opener can
    // fill it in the same event.
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QString());

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->setMenuBar(MenuBar1()->createWidget(this));
    m_content = new QWidget(this);
    m_content->setFixedSize(kWidth, kHeight);
    root->addWidget(m_content);
    // SetFixedSize fits the window to the menu bar plus the 360 by 295 content, and the window
    // cannot be resized.
    root->setSizeConstraint(QLayout::SetFixedSize);

    QWidget *c = m_content;
    StaticText1 = placed(new QLabel("Name: ", c), "StaticText1", 20, 20, 45, 22);
    TextField1 = placed(new QLineEdit(c), "TextField1", 65, 20, 275, 22);
    GroupBox1 = placed(new QGroupBox("Settings", c), "GroupBox1", 20, 60, 320, 170);

    // The rows inside the group box keep their window coordinates.
    const QPoint g(20, 60);
    QWidget *b = GroupBox1;
    StaticText2 = placed(new QLabel("Server:", b), "StaticText2", 40, 90, 75, 22, g);
    TextField2 = placed(new QLineEdit(b), "TextField2", 115, 90, 205, 22, g);
    StaticText3 = placed(new QLabel("User name:", b), "StaticText3", 40, 115, 75, 22, g);
    TextField3 = placed(new QLineEdit(b), "TextField3", 115, 115, 205, 22, g);
    StaticText4 = placed(new QLabel("Password:", b), "StaticText4", 40, 140, 75, 22, g);
    TextField4 = placed(new QLineEdit(b), "TextField4", 115, 140, 205, 22, g);
    TextField4->setEchoMode(QLineEdit::Password);
    StaticText5 = placed(new QLabel("Initial path:", b), "StaticText5", 40, 165, 75, 22, g);
    TextField5 = placed(new QLineEdit(b), "TextField5", 115, 165, 205, 22, g);
    StaticText6 = placed(new QLabel("Port:", b), "StaticText6", 40, 190, 75, 22, g);
    TextField6 = placed(new QLineEdit(b), "TextField6", 115, 190, 30, 22, g);
    // The design's 30 pixels can't hold a five-digit port inside Qt's frame
    // and margins; the field grows by the few pixels it needs, short of the
    // radio buttons.
    TextField6->resize(lineEditWidthFor(TextField6, QStringLiteral("65535"), 30), TextField6->height());
    TextField6->setAlignment(Qt::AlignCenter);
    // Both buttons share one object name and are told apart by their Index property: 0 for
    // Passive, 1 for Active, as setMode and the stored mode use.
    RadioButton1[0] = placed(new QRadioButton("Passive", b), "RadioButton1", 165, 195, 75, 20, g);
    RadioButton1[1] = placed(new QRadioButton("Active", b), "RadioButton1", 245, 195, 75, 20, g);
    for (int i = 0; i < 2; ++i) {
        RadioButton1[size_t(i)]->setProperty("Index", i);
        RadioButton1[size_t(i)]->setFocusPolicy(Qt::ClickFocus);
    }

    // NoFocus keeps the hidden mirror out of tab order and out of reach of the keyboard.
    TextField7 = placed(new QLineEdit(c), "TextField7", 20, 235, 30, 22);
    TextField7->setAlignment(Qt::AlignCenter);
    TextField7->setFocusPolicy(Qt::NoFocus);
    TextField7->hide();
    CloseButton1 = placed(new QPushButton("Close", c), "CloseButton1", 96, 253, 76, 20);
    OkayButton1 = placed(new QPushButton(okayCaption, c), "OkayButton1", 188, 253, 76, 20);
    // Neither button is default or takes focus from Tab, so Return is never taken by a button and
    // reaches keyPressEvent as the confirm action.
    for (QPushButton *button : {CloseButton1, OkayButton1}) {
        button->setFocusPolicy(Qt::ClickFocus);
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // Tab runs from name to port; the mode buttons take focus only on a click.
    setTabOrder(TextField1, TextField2);
    setTabOrder(TextField2, TextField3);
    setTabOrder(TextField3, TextField4);
    setTabOrder(TextField4, TextField5);
    setTabOrder(TextField5, TextField6);

    connectRadioArray(RadioButton1, this, [this](int i) { RadioButton1_Action(i); });
    connect(CloseButton1, &QPushButton::clicked, this, [this] { CloseButton1_Action(); });
    connect(OkayButton1, &QPushButton::clicked, this, [this] { OkayButton1_Action(); });
}

// For example, " docs " gives "docs/", "a/b/" stays "a/b/", and "   " gives "", the login folder.
QString BookmarkForm::pathRule(const QString &typed)
{
    // Blanks alone are the login folder, as an empty field is: "/" would
    // be another folder.
    const QString path = typed.trimmed();
    if (path.isEmpty())
        return QString();
    return path.endsWith('/') ? path : path + '/';
}

QString BookmarkForm::trimmedNote() const
{
    QStringList fields;
    // A field counts when trimming changes its text; the password is not checked because it is
    // stored as typed.
    const auto note = [&fields](const QLineEdit *field, const char *name) {
        if (field->text() != field->text().trimmed())
            fields << QString::fromLatin1(name);
    };
    note(TextField1, "name");
    note(TextField2, "server");
    note(TextField3, "user name");
    note(TextField5, "folder");
    note(TextField6, "port");
    if (fields.isEmpty())
        return {};
    // Three fields, say name, server and port, read "name, server and port"; a single field is
    // named alone.
    const QString list = fields.size() == 1 ? fields.first()
                                            : fields.mid(0, fields.size() - 1).join(", ") + " and " + fields.last();
    return QStringLiteral("The bookmark was saved without the blanks at the ends of its ") + list
        + QStringLiteral(". (Blanks at the ends of a password are kept.)");
}

void BookmarkForm::RadioButton1_Action(int)
{
    // With neither button checked, the mirror keeps its value.
    if (RadioButton1[0]->isChecked())
        TextField7->setText("0");
    else if (RadioButton1[1]->isChecked())
        TextField7->setText("1");
}

void BookmarkForm::setMode(int index)
{
    // The action runs even when that button was already on, so the mirror is rewritten to match
    // the index.
    applyRadioMember(RadioButton1, index, [this](int i) { RadioButton1_Action(i); });
}

void BookmarkForm::CloseButton1_Action()
{
    close();
}

bool BookmarkForm::Event_KeyDown(const QString &key)
{
    // Key text 13 (Return) saves and 27 (Escape) closes. Any other key does nothing, and the
    // result is always false.
    if (key == QString(QChar(13)))
        OkayButton1_Action();
    if (key == QString(QChar(27)))
        CloseButton1_Action();
    return false;
}

void BookmarkForm::keyPressEvent(QKeyEvent *event)
{
    // Text fields pass Return and Escape on, so they arrive here too.
    QString key = event->text();
    // Mapping by key code makes Enter on the keypad act as Return, and makes Escape match whatever
    // text it carries.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        key = QString(QChar(13));
    else if (event->key() == Qt::Key_Escape)
        key = QString(QChar(27));
    Event_KeyDown(key);
    // The base handler treats the key as unhandled, so it goes on to the parent after the action.
    QWidget::keyPressEvent(event);
}

void BookmarkForm::Event_EnableMenuItems()
{
    applyAuxiliaryWindowMenuRule();
}

void BookmarkForm::placeOverMainWindow()
{
    Window1 *main = Window1::existing();
    if (!main)
        return;
    // x = main x + (main width - 360) / 2. For example, a main window at x 100 and 800 wide gives
    // 100 + 220 = 320; the top matches the main window's top.
    placeOnScreen(this, QPoint(toInt32(double(main->x()) + double(main->width() - kWidth) / 2.0), main->y()));
}

void BookmarkForm::reloadChooserAndClose()
{
    if (Window1 *main = Window1::existing()) {
        // The chooser is rebuilt so the saved bookmark shows in it. Without a main window, the
        // dialog only closes.
        main->UpdateButton1_Action();
        main->PopupMenu1->setCurrentIndex(0);
    }
    close();
}

Database *BookmarkForm::databaseForSave()
{
    if (TextField1->text().isEmpty()) {
        prompter().msgBox("Please name a bookmark.");
        return nullptr;
    }
    // As they are stored: a URL and the client's netrc are built from them.
    const FtpAccount typed{TextField2->text().trimmed(), TextField3->text().trimmed(), TextField4->text(),
                           TextField6->text().trimmed(), TextField7->text().trimmed()};
    // An empty problem means the fields are usable. Otherwise nothing is written and the form
    // stays open for correction.
    if (const QString problem = ftp::fieldProblem(typed); !problem.isEmpty()) {
        prompter().msgBox(problem + "\n\nThe bookmark was not saved. Please correct it and save again.");
        return nullptr;
    }
    App *a = app();
    // The result is also null when there is no app, with no message; callers see only the null.
    return a ? a->myDB2 : nullptr;
}

}
