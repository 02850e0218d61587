/*
 * Builds the main window by creating every control in a fixed order with its design values and
 * arranging them in one vertical layout. Only then are handlers attached, the three timers started
 * and the controls' Open handlers run. Small local helpers name widgets and make timers and icon
 * buttons. MouseHook forwards a label's mouse events to window methods, and CellBackgroundDelegate
 * lets the window paint each IP-list cell's background before the standard drawing. Close, move
 * and context-menu events become calls on the window's own handlers, and a close is held back
 * while an upload or delete runs or an upload's check is finishing.
 */
#include "main_window/main_window.h"

#include "core/app.h"
#include "core/menu_bars.h"
#include "core/pictures.h"
#include "main_window/main_toolbar.h"
#include "platform/design_sizes.h"
#include "platform/http_socket.h"
#include "platform/screen.h"
#include "platform/stop_guard.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
// Sets the object name and returns the same pointer, so creating and naming fit in one expression.
template <class T>
T *named(T *w, const char *name)
{
    w->setObjectName(name);
    return w;
}

// Only the interval is set and the timer is left stopped. A QTimer repeats by default, so once
// started it fires every ms milliseconds.
QTimer *repeatingTimer(QObject *parent, const char *name, int ms)
{
    auto *t = new QTimer(parent);
    t->setObjectName(name);
    t->setInterval(ms);
    return t;
}

// A null picture leaves the button with its caption alone.
QPushButton *bevelButton(const QString &caption, const QPixmap *icon, QWidget *parent, const char *name)
{
    auto *b = named(new QPushButton(caption, parent), name);
    if (icon)
        b->setIcon(QIcon(*icon));
    return b;
}

// Routes a widget's mouse events to handlers without subclassing it.
class MouseHook : public QObject
{
public:
    // Parenting the hook to its target ties its lifetime to the widget, so no one has to delete
    // it.
    MouseHook(QWidget *target, std::function<bool()> down, std::function<void()> enter,
              std::function<void()> exit)
        : QObject(target), m_down(std::move(down)), m_enter(std::move(enter)), m_exit(std::move(exit))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        // A press is swallowed exactly when the down handler returns true. Enter and leave are
        // only observed and always passed on, because the function returns false for them.
        case QEvent::MouseButtonPress: return m_down();
        case QEvent::Enter: m_enter(); break;
        case QEvent::Leave: m_exit(); break;
        default: break;
        }
        return false;
    }

private:
    std::function<bool()> m_down;
    std::function<void()> m_enter, m_exit;
};

// Lets the window paint each cell's background before the cell is drawn.
class CellBackgroundDelegate : public QStyledItemDelegate
{
public:
    CellBackgroundDelegate(Window1 *window, QObject *parent) : QStyledItemDelegate(parent), m_window(window) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The save and restore pair keeps any pen, brush or clip the window sets from leaking into
        // the standard drawing, which then paints the text over the background.
        painter->save();
        m_window->Listbox1_CellBackgroundPaint(*painter, option.rect, index.row(), index.column());
        painter->restore();
        QStyledItemDelegate::paint(painter, option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // An address shortened at its end would hide what tells one host of
        // a network from another; both ends stay readable.
        if (index.column() == 0)
            option->textElideMode = Qt::ElideMiddle;
    }

private:
    Window1 *m_window;
};
}

Window1::Window1()
{
    setObjectName("Window1");
    registry::setMainWindow(this);
    createControls();
}

Window1::~Window1()
{
    // A quit mid-fetch: what came so far is no working copy.
    removeDownload();
}

void Window1::createControls()
{
    // The menu bar comes before the other design values.
    setMenuBar(MenuBar1()->createWidget(this));
    // The start size equals the minimum, so a new window opens at its smallest, and the maximum
    // caps growth at 1920 by 1200.
    resize(580, 360);
    // The default placement: inside the usable area, where the settings
    // reader expects a new window to be before it centres it.
    move(Screen::available().topLeft());
    setMinimumSize(580, 360);
    setMaximumSize(1920, 1200);
    setWindowTitle(QString());

    auto *central = new QWidget(this);
    setCentralWidget(central);
    // Both fonts are derived from the window's own font: 12 for most controls and 11 for the maker
    // link.
    const QFont font12 = designFont(12, font());
    const QFont font11 = designFont(11, font());

    // Controls in their creation order, each with its design values.
    UpdateCheck = named(new HttpSocket(this), "UpdateCheck");
    // The toolbar is kept in a typed local because the field is a plain QToolBar, and the action
    // signal is connected later through this typed pointer.
    auto *toolbar = new tarnwick::Toolbar1(this);
    Toolbar1 = toolbar;
    StaticText1 = named(new QLabel(makerAddress(), central), "StaticText1");
    StaticText1->setToolTip("Click to go to developer's website");
    StaticText1->setFont(font11);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StaticText1->setStyleSheet("color: rgb(0, 0, 0);");
    PopupMenu1 = named(new QComboBox(central), "PopupMenu1");
    AddButton1 = named(new QPushButton("Add", central), "AddButton1");
    Listbox1 = named(new ListBox(3, central), "Listbox1");
    Listbox1->listModel()->setHeadings({"IP address", "Date", "Notes"});
    Listbox1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Listbox1->horizontalHeader()->setStretchLastSection(true);
    // The first two columns start at 120 pixels and the last one stretches. With horizontal
    // scrolling off, the notes column absorbs all spare width and shrinks when the window narrows.
    Listbox1->setColumnWidth(0, 120);
    Listbox1->setColumnWidth(1, 120);
    Listbox1->setSortingEnabled(false);
    // A row read from a <Limit> says which methods it refuses.
    Listbox1->setNoteColumn(kMethodsCell);
    Listbox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Listbox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Listbox1->setDragEnabled(false);
    Listbox1->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The delegate is parented to the list and calls back into the window that owns that list, so
    // the window always outlives the delegate.
    Listbox1->setItemDelegate(new CellBackgroundDelegate(this, Listbox1));
    {
        QPalette palette = Listbox1->palette();
        palette.setColor(QPalette::Base, Qt::white);
        Listbox1->setPalette(palette);
    }
    Listbox1->setEnabled(false);  // nothing is selectable before the first download
    AddBevel1 = bevelButton("Add", Bevel1(), central, "AddBevel1");
    AddBevel1->setToolTip("Click to add a new IP profile to the list");
    DeleteBevel1 = bevelButton("Delete", Bevel2(), central, "DeleteBevel1");
    DeleteBevel1->setToolTip("Click to delete the selected IP profile from the list and from the database with "
                             "confirmation");
    UploadBevel1 = bevelButton("Upload", Bevel3(), central, "UploadBevel1");
    UploadBevel1->setToolTip("Click to upload data");
    EditButton1 = named(new QPushButton("Edit", central), "EditButton1");
    StaticText2 = named(new QLabel("IPNum\rYear\rMonth\rDay\rNotes\rx1\rx2\rtheDate \rtheTime", central),
                        "StaticText2");
    StaticText3 = named(
        new QLabel("Name\rServer\rUserID\rPassword\rPath\rPort\rMode\rx1\rx2\rtheDate\rtheTime", central),
        "StaticText3");
    DeleteButton1 = named(new QPushButton("Delete", central), "DeleteButton1");
    // All three timers are created stopped and are started only after their handlers are
    // connected, so no tick can reach an unconnected slot.
    Timer1 = repeatingTimer(this, "Timer1", 2000);
    EditBevel1 = bevelButton("Edit", Bevel1(), central, "EditBevel1");
    EditBevel1->setToolTip("Click to edit the selected profile");
    Timer2 = repeatingTimer(this, "Timer2", 200);
    SaveBevel1 = bevelButton("Save", Bevel3(), central, "SaveBevel1");
    SaveBevel1->setToolTip("Click to save new IP profiles to the database");
    CheckBox1 = named(new QCheckBox("Show", central), "CheckBox1");
    CheckBox1->setToolTip("Show/Hide Notes Editor");
    CheckBox1->setChecked(false);
    RemoveBevel1 = bevelButton("Remove", Bevel4(), central, "RemoveBevel1");
    RemoveBevel1->setToolTip("Click to remove the selected IP profile from the list");
    CanvasS1 = named(new QWidget(central), "CanvasS1");
    DotText111 = named(new QLabel(".", CanvasS1), "DotText111");
    SearchField4 = named(new QLineEdit(CanvasS1), "SearchField4");
    DotText11 = named(new QLabel(".", CanvasS1), "DotText11");
    SearchField3 = named(new QLineEdit(CanvasS1), "SearchField3");
    SearchField2 = named(new QLineEdit(CanvasS1), "SearchField2");
    DotText1 = named(new QLabel(".", CanvasS1), "DotText1");
    SearchField1 = named(new QLineEdit(CanvasS1), "SearchField1");
    Timer3 = repeatingTimer(this, "Timer3", 500);

    // The maker link is left out here because it already has the 11-point font.
    for (QWidget *w : std::initializer_list<QWidget *>{PopupMenu1, AddButton1, Listbox1, EditButton1, DeleteButton1,
                                                        StaticText2, StaticText3, CheckBox1, SearchField1,
                                                        SearchField2, SearchField3, SearchField4, DotText1, DotText11,
                                                        DotText111})
        w->setFont(font12);
    for (QLabel *dot : {DotText1, DotText11, DotText111})
        dot->setAlignment(Qt::AlignCenter);

    // Spare controls are never seen.
    for (QWidget *w : std::initializer_list<QWidget *>{AddBevel1, DeleteBevel1, EditBevel1, RemoveBevel1,
                                                        StaticText2, StaticText3})
        w->hide();
    // Every command button starts disabled, whether it is shown or hidden.
    for (QWidget *w : std::initializer_list<QWidget *>{AddBevel1, DeleteBevel1, EditBevel1, RemoveBevel1,
                                                        EditButton1, DeleteButton1, SaveBevel1, UploadBevel1})
        w->setEnabled(false);

    // The four search fields are the window's only tab stops.
    for (QWidget *w : std::initializer_list<QWidget *>{PopupMenu1, AddButton1, EditButton1, DeleteButton1, Listbox1,
                                                        CheckBox1, SaveBevel1, UploadBevel1, AddBevel1, DeleteBevel1,
                                                        EditBevel1, RemoveBevel1})
        w->setFocusPolicy(Qt::ClickFocus);
    // Chaining the four fields makes Tab walk them left to right, in the same order as the dots
    // between them.
    setTabOrder(SearchField1, SearchField2);
    setTabOrder(SearchField2, SearchField3);
    setTabOrder(SearchField3, SearchField4);

    // Arrangement: chooser row, list, then check box, search bar, Save and Upload.
    auto *root = new QVBoxLayout(central);
    auto *top = new QHBoxLayout;
    top->addWidget(PopupMenu1, 1);
    top->addWidget(AddButton1);
    top->addWidget(EditButton1);
    top->addWidget(DeleteButton1);
    top->addStretch(1);
    root->addLayout(top);
    root->addWidget(Listbox1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(CheckBox1);
    // The search bar has its own row layout with zero margins, so its fields sit flush with the
    // rest of the bottom row.
    auto *search = new QHBoxLayout(CanvasS1);
    search->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : std::initializer_list<QWidget *>{SearchField1, DotText1, SearchField2, DotText11, SearchField3,
                                                        DotText111, SearchField4})
        search->addWidget(w);
    for (QLineEdit *f : {SearchField1, SearchField2, SearchField3, SearchField4}) {
        f->setAlignment(Qt::AlignCenter);
        f->setMaximumWidth(48);
    }
    // A hidden widget takes no space in a Qt layout, so the check box is followed directly by the
    // stretch until the search bar is shown.
    CanvasS1->hide();
    bottom->addWidget(CanvasS1);
    bottom->addStretch(1);
    bottom->addWidget(SaveBevel1);
    bottom->addWidget(UploadBevel1);
    root->addLayout(bottom);
    root->addWidget(StaticText1, 0, Qt::AlignLeft);
    // The toolbar is docked only after the central layout is complete.
    addToolBar(Qt::TopToolBarArea, Toolbar1);

    // Handlers attach after every control has its design values.
    connect(UpdateCheck, &HttpSocket::error, this, [this](int code) { UpdateCheck_Error(code); });
    connect(UpdateCheck, &HttpSocket::pageReceived, this,
            [this](const QString &url, int status, const QString &body) { UpdateCheck_PageReceived(url, status, body); });
    // Items are answered by their object name, so renaming an item in Toolbar1 would stop it from
    // reaching its handler.
    connect(toolbar, &Toolbar1::action, this, [this](QAction *item) { Toolbar1_Action(item->objectName()); });
    // The hook is owned by the label, so it needs no pointer kept and dies with the label.
    new MouseHook(
        StaticText1, [this] { return StaticText1_MouseDown(); }, [this] { StaticText1_MouseEnter(); },
        [this] { StaticText1_MouseExit(); });
    // currentIndexChanged also fires when code changes the chooser's index, so filling the chooser
    // can run PopupMenu1_Change.
    connect(PopupMenu1, &QComboBox::currentIndexChanged, this, [this] { PopupMenu1_Change(); });
    connect(AddButton1, &QPushButton::clicked, this, [this] { AddButton1_Action(); });
    connect(Listbox1, &ListBox::changed, this, [this] { Listbox1_Change(); });
    connect(UploadBevel1, &QPushButton::clicked, this, [this] { UploadBevel1_Action(); });
    connect(EditButton1, &QPushButton::clicked, this, [this] { EditButton1_Action(); });
    connect(DeleteButton1, &QPushButton::clicked, this, [this] { DeleteButton1_Action(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Action(); });
    // Signal fields take a handler instead of a Qt connection and run it when they are set.
    DoneField1.setHandler([this] { DoneField1_SelChange(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2_Action(); });
    connect(SaveBevel1, &QPushButton::clicked, this, [this] { SaveBevel1_Action(); });
    UpdateField1.setHandler([this] { UpdateField1_SelChange(); });
    DoneField2.setHandler([this] { DoneField2_SelChange(); });
    DoneField3.setHandler([this] { DoneField3_SelChange(); });
    DoneField4.setHandler([this] { DoneField4_SelChange(); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1_Action(); });
    connect(RemoveBevel1, &QPushButton::clicked, this, [this] { RemoveBevel1_Action(); });
    connect(Timer3, &QTimer::timeout, this, [this] { Timer3_Action(); });

    // Timers run from creation; the Open handler stops the download poll.
    Timer1->start();
    Timer2->start();
    Timer3->start();

    // The controls' own Open events.
    Listbox1_Open();
    ListboxA_Open();
    ListboxB_Open();
    ListboxC_Open();
}

QString Window1::workingCopyPath() const
{
    // The path is built by plain concatenation, so an empty MyFolder yields "/htaccess.txt" at the
    // filesystem root.
    return MyFolder + "/htaccess.txt";
}

// The records are taken by value so each row can be handed over with std::move. The buffer is
// emptied first and its room reserved for the new row count, so it ends with exactly one row per
// record.
void Window1::PopulateListBox(ListBuffer &list, RecordSet records)
{
    list.deleteAllRows();
    list.reserve(records.rows.size());
    for (QStringList &row : records.rows)
        list.addRow(std::move(row));
}

void Window1::closeEvent(QCloseEvent *event)
{
    // Closing quits: a running upload or delete is not cut off unasked.
    if (!stop_guard::confirmStopAll()) {
        // If the user refuses to stop, the window stays open and nothing else happens.
        event->ignore();
        return;
    }
    // The window stays until the upload's check is over: its close would
    // end the program at once.
    if (stop_guard::finishing()) {
        event->ignore();
        quitOnceFinished();
        return;
    }
    event->accept();
    // Event_Close runs only for a close that was accepted.
    Event_Close();
}

void Window1::moveEvent(QMoveEvent *event)
{
    // The base handler runs before Event_Moved, so the window's new position is already in place
    // when the handler reads it.
    QMainWindow::moveEvent(event);
    Event_Moved();
}

void Window1::contextMenuEvent(QContextMenuEvent *event)
{
    // A contextual click on the IP list reaches here whether or not the list
    // is enabled; the list's own handler decides.
    QWidget *hit = childAt(event->pos());
    // The hit test accepts the list itself and any of its children, such as its viewport or
    // header.
    if (hit && (hit == Listbox1 || Listbox1->isAncestorOf(hit))) {
        // The point is mapped into the viewport's coordinates, which Listbox1_MouseDown expects. A
        // point on the header lies above the viewport and maps to a negative y.
        const QPoint at = Listbox1->viewport()->mapFrom(this, event->pos());
        Listbox1_MouseDown(at.x(), at.y(), true);
        event->accept();
        return;
    }
    // Clicks outside the list get Qt's default context-menu handling.
    QMainWindow::contextMenuEvent(event);
}

}
