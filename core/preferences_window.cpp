/*
 * Builds the Preferences window, a fixed-size tabbed dialog whose controls hold the setting values
 * other code reads and writes; several of those controls are hidden line edits. The constructor
 * makes every control, gives each an object name, lays them out on four tabs, limits Tab focus to
 * the bookmark fields and only then connects the handlers, so setting design values here fires
 * none of them. The three radio groups are arrays whose members carry an "Index" property.
 * Event_Open fills the application-folder field, and closeEvent turns a window-manager close into
 * the Close button's action, so the window is hidden rather than closed.
 */
#include "core/preferences_window.h"

#include "core/app.h"
#include "core/menu_bars.h"
#include "platform/radio_array.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
// Hidden fields never show; they hold text mirrors of other controls, such as '1' or '0' for a
// check box or a radio member's index.
QLineEdit *hiddenField(QWidget *parent, const char *name)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(name);
    f->hide();
    return f;
}

// Sets the object name and hands back the same pointer, so a control can be made, named and
// assigned in one expression.
template <class T>
T *named(T *w, const char *name)
{
    w->setObjectName(name);
    return w;
}
}

WindowP::WindowP()
{
    setWindowTitle("Preferences");
    setObjectName("WindowP");
    setFixedSize(680, 480);
    // CustomizeWindowHint with only WindowTitleHint asks for a title bar without the default
    // close, minimise and maximise buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    auto *root = new QVBoxLayout(this);
    // The menu bar goes into the layout's menu-bar slot, above the tabs.
    root->setMenuBar(MenuBar1()->createWidget(this));
    StaticText6 = named(new QLabel(this), "StaticText6");
    StaticText6->hide();
    TabPanel1 = named(new QTabWidget(this), "TabPanel1");
    root->addWidget(TabPanel1);

    // Settings tab
    auto *settings = new QWidget;
    auto *sl = new QVBoxLayout(settings);
    GroupBox3 = named(new QGroupBox("Window position"), "GroupBox3");
    GroupBox3->setToolTip("Control the position of each window.  If you set each of the horizontal and vertical "
                          "positions to 0, then the application window will open at the top left corner of the "
                          "desktop.  Other windows will follow accordingly.");
    auto *g3 = new QHBoxLayout(GroupBox3);
    StaticText3 = named(new QLabel("H:"), "StaticText3");
    ExField1 = named(new QLineEdit, "ExField1");
    // The position fields and their Default button stay disabled; the settings reader fills the
    // fields with the window's position.
    ExField1->setEnabled(false);
    StaticText4 = named(new QLabel("V:"), "StaticText4");
    ExField2 = named(new QLineEdit, "ExField2");
    ExField2->setEnabled(false);
    PushButton1 = named(new QPushButton("Default"), "PushButton1");
    PushButton1->setEnabled(false);
    for (QWidget *w : {static_cast<QWidget *>(StaticText3), static_cast<QWidget *>(ExField1),
                       static_cast<QWidget *>(StaticText4), static_cast<QWidget *>(ExField2),
                       static_cast<QWidget *>(PushButton1)})
        g3->addWidget(w);
    sl->addWidget(GroupBox3);

    CheckBox1 = named(new QCheckBox("Run update notification"), "CheckBox1");
    CheckBox1->setToolTip("Check this box if you want to run the update notification function automatically when "
                          "the application starts up");
    // Though disabled, CheckBox1 is still set from the settings, and its toggle still updates
    // EditFieldA.
    CheckBox1->setEnabled(false);
    // EditFieldA and EditFieldB sit on the Settings page but stay hidden, carrying '1' or '0' for
    // CheckBox1 and CheckBox2.
    EditFieldA = hiddenField(settings, "EditFieldA");
    CheckBox2 = named(new QCheckBox("Ask to save htaccess"), "CheckBox2");
    CheckBox2->setToolTip("If it's enabled, you will be prompted to ask whether or not you want to save the "
                          "htaccess file after FTP connection");
    EditFieldB = hiddenField(settings, "EditFieldB");
    sl->addWidget(CheckBox1);
    sl->addWidget(CheckBox2);

    GroupBox4 = named(new QGroupBox("Export folder"), "GroupBox4");
    auto *g4 = new QHBoxLayout(GroupBox4);
    StaticText7 = named(new QLabel("Location:"), "StaticText7");
    DefaultField1 = named(new QLineEdit, "DefaultField1");
    // Read-only here; the settings reader fills it with the export folder, which falls back to the
    // Desktop.
    DefaultField1->setEnabled(false);
    SetButton1 = named(new QPushButton("Set"), "SetButton1");
    SetButton1->setToolTip("Click to set the default folder where to save httaccess files");
    OpenButton1 = named(new QPushButton("Show"), "OpenButton1");
    OpenButton1->setToolTip("Click to open the specified default folder");
    g4->addWidget(StaticText7);
    g4->addWidget(DefaultField1, 1);
    g4->addWidget(SetButton1);
    g4->addWidget(OpenButton1);
    sl->addWidget(GroupBox4);

    GroupBox6 = named(new QGroupBox("Server OS"), "GroupBox6");
    auto *g6 = new QHBoxLayout(GroupBox6);
    const char *osNames[] = {"Linux", "Mac", "Windows"};
    for (int i = 0; i < 3; ++i) {
        // All three members share the object name 'RadioButton3'. Their 'Index' property, 0 to 2,
        // equals their array position and tells them apart.
        RadioButton3[size_t(i)] = named(new QRadioButton(osNames[i]), "RadioButton3");
        RadioButton3[size_t(i)]->setProperty("Index", i);
        g6->addWidget(RadioButton3[size_t(i)]);
    }
    // EditFieldC holds the index of the member that is on, as text.
    EditFieldC = hiddenField(GroupBox6, "EditFieldC");
    sl->addWidget(GroupBox6);
    StaticText2 = named(new QLabel("Some changes may take effect after a restart"), "StaticText2");
    StaticText2->setAlignment(Qt::AlignCenter);
    StaticText2->setStyleSheet("color: rgb(0, 128, 0);");
    sl->addStretch(1);
    sl->addWidget(StaticText2);
    TabPanel1->addTab(settings, "Settings");

    // FTP tab
    auto *ftp = new QWidget;
    auto *fl = new QHBoxLayout(ftp);
    GroupBox1 = named(new QGroupBox("Default bookmark"), "GroupBox1");
    auto *g1 = new QGridLayout(GroupBox1);
    FTPText1 = named(new QLabel("Server:"), "FTPText1");
    FTPField1 = named(new QLineEdit, "FTPField1");
    FTPText2 = named(new QLabel("User name:"), "FTPText2");
    FTPField2 = named(new QLineEdit, "FTPField2");
    FTPText3 = named(new QLabel("Password:"), "FTPText3");
    FTPField3 = named(new QLineEdit, "FTPField3");
    FTPField3->setEchoMode(QLineEdit::Password);
    FTPText4 = named(new QLabel("Initial path:"), "FTPText4");
    FTPField4 = named(new QLineEdit, "FTPField4");
    FTPField4->setToolTip("A path must end with a slash (/)");
    FTPText5 = named(new QLabel("Port:"), "FTPText5");
    FTPField5 = named(new QLineEdit, "FTPField5");
    FTPField5->setMaximumWidth(60);
    // The first four fields span three columns. The port field sits alone in column 1 of row 4, so
    // the two mode buttons take columns 2 and 3 beside it.
    QLabel *labels[] = {FTPText1, FTPText2, FTPText3, FTPText4, FTPText5};
    QLineEdit *fields[] = {FTPField1, FTPField2, FTPField3, FTPField4, FTPField5};
    for (int i = 0; i < 5; ++i) {
        g1->addWidget(labels[i], i, 0);
        if (i < 4)
            g1->addWidget(fields[i], i, 1, 1, 3);
    }
    g1->addWidget(FTPField5, 4, 1);
    RadioButton2[0] = named(new QRadioButton("Passive"), "RadioButton2");
    RadioButton2[1] = named(new QRadioButton("Active"), "RadioButton2");
    for (int i = 0; i < 2; ++i) {
        RadioButton2[size_t(i)]->setProperty("Index", i);
        g1->addWidget(RadioButton2[size_t(i)], 4, 2 + i);
    }
    // FTPField6 stores the mode index as text: 0 for Passive, 1 for Active.
    FTPField6 = hiddenField(ftp, "FTPField6");
    CheckBox3 = named(new QCheckBox("403 SHTML"), "CheckBox3");
    // FTPField7 mirrors CheckBox3 as '1' or '0' and is written to the bookmark's x01 column.
    FTPField7 = hiddenField(ftp, "FTPField7");
    fl->addWidget(GroupBox1, 1);
    fl->addWidget(CheckBox3, 0, Qt::AlignTop);
    TabPanel1->addTab(ftp, "FTP");
    // Tab moves through the five bookmark fields in this order.
    setTabOrder(FTPField1, FTPField2);
    setTabOrder(FTPField2, FTPField3);
    setTabOrder(FTPField3, FTPField4);
    setTabOrder(FTPField4, FTPField5);

    // Formats tab
    auto *formats = new QWidget;
    auto *ml = new QVBoxLayout(formats);
    GroupBox5 = named(new QGroupBox("Date format"), "GroupBox5");
    auto *g5 = new QGridLayout(GroupBox5);
    const char *formatNames[] = {"YYYY/MM/DD", "YY/MM/DD", "MM/DD/YYYY", "MM/DD/YY", "DD/MM/YYYY", "DD/MM/YY"};
    for (int i = 0; i < 6; ++i) {
        RadioButton1[size_t(i)] = named(new QRadioButton(formatNames[i]), "RadioButton1");
        RadioButton1[size_t(i)]->setProperty("Index", i);
        // Six formats on a 3 × 2 grid: member i goes to row i/2, column i%2, so member 5 lands at
        // row 2, column 1; row 3 holds the separator.
        g5->addWidget(RadioButton1[size_t(i)], i / 2, i % 2);
    }
    // Set before any handler is connected, so FormatField1 stays empty until a handler runs.
    RadioButton1[0]->setChecked(true);
    FormatField1 = hiddenField(GroupBox5, "FormatField1");
    StaticTextD1 = named(new QLabel("Separator:"), "StaticTextD1");
    FormatField2 = named(new QLineEdit, "FormatField2");
    FormatField2->setToolTip("Enter one character or more as a separator");
    FormatField2->setMaximumWidth(60);
    g5->addWidget(StaticTextD1, 3, 0);
    g5->addWidget(FormatField2, 3, 1);
    ml->addWidget(GroupBox5);
    ml->addStretch(1);
    TabPanel1->addTab(formats, "Formats");

    // System files tab
    auto *system = new QWidget;
    auto *yl = new QGridLayout(system);
    SystemText1 = named(new QLabel("Application folder:"), "SystemText1");
    AddressField = named(new QLineEdit, "AddressField");
    AddressField->setEnabled(false);
    OpenButton = named(new QPushButton("Open"), "OpenButton");
    OpenButton->setToolTip("Click to open the system folder");
    yl->addWidget(SystemText1, 0, 0);
    yl->addWidget(AddressField, 0, 1);
    yl->addWidget(OpenButton, 1, 1, Qt::AlignLeft);
    yl->setRowStretch(2, 1);
    TabPanel1->addTab(system, "System files");

    CloseButton1 = named(new QPushButton("Close"), "CloseButton1");
    root->addWidget(CloseButton1, 0, Qt::AlignHCenter);

    EditField2 = named(new QLineEdit(this), "EditField2");
    EditField2->setEnabled(false);
    // height() is already the fixed 480, so EditField2 and StaticText8 are placed below the
    // window's bottom edge, and both are hidden.
    EditField2->setGeometry(0, height() + 10, 4, 4);
    EditField2->hide();
    QStringList columns = {"Server", "UserID", "Password", "Path", "Port", "Mode"};
    // Adds x01 to x10, the number padded to two digits with '0' (3 gives "x03"), after the
    // DefaultBK column names the bookmark writer updates.
    for (int i = 1; i <= 10; ++i)
        columns << QString("x%1").arg(i, 2, 10, QChar('0'));
    StaticText8 = named(new QLabel(columns.join('\n'), this), "StaticText8");
    QFont small = StaticText8->font();
    small.setPixelSize(10);
    StaticText8->setFont(small);
    StaticText8->setGeometry(0, height() + 20, 120, 260);
    StaticText8->hide();

    // Only the five bookmark fields take the focus by Tab.
    for (QWidget *w : findChildren<QWidget *>())
        if (!qobject_cast<QLineEdit *>(w) || !QList<QLineEdit *>({FTPField1, FTPField2, FTPField3, FTPField4,
                                                                   FTPField5}).contains(static_cast<QLineEdit *>(w)))
            if (w->focusPolicy() & Qt::TabFocus)
                w->setFocusPolicy(Qt::ClickFocus);

    // Handlers attach after every control has its design values.
    connect(OpenButton, &QPushButton::clicked, this, [this] { OpenButton_Action(); });
    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Action(); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1_Action(); });
    connect(OpenButton1, &QPushButton::clicked, this, [this] { OpenButton1_Action(); });
    connect(SetButton1, &QPushButton::clicked, this, [this] { SetButton1_Action(); });
    // connectRadioArray passes the member's array index, but the radio handlers ignore it and look
    // up the member that is on.
    connectRadioArray(RadioButton1, this, [this](int i) { RadioButton1_Action(i); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2_Action(); });
    connectRadioArray(RadioButton2, this, [this](int i) { RadioButton2_Action(i); });
    connect(CheckBox3, &QCheckBox::toggled, this, [this] { CheckBox3_Action(); });
    connectRadioArray(RadioButton3, this, [this](int i) { RadioButton3_Action(i); });
    connect(CloseButton1, &QPushButton::clicked, this, [this] { CloseButton1_Action(); });
}

void WindowP::Event_Open()
{
    // Filled at each open rather than in the constructor; with no app object the field keeps
    // whatever text it had.
    if (App *a = app()) {
        AddressField->setText(a->dFdr);
        AddressField->setToolTip(a->dFdr);
    }
}

void WindowP::closeEvent(QCloseEvent *event)
{
    // Never closed: the controls are the settings model. A close request from
    // the window manager leaves the dialog as "Close" does.
    event->ignore();
    // A request while hidden is ignored without running the Close action, so settings are saved
    // and the main window shown only when this window was visible.
    if (isVisible())
        CloseButton1_Action();
}

}
