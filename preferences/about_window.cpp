/*
 * Builds the About window in code at fixed positions and gives its maker link, and the main
 * window's, one shared behaviour. LinkHook, an event filter owned by the label, turns the label's
 * enter, leave and left press into the handlers that makerlink::installHandlers is given; enter
 * and exit restyle the label, and click opens makerAddress. The constructor lays out the controls,
 * and Event_Open, run through registry::openWindow after creation, fills in the texts and places
 * the window over the main one. The window deletes itself on close, so the next instance() builds
 * a new one.
 */
#include "core/settings_text.h"
#include "platform/screen.h"
#include "preferences/about_window.h"

#include "core/app.h"
#include "core/menu_bars.h"
#include "main_window/main_window.h"
#include "platform/prompter.h"

#if __has_include("core/pictures.h")
#include "core/pictures.h"
// Set only when the pictures header exists, so the picture is loaded only in builds that have it.
#define TARNWICK_HAS_PICTURES 1
#endif

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace tarnwick {

namespace {
const int kWidth = 456;
const int kHeight = 500;


// Every label starts in 12-pixel type, black and not underlined, at the given frame.
QLabel *label(QWidget *parent, const char *name, const QRect &frame, const QString &text = QString())
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(frame);
    QFont f = l->font();
    f.setPixelSize(12);
    l->setFont(f);
    makerlink::setLook(l, false, Qt::black);
    return l;
}

class LinkHook : public QObject
{
public:
    // Parented to the label, so the hook is deleted together with it.
    LinkHook(QLabel *label, std::function<bool()> down, std::function<void()> enter, std::function<void()> exit)
        : QObject(label), m_down(std::move(down)), m_enter(std::move(enter)), m_exit(std::move(exit))
    {
        label->installEventFilter(this);
    }

protected:
    // False lets enter, leave and every other event go on to the label; only a left press's
    // handler decides whether that press stops here.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
            m_enter();
            break;
        case QEvent::Leave:
            m_exit();
            break;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                return m_down();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<bool()> m_down;
    std::function<void()> m_enter;
    std::function<void()> m_exit;
};
}

namespace makerlink {
void setLook(QLabel *label, bool underline, const QColor &colour)
{
    QFont f = label->font();
    f.setUnderline(underline);
    label->setFont(f);
    // A style sheet, so that a sheet set elsewhere cannot keep the old colour.
    label->setStyleSheet(QStringLiteral("color: rgb(%1, %2, %3);").arg(colour.red()).arg(colour.green()).arg(colour.blue()));
}

void enter(QLabel *label)
{
    setLook(label, true, QColor(0, 0, 255));
    label->setCursor(Qt::PointingHandCursor);
}

void exit(QLabel *label)
{
    setLook(label, false, QColor(0, 0, 0));
    label->setCursor(Qt::ArrowCursor);
}

bool click()
{
    prompter().openUrl(AboutWindow::makerAddress());
    return true;
}

void installHandlers(QLabel *label, std::function<bool()> mouseDown, std::function<void()> mouseEnter,
                     std::function<void()> mouseExit)
{
    // The hook parents itself to the label, which owns it from then on, so the pointer need not be
    // kept.
    new LinkHook(label, std::move(mouseDown), std::move(mouseEnter), std::move(mouseExit));
}
}

QString AboutWindow::makerAddress()
{
    return Window1::makerAddress();
}

AboutWindow::AboutWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("AboutWindow");
    // Deletion on close nulls ImplicitInstance's guarded pointer, so the next instance() creates a
    // fresh window.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Fixed size: the window takes exactly the menu bar plus the 456 by 500 content area.
    root->setSizeConstraint(QLayout::SetFixedSize);
    root->setMenuBar(MenuBar1()->createWidget(this));
    auto *content = new QWidget(this);
    content->setFixedSize(kWidth, kHeight);
    root->addWidget(content);

    GroupBox1 = new QGroupBox(content);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(32, 36, 390, 380);
    QFont f = GroupBox1->font();
    f.setPixelSize(12);
    GroupBox1->setFont(f);

    Canvas1 = new QLabel(content);
    Canvas1->setObjectName("Canvas1");
    Canvas1->setGeometry(85, 80, 128, 128);
#ifdef TARNWICK_HAS_PICTURES
    // Connect_128 may give null; the canvas then stays empty.
    if (const QPixmap *picture = Connect_128())
        Canvas1->setPixmap(*picture);
#endif

    StaticText0 = label(content, "StaticText0", QRect(245, 80, 145, 60));
    StaticText0->setWordWrap(true);
    StaticText0->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1 = label(content, "StaticText1", QRect(55, 250, 346, 20));
    StaticText2 = label(content, "StaticText2", QRect(55, 295, 120, 20), QStringLiteral("Orvendel"));
    QFont bold = StaticText2->font();
    bold.setBold(true);
    StaticText2->setFont(bold);
    // The link shows the same address that a click on it opens.
    StaticText3 = label(content, "StaticText3", QRect(55, 315, 308, 20), makerAddress());

    CloseAbout = new QPushButton(QStringLiteral("Close"), content);
    CloseAbout->setObjectName("CloseAbout");
    CloseAbout->setGeometry(190, 445, 76, 20);
    CloseAbout->setAutoDefault(false);
    CloseAbout->setDefault(false);

    // The controls' own Open events, then their handlers.
    StaticText3_Open();
    // The lambdas capture this; the hook dies with the label, which dies with the window, so they
    // never outlive it.
    makerlink::installHandlers(
        StaticText3, [this] { return StaticText3_MouseDown(); }, [this] { StaticText3_MouseEnter(); },
        [this] { StaticText3_MouseExit(); });
    connect(CloseAbout, &QPushButton::clicked, this, [this] { CloseAbout_Action(); });
}

// For example, a main window at x 100 and width 600 puts this one at x 100 + (600 - 456) / 2 =
// 172, 56 pixels above the main window's top.
void AboutWindow::Event_Open()
{
    const QString title = app() ? app()->AppTitle : QStringLiteral("Tarnwick");
    setWindowTitle("About " + title);
    StaticText0->setText(windowTitle() + "\n\nVersion " + title);
    StaticText1->setText(title + " is programmed and distributed by");

    // Centred over the main window, 56 above its top, as far as the screen
    // allows.
    if (Window1 *main = Window1::existing())
        placeOnScreen(this, QPoint(toInt32(double(main->x()) + double(main->width() - kWidth) / 2.0), main->y() - 56));
}

void AboutWindow::CloseAbout_Action()
{
    // instance() recreates the main window if it was closed, so there is one to bring forward.
    Window1 *main = Window1::instance();
    main->show();
    main->raise();
    main->activateWindow();
    // close() deletes this window, so nothing may touch its members after this line.
    close();
}

void AboutWindow::StaticText3_Open()
{
    // At rest the link starts underlined and black.
    makerlink::setLook(StaticText3, true, QColor(0, 0, 0));
}

void AboutWindow::StaticText3_MouseEnter()
{
    makerlink::enter(StaticText3);
}

void AboutWindow::StaticText3_MouseExit()
{
    makerlink::exit(StaticText3);
}

bool AboutWindow::StaticText3_MouseDown()
{
    return makerlink::click();
}

}
