// The add-IP dialog and its live checks.
#include "core/auxiliary_windows.h"
#include "main_window/add_ip_dialog.h"

#include "core/address_rule.h"
#include "core/app.h"
#include "core/menu_bars.h"
#include "core/pictures.h"
#include "core/settings_text.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "platform/menus.h"
#include "platform/prompter.h"
#include "platform/screen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {
// Shown by the message box when Add finds the fields invalid.
const QString kInvalid = QStringLiteral("The IP address you have entered is invalid.");
const QString kListed = QStringLiteral("The same IP address is already listed.");
// Help tag of the icon when another list row already holds the typed address; Add is disabled in
// that state.
const QString kListedTip = QStringLiteral("This IP address is already in the list");
// Help tag of the icon when the address has a stored profile but no list row; Add stays enabled.
const QString kStoredTip = QStringLiteral("This IP address is already registered in the database.  You can still add "
                                          "it to the list.  If you click on the Save button, the record will be "
                                          "updated.");

// One octet as the user may type it: one to three digits once the blanks
// around it are gone. A blank or any other character inside would reach the
// access file as a second host ("1.2.3.1 10" also refuses 10.0.0.0/8).
bool isOctet(const QString &field)
{
    // Blanks around the digits are allowed, so " 7" passes. An empty field and a four-digit field
    // fail.
    const QString t = field.trimmed();
    return !t.isEmpty() && t.size() <= 3
        && std::all_of(t.begin(), t.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

// The last field may carry a network prefix ("0/24"), the reason it is
// allowed five characters.
bool isLastOctet(const QString &field)
{
    // Only the first slash splits. For "0/24" the left part is "0" and the right part is "24", and
    // both pass. "0/" fails because its empty prefix is not an octet.
    const QString t = field.trimmed();
    const qsizetype slash = t.indexOf('/');
    if (slash < 0)
        return isOctet(t);
    return isOctet(t.left(slash)) && isOctet(t.mid(slash + 1));
}

// Addresses in the list are compared ignoring letter case, both by Add and by the timer check.
bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The picture from the resources with its mask, or the style's own icon
// where the resources have none.
QPixmap picture(const QString &name)
{
    // A null pixmap pointer from Nope() or Warning() falls through to the style icon. Any name
    // other than "Nope" means the warning picture.
    if (const QPixmap *p = name == "Nope" ? Nope() : Warning())
        return *p;
    const auto icon = name == "Nope" ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning;
    return QApplication::style()->standardIcon(icon).pixmap(22, 22);
}
}

// Builds the widgets and the three rows (address, notes, buttons). It then starts both timers,
// which drive the live checks for as long as the dialog is open.
Window5::Window5()
{
    setObjectName("Window5");
    // The dialog deletes itself once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QString());
    setFixedSize(480, 230);

    auto *root = new QVBoxLayout(this);
    root->setMenuBar(MenuBar1()->createWidget(this));

    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    auto octet = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(name);
        e->setFixedWidth(40);
        e->setAlignment(Qt::AlignCenter);
        return e;
    };
    auto dot = [this](const char *name) {
        auto *l = new QLabel(".", this);
        l->setObjectName(name);
        l->setFixedWidth(10);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };

    StaticText1 = label("StaticText1", "IP address:");
    TextField1 = octet("TextField1");
    DotText1 = dot("DotText1");
    TextField2 = octet("TextField2");
    DotText11 = dot("DotText11");
    TextField3 = octet("TextField3");
    DotText111 = dot("DotText111");
    TextField4 = octet("TextField4");
    // The validity mark stays empty until Timer2 finds the fields valid.
    StaticText0 = label("StaticText0", QString());
    StaticText0->setFixedWidth(30);
    StaticText0->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StaticText0->setStyleSheet("color: rgb(0, 128, 0);");
    Canvas1 = label("Canvas1", QString());
    Canvas1->setFixedSize(22, 22);
    Canvas1->setScaledContents(true);
    // m_canvasPicture starts empty, so this first call always loads the warning picture.
    setCanvasPicture("Warning");
    // The icon keeps its place while hidden, so the row doesn't move when it
    // appears.
    {
        QSizePolicy policy = Canvas1->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        Canvas1->setSizePolicy(policy);
    }
    // The icon starts hidden. Timer1 shows it when a duplicate or stored address is typed.
    Canvas1->hide();
    StaticText2 = label("StaticText2", "Notes:");
    TextArea1 = new QTextEdit(this);
    TextArea1->setObjectName("TextArea1");
    TextArea1->setAcceptRichText(false);
    TextArea1->setFixedSize(360, 100);
    TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    CloseButton1 = new QPushButton("Close", this);
    CloseButton1->setObjectName("CloseButton1");
    OkayButton1 = new QPushButton("Add", this);
    OkayButton1->setObjectName("OkayButton1");
    // Return and Escape belong to the key handler, not to a default button.
    for (QPushButton *b : {CloseButton1, OkayButton1}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }

    auto *addressRow = new QHBoxLayout;
    StaticText1->setFixedWidth(80);
    addressRow->addWidget(StaticText1);
    for (QWidget *w : std::initializer_list<QWidget *>{TextField1, DotText1, TextField2, DotText11, TextField3,
                                                        DotText111, TextField4, StaticText0})
        addressRow->addWidget(w);
    addressRow->addStretch(1);
    addressRow->addWidget(Canvas1);
    root->addLayout(addressRow);
    auto *notesRow = new QHBoxLayout;
    StaticText2->setFixedWidth(80);
    notesRow->addWidget(StaticText2, 0, Qt::AlignTop);
    notesRow->addWidget(TextArea1);
    notesRow->addStretch(1);
    root->addLayout(notesRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CloseButton1);
    buttons->addWidget(OkayButton1);
    buttons->addStretch(1);
    root->addLayout(buttons);

    setTabOrder(TextField1, TextField2);
    setTabOrder(TextField2, TextField3);
    setTabOrder(TextField3, TextField4);
    setTabOrder(TextField4, TextArea1);

    // Both timers tick every 250 ms. Timer1 runs the duplicate and database check that sets the
    // icon and the Add button. Timer2 sets only the validity mark.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(250);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    Timer2->setInterval(250);
    connect(CloseButton1, &QPushButton::clicked, this, [this] { CloseButton1_Action(); });
    connect(OkayButton1, &QPushButton::clicked, this, [this] { OkayButton1_Action(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Action(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2_Action(); });
    Timer1->start();
    Timer2->start();
    TextField1->setFocus();
}

void Window5::setCanvasTip(const QString &tip)
{
    // Setting even the same tag again disturbs a help tag being shown.
    if (Canvas1->toolTip() != tip)
        Canvas1->setToolTip(tip);
}

void Window5::setCanvasPicture(const QString &name)
{
    // Skips reloading the same picture on every timer tick.
    if (m_canvasPicture == name)
        return;
    m_canvasPicture = name;
    Canvas1->setPixmap(picture(name));
}

void Window5::Event_Open()
{
    Window1 *main = Window1::existing();
    if (!main)
        return;
    // Centres the dialog horizontally over the main window and aligns it with the main window's
    // top. For example, x 100 and width 801 against this fixed width of 480 give 100 + 160.5,
    // floored to 260.
    const int left = int(std::floor(main->x() + (main->width() - width()) / 2.0));
    placeOnScreen(this, QPoint(left, main->y()));
}

bool Window5::Event_KeyDown(int key)
{
    // Return acts only while Timer1 has Add enabled, so a listed duplicate cannot be added from
    // the keyboard either.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (OkayButton1->isEnabled())
            OkayButton1_Action();
    } else if (key == Qt::Key_Escape) {
        CloseButton1_Action();
    }
    return false;
}

void Window5::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // These keys are taken before QDialog handles them, so Escape goes through CloseButton1_Action
    // and Return through the Add check, not QDialog's own handling.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        Event_KeyDown(key);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Window5::Event_EnableMenuItems()
{
    applyAuxiliaryWindowMenuRule();
}

void Window5::CloseButton1_Action()
{
    close();
}

void Window5::closeEvent(QCloseEvent *event)
{
    // The timers stop first, so no check runs against a dialog that is closing.
    Timer1->stop();
    Timer2->stop();
    QDialog::closeEvent(event);
    // The signal fires only after a successful Add. std::exchange resets the row to -1, so a
    // second close event does not announce the same row again.
    if (m_addedRow >= 0) {
        const int row = std::exchange(m_addedRow, -1);
        emit addedAndClosed(row, m_addedAddress);
    }
}

QString Window5::typedAddress() const
{
    return TextField1->text().trimmed() + "." + TextField2->text().trimmed() + "." + TextField3->text().trimmed() +
           "." + TextField4->text().trimmed();
}

void Window5::PopulateListBox(ListBuffer &list, const RecordSet &records)
{
    Window1::PopulateListBox(list, records);
}

void Window5::OkayButton1_Action()
{
    // The date is read before any check and becomes the new row's year, month and day cells.
    const QDate today = Clock::now().date();
    const QString address = typedAddress();
    // The fields are validated before the list is searched, so an invalid entry never reaches the
    // duplicate check.
    if (!fieldsValid()) {
        prompter().msgBox(kInvalid);
        return;
    }
    Window1 *main = Window1::existing();
    if (!main)
        return;
    ListBox *list = main->Listbox1;
    // Every row is searched here, whereas Timer1 checks row 0 separately from the rest.
    for (int r = 0; r < list->listCount(); ++r) {
        if (sameText(list->cell(r, 0), address)) {
            prompter().msgBox(kListed);
            return;
        }
    }
    // The cells are address, an empty date text, the trimmed notes, then year, month and day as
    // plain numbers without padding.
    list->addRow({address, QString(), TextArea1->toPlainText().trimmed(), QString::number(today.year()),
                  QString::number(today.month()), QString::number(today.day())});
    // The appended row is the last one, and it becomes the selection.
    const int row = list->listCount() - 1;
    list->setListIndex(row);
    main->UpdateField1.set(QString::number(row));
    // Remembered for closeEvent, which hands row and address on through addedAndClosed.
    m_addedRow = row;
    m_addedAddress = address;
    // Closing runs closeEvent, where the signal is emitted.
    close();
}

bool Window5::fieldsValid() const
{
    const QString f1 = TextField1->text(), f2 = TextField2->text(), f3 = TextField3->text(), f4 = TextField4->text();
    // The lengths count what was typed, blanks included.
    if (f1.size() > 3 || f2.size() > 3 || f3.size() > 3 || f4.size() > 5)
        return false;
    // Apache refuses the whole access file for one word it cannot read as an
    // address, so octets and prefix are held to what it reads.
    return isOctet(f1) && isOctet(f2) && isOctet(f3) && isLastOctet(f4) && apacheReadsIpv4(typedAddress());
}

void Window5::Timer2_Action()
{
    const QString f4 = TextField4->text();
    // The mark also stays off for a blank around the last field, which Add
    // would trim away.
    const bool invalid = !fieldsValid() || f4.contains(' ');
    // The mark and its help tag are both empty whenever the address would be refused.
    StaticText0->setText(invalid ? QString() : QStringLiteral("\u221A"));
    const QString tip = invalid ? QString() : QStringLiteral("a valid IP address");
    // The tag is set only on change, as in setCanvasTip.
    if (StaticText0->toolTip() != tip)
        StaticText0->setToolTip(tip);
}

void Window5::Timer1_Action()
{
    Window1 *main = Window1::existing();
    if (!main)
        return;
    const ListBox *list = main->Listbox1;
    // With an empty list nothing is checked, and the icon and Add keep whatever state they had.
    if (list->listCount() == 0)
        return;
    const QString address = typedAddress();
    // The state is worked out first and shown once: hiding the icon and
    // emptying its help tag on the way to the duplicate state would make the
    // tag vanish and return on every tick.
    auto setDuplicate = [this] {
        Canvas1->show();
        setCanvasPicture("Nope");
        setCanvasTip(kListedTip);
        OkayButton1->setEnabled(false);
    };
    // Row 0 is compared before the database lookup, so a duplicate of the first row disables Add
    // even when the database is unavailable.
    if (sameText(list->cell(0, 0), address)) {
        setDuplicate();
        return;
    }

    // The database is queried only when the address differs from the cached one, or when the last
    // lookup did not finish.
    if (!m_lookupCached || m_lookupAddress != address) {
        App *a = app();
        Database *db = a ? a->myDB2 : nullptr;
        if (!db)
            return;
        const auto found = db->select("SELECT * FROM IPs WHERE IPNum = ? COLLATE NOCASE", {address});
        // Nothing is cached on failure, so the lookup runs again on the next tick.
        if (!found)
            return;  // tried again next tick
        m_lookupCached = true;
        m_lookupAddress = address;
        // Any matching row in the IPs table counts as a stored profile.
        m_lookupStored = found->rowCount() > 0;
        m_lookupNotesRead = false;
        if (m_lookupStored) {
            // Reads the profile's date and notes into the scratch list. Column 3 of the first row
            // is Notes, so with several matches the first one's notes are used.
            const auto notes = db->select("SELECT Year,Month,Day,Notes FROM IPs WHERE IPNum = ? COLLATE NOCASE",
                                          {address});
            if (notes) {
                PopulateListBox(Listbox1, *notes);
                m_lookupNotes = Listbox1.cell(0, 3);
                m_lookupNotesRead = true;
            } else {
                m_lookupCached = false;  // the notes are read again next tick
            }
        }
    }
    // The stored notes are written before the other rows are compared.
    if (m_lookupStored && m_lookupNotesRead && TextArea1->toPlainText() != m_lookupNotes)
        TextArea1->setPlainText(m_lookupNotes);

    // Row 0 was checked before the lookup, so this loop starts at row 1.
    for (int r = 1; r < list->listCount(); ++r) {
        if (sameText(list->cell(r, 0), address)) {
            setDuplicate();
            return;
        }
    }
    // A stored profile only warns: the icon shows, but Add stays enabled and the record is updated
    // on Save.
    if (m_lookupStored) {
        Canvas1->show();
        setCanvasPicture("Warning");
        setCanvasTip(kStoredTip);
    } else {
        Canvas1->hide();
        setCanvasTip(QString());
    }
    // Reached only when no list row holds the address, so Add becomes enabled again after a
    // duplicate is edited away.
    OkayButton1->setEnabled(true);
}

}
