// The IP detail palette.
#include "core/auxiliary_windows.h"
#include "main_window/ip_detail_palette.h"

#include "core/settings_text.h"
#include "main_window/main_window.h"
#include "platform/design_sizes.h"
#include "platform/menus.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace tarnwick {

Window6::Window6()
    // A tool window belonging to the main window stays above it, maximized
    // or not.
    : QWidget(registry::mainWindow(),
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName("Window6");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    resize(260, 215);
    setMinimumSize(260, 215);
    setMaximumSize(1200, 900);
    setFont(designFont(12, font()));

    DateText1 = new QLabel(this);
    DateText1->setObjectName("DateText1");
    DateText1->setGeometry(20, 10, 115, 20);
    DateText1->setToolTip("Click to edit date");
    DateText1->installEventFilter(this);

    auto dateField = [this](const char *name, const char *tip, int left, int width) {
        auto *e = new QLineEdit(this);
        e->setObjectName(name);
        e->setGeometry(left, 10, width, 22);
        e->setAlignment(Qt::AlignCenter);
        e->setToolTip(tip);
        e->hide();
        return e;
    };
    YearField1 = dateField("YearField1", "Year", 135, 45);
    MonthField1 = dateField("MonthField1", "Month", 185, 25);
    DayField1 = dateField("DayField1", "Day", 215, 25);

    StaticText1 = new QLabel(this);
    StaticText1->setObjectName("StaticText1");
    StaticText1->setGeometry(20, 35, 220, 20);

    RuleText1 = new QLabel(this);
    RuleText1->setObjectName("RuleText1");
    RuleText1->setGeometry(20, 57, 220, 34);
    RuleText1->setWordWrap(true);
    RuleText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    RuleText1->hide();

    TextArea1 = new QTextEdit(this);
    TextArea1->setObjectName("TextArea1");
    TextArea1->setGeometry(20, 65, 220, 110);
    TextArea1->setAcceptRichText(false);
    TextArea1->setTabChangesFocus(true);
    TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    OkayButton1 = new QPushButton("Update", this);
    OkayButton1->setObjectName("OkayButton1");
    OkayButton1->setGeometry(20, 185, 76, 20);
    OkayButton1->setEnabled(false);
    OkayButton1->setAutoDefault(false);
    OkayButton1->setDefault(false);

    IndexField1 = new QLineEdit(this);
    IndexField1->setObjectName("IndexField1");
    IndexField1->setGeometry(0, -42, 50, 22);
    IndexField1->setAlignment(Qt::AlignCenter);
    IndexField1->hide();

    // Only the date fields take the keyboard focus by tab.
    for (QWidget *w :
         std::initializer_list<QWidget *>{DateText1, StaticText1, RuleText1, TextArea1, OkayButton1, IndexField1})
        w->setFocusPolicy(w == TextArea1 ? Qt::ClickFocus : Qt::NoFocus);
    setTabOrder(YearField1, MonthField1);
    setTabOrder(MonthField1, DayField1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(200);
    connect(OkayButton1, &QPushButton::clicked, this, [this] { OkayButton1_Action(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Action(); });
    Timer1->start();
}

int Window6::dockOffset() const
{
    // Below the outer frame of a transfer palette docked at the main
    // window's top, a palette framed as this one is.
    return kDockOffset + paletteFrameExtra(this);
}

void Window6::Event_Open()
{
    dockBesideMainWindow(this, dockOffset());
}

void Window6::Event_Moved()
{
    dockBesideMainWindow(this, dockOffset());
}

int Window6::notesTop() const
{
    return RuleText1->isHidden() ? 65 : RuleText1->geometry().bottom() + 6;
}

void Window6::placeRule()
{
    // As many lines as the methods take: none is cut.
    const int w = width() - 40;
    RuleText1->setGeometry(20, 57, w, std::max(RuleText1->heightForWidth(w), 15));
}

void Window6::Event_Resized()
{
    placeRule();
    TextArea1->setGeometry(20, notesTop(), width() - 40, height() - 25 - notesTop());
    OkayButton1->move(OkayButton1->x(), height() - 30);
}

void Window6::showRule(const QString &methods)
{
    RuleText1->setText(methods);
    RuleText1->setToolTip(methods);
    RuleText1->setHidden(methods.isEmpty());
    placeRule();
    // The notes make room for the line, keeping their bottom edge.
    QRect notes = TextArea1->geometry();
    notes.setTop(notesTop());
    TextArea1->setGeometry(notes);
}

void Window6::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The first size is the designed one, whose notes area is shorter than
    // the resize rule would make it.
    if (event->oldSize().isValid() && event->oldSize() != event->size())
        Event_Resized();
}

void Window6::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    Event_Moved();
}

bool Window6::DateText1_MouseDown()
{
    YearField1->show();
    MonthField1->show();
    DayField1->show();
    return false;
}

bool Window6::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DateText1 && event->type() == QEvent::MouseButtonPress)
        return DateText1_MouseDown();
    return QWidget::eventFilter(watched, event);
}

void Window6::Timer1_Action()
{
    const QString y = YearField1->text(), m = MonthField1->text(), d = DayField1->text();
    if (y.isEmpty() || m.isEmpty() || d.isEmpty()) {
        OkayButton1->setEnabled(false);
        return;
    }
    if (y.size() > 4 || m.size() > 2 || d.size() > 2 || val(y) < 1 || val(m) < 1 || val(m) > 12 || val(d) < 1 ||
        val(d) > 31) {
        OkayButton1->setEnabled(false);
        return;
    }
    if (y.startsWith('0') || m.startsWith('0') || d.startsWith('0')) {
        OkayButton1->setEnabled(false);
        return;
    }
    if (isNumeric(y.trimmed()) && isNumeric(m.trimmed()) && isNumeric(d.trimmed()))
        OkayButton1->setEnabled(true);
    // A text such as "12a" passes the value test but is no number: the button
    // keeps its state.
}

bool Window6::Event_KeyDown(int key)
{
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && OkayButton1->isEnabled())
        OkayButton1_Action();
    return false;
}

void Window6::keyPressEvent(QKeyEvent *event)
{
    Event_KeyDown(event->key());
    QWidget::keyPressEvent(event);
}

void Window6::OkayButton1_Action()
{
    Window1 *main = Window1::existing();
    if (!main)
        return;
    bool ok = false;
    const int row = IndexField1->text().trimmed().toInt(&ok);
    ListBox *list = main->Listbox1;
    // The row may have been removed, or the list refilled, since the palette
    // was filled: then the index names another address, or none.
    if (!ok || row < 0 || row >= list->listCount() || shownAddress.isNull() || list->cell(row, 0) != shownAddress)
        return;
    const QString notes = TextArea1->toPlainText().trimmed();
    const QString year = YearField1->text().trimmed();
    const QString month = MonthField1->text().trimmed();
    const QString day = DayField1->text().trimmed();
    // A profile belongs to the address, not to the row: every row listing
    // the same address takes what was written, so Save and the merge can't
    // put an untouched twin's empty notes over it.
    const QString key = shownAddress.trimmed().toCaseFolded();
    std::vector<int> rows;
    for (int r = 0; r < list->listCount(); ++r)
        if (r == row || list->cell(r, 0).trimmed().toCaseFolded() == key)
            rows.push_back(r);
    for (int r : rows) {
        list->setCell(r, 2, notes);
        list->setCell(r, 3, year);
        list->setCell(r, 4, month);
        list->setCell(r, 5, day);
    }
    list->setListIndex(row);
    for (int r : rows)
        if (r != row)
            main->UpdateField1.set(QString::number(r));
    main->UpdateField1.set(QString::number(row));
}

void Window6::Event_EnableMenuItems()
{
    applyAuxiliaryWindowMenuRule();
}

}
