/*
 * Builds the main window. The constructor registers it as the main window and calls
 * createControls, which creates every control, sets its design values, arranges the layouts,
 * connects signals to handler methods, starts the three timers and finally runs the list controls'
 * Open handlers. Small helpers give the working copy path and fill a list buffer from a record
 * set. The Qt close and move events are forwarded to Event_Close and Event_Moved.
 */
#include "main_window/window1.h"

#include "core/menu_bars.h"
#include "platform/http_socket.h"

#include <QCheckBox>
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
// Sets the object name and returns the same pointer, so creating and naming a control fit in one
// assignment.
template <class T>
T *named(T *w, const char *name)
{
    w->setObjectName(name);
    return w;
}

// A QTimer repeats by default. The timer gets its interval here, but it is started only after its
// handler is connected.
QTimer *repeatingTimer(QObject *parent, const char *name, int ms)
{
    auto *t = new QTimer(parent);
    t->setObjectName(name);
    t->setInterval(ms);
    return t;
}
}

Window1::Window1()
{
    setObjectName("Window1");
    registry::setMainWindow(this);
    createControls();
}

Window1::~Window1() = default;

void Window1::createControls()
{
    setMenuBar(MenuBar1()->createWidget(this));
    resize(580, 360);
    setMinimumSize(580, 360);
    setMaximumSize(1920, 1200);

    auto *central = new QWidget(this);
    setCentralWidget(central);
    QFont font12 = font();
    font12.setPointSize(12);

    UpdateCheck = named(new HttpSocket(this), "UpdateCheck");
    Toolbar1 = named(new QToolBar(this), "Toolbar1");
    StaticText1 = named(new QLabel(central), "StaticText1");
    StaticText1->setToolTip("Click to go to developer's website");
    QFont font11 = font();
    font11.setPointSize(11);
    StaticText1->setFont(font11);
    PopupMenu1 = named(new QComboBox(central), "PopupMenu1");
    AddButton1 = named(new QPushButton("Add", central), "AddButton1");
    // Three columns, matching the three headings set next.
    Listbox1 = named(new ListBox(3, central), "Listbox1");
    Listbox1->listModel()->setHeadings({"IP address", "Date", "Notes"});
    // The list starts disabled. The context menu and the List1 menu state both test isEnabled, so
    // neither becomes usable until the list is enabled.
    Listbox1->setEnabled(false);
    AddBevel1 = named(new QPushButton("Add", central), "AddBevel1");
    AddBevel1->setToolTip("Click to add a new IP profile to the list");
    DeleteBevel1 = named(new QPushButton("Delete", central), "DeleteBevel1");
    DeleteBevel1->setToolTip("Click to delete the selected IP profile from the list and from the database with "
                             "confirmation");
    UploadBevel1 = named(new QPushButton("Upload", central), "UploadBevel1");
    UploadBevel1->setToolTip("Click to upload data");
    EditButton1 = named(new QPushButton("Edit", central), "EditButton1");
    StaticText2 = named(new QLabel("IPNum\rYear\rMonth\rDay\rNotes\rx1\rx2\rtheDate \rtheTime", central),
                        "StaticText2");
    StaticText3 = named(
        new QLabel("Name\rServer\rUserID\rPassword\rPath\rPort\rMode\rx1\rx2\rtheDate\rtheTime", central),
        "StaticText3");
    DeleteButton1 = named(new QPushButton("Delete", central), "DeleteButton1");
    // Timer1 fires every 2 s, Timer2 every 200 ms and Timer3 every 500 ms.
    Timer1 = repeatingTimer(this, "Timer1", 2000);
    EditBevel1 = named(new QPushButton("Edit", central), "EditBevel1");
    EditBevel1->setToolTip("Click to edit the selected profile");
    Timer2 = repeatingTimer(this, "Timer2", 200);
    SaveBevel1 = named(new QPushButton("Save", central), "SaveBevel1");
    SaveBevel1->setToolTip("Click to save new IP profiles to the database");
    CheckBox1 = named(new QCheckBox("Show", central), "CheckBox1");
    CheckBox1->setToolTip("Show/Hide Notes Editor");
    RemoveBevel1 = named(new QPushButton("Remove", central), "RemoveBevel1");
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

    // Main controls use 12 point; StaticText1 uses 11 point.
    for (QWidget *w : std::initializer_list<QWidget *>{PopupMenu1, AddButton1, Listbox1, EditButton1, DeleteButton1,
                                                        CheckBox1, SearchField1, SearchField2, SearchField3,
                                                        SearchField4, DotText1, DotText11, DotText111})
        w->setFont(font12);

    // Spare controls are never seen.
    for (QWidget *w : std::initializer_list<QWidget *>{AddBevel1, DeleteBevel1, EditBevel1, RemoveBevel1,
                                                        StaticText2, StaticText3})
        w->hide();
    // These start disabled. Timer2_Action later enables Edit, Delete, Save and Upload from the
    // chooser and list state; the hidden bevels stay off.
    for (QWidget *w : std::initializer_list<QWidget *>{AddBevel1, DeleteBevel1, EditBevel1, RemoveBevel1,
                                                        EditButton1, DeleteButton1, SaveBevel1, UploadBevel1})
        w->setEnabled(false);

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
    // Giving CanvasS1 its own layout puts the four search fields and their dot labels inside it,
    // so hiding the canvas hides the whole search bar.
    auto *search = new QHBoxLayout(CanvasS1);
    search->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : std::initializer_list<QWidget *>{SearchField1, DotText1, SearchField2, DotText11, SearchField3,
                                                        DotText111, SearchField4})
        search->addWidget(w);
    for (QLineEdit *f : {SearchField1, SearchField2, SearchField3, SearchField4}) {
        f->setAlignment(Qt::AlignCenter);
        f->setMaximumWidth(48);
    }
    CanvasS1->hide();
    bottom->addWidget(CanvasS1);
    bottom->addStretch(1);
    bottom->addWidget(SaveBevel1);
    bottom->addWidget(UploadBevel1);
    root->addLayout(bottom);
    root->addWidget(StaticText1, 0, Qt::AlignLeft);
    addToolBar(Toolbar1);

    // Handlers attach after every control has its design values.
    connect(UpdateCheck, &HttpSocket::error, this, [this](int code) { UpdateCheck_Error(code); });
    connect(UpdateCheck, &HttpSocket::pageReceived, this,
            [this](const QString &url, int status, const QString &body) { UpdateCheck_PageReceived(url, status, body); });
    // currentIndexChanged fires for programmatic index changes as well as user choices.
    connect(PopupMenu1, &QComboBox::currentIndexChanged, this, [this] { PopupMenu1_Change(); });
    connect(AddButton1, &QPushButton::clicked, this, [this] { AddButton1_Action(); });
    connect(Listbox1, &ListBox::changed, this, [this] { Listbox1_Change(); });
    connect(UploadBevel1, &QPushButton::clicked, this, [this] { UploadBevel1_Action(); });
    connect(EditButton1, &QPushButton::clicked, this, [this] { EditButton1_Action(); });
    connect(DeleteButton1, &QPushButton::clicked, this, [this] { DeleteButton1_Action(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Action(); });
    // These fields take a handler through setHandler rather than a Qt signal.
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

// MyFolder is set in Event_Open. A folder "D" gives "D/htaccess.txt"; before that it gives
// "/htaccess.txt".
QString Window1::workingCopyPath() const
{
    return MyFolder + "/htaccess.txt";
}

// Clears the list, then appends every record row in order, so an empty record set leaves the list
// empty.
void Window1::PopulateListBox(ListBuffer &list, const RecordSet &records)
{
    list.deleteAllRows();
    for (const QStringList &row : records.rows)
        list.addRow(row);
}

// The close is accepted before Event_Close ends the program.
void Window1::closeEvent(QCloseEvent *event)
{
    event->accept();
    Event_Close();
}

// The base handler runs first, then the new position is recorded.
void Window1::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    Event_Moved();
}

// Only forwards to the base class; the list's contextual menu comes from Listbox1_MouseDown.
void Window1::contextMenuEvent(QContextMenuEvent *event)
{
    QMainWindow::contextMenuEvent(event);
}

}
