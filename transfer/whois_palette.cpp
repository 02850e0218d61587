#include "transfer/whois_palette.h"

#include "core/auxiliary_windows.h"
#include "core/menu_bars.h"
#include "main_window/ip_detail_palette.h"
#include "main_window/main_window.h"
#include "platform/screen.h"
#include "platform/window_alpha.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHostAddress>
#include <QMenuBar>
#include <QMoveEvent>
#include <QRegularExpression>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace tarnwick {

int Window11::LookupTimeoutMs = 30000;

Window11::Window11()
    // A tool window belonging to the main window stays above it.
    : QWidget(registry::mainWindow(),
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName("Window11");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    setMinimumSize(260, 215);
    setMaximumSize(1200, 900);
    resize(260, 300);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->setMenuBar(MenuBar1()->createWidget(this));

    TextArea1 = new QTextEdit(this);
    TextArea1->setObjectName("TextArea1");
    TextArea1->setFrameShape(QFrame::NoFrame);
    TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TextArea1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextArea1->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    TextArea1->setFont(font);
    QPalette colours = TextArea1->palette();
    colours.setColor(QPalette::Text, QColor(230, 230, 230));
    colours.setColor(QPalette::Base, QColor(0, 0, 0));
    TextArea1->setPalette(colours);
    root->addWidget(TextArea1, 1);

    Slider1 = new QSlider(Qt::Horizontal, this);
    Slider1->setObjectName("Slider1");
    Slider1->setGeometry(0, -45, 155, 16);
    Slider1->setRange(0, 100);
    Slider1->setValue(100);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(20);
    Slider1->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);

    // Attached after the design values: creating the palette sets no opacity.
    connect(Slider1, &QSlider::valueChanged, this, [this] { Slider1_ValueChanged(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Action(); });
    Timer1->start();
}

void Window11::Slider1_ValueChanged()
{
    const double ratio = double(Slider1->value()) / double(Slider1->maximum());
    setWindowAlpha(this, float(std::max(0.1, ratio)));
}

void Window11::Timer1_Action()
{
    Slider1->setValue(95);
}

void Window11::UpdateButton1_Action()
{
    Timer1_Action();
}

void Window11::Event_Open()
{
    dock();
}

void Window11::Event_Moved()
{
    dock();
}

void Window11::Event_EnableMenuItems()
{
    applyAuxiliaryWindowMenuRule();
}

void Window11::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    Event_Moved();
}

namespace {

using Span = std::pair<int, int>;  // first and last row of the screen

// The spans of the free area's height that none of the taken ones covers.
std::vector<Span> freeSpans(std::vector<Span> taken, const QRect &area)
{
    std::sort(taken.begin(), taken.end());
    std::vector<Span> free;
    int from = area.top();
    for (const auto &[first, last] : taken) {
        if (first > from)
            free.emplace_back(from, std::min(first - 1, area.bottom()));
        from = std::max(from, last + 1);
    }
    if (from <= area.bottom())
        free.emplace_back(from, area.bottom());
    return free;
}

// The rows taken by the outer frames of the shown palettes, but self, that
// reach into the columns from left to right.
std::vector<Span> shownPalettes(const QWidget *self, int left, int right)
{
    std::vector<Span> taken;
    for (const QWidget *w : QApplication::topLevelWidgets()) {
        if (w == self || !w->isVisible() || w->windowType() != Qt::Tool)
            continue;
        const QRect frame = w->frameGeometry();
        if (frame.right() >= left && frame.left() <= right)
            taken.emplace_back(frame.top(), frame.bottom());
    }
    return taken;
}

}

void Window11::dock()
{
    const QWidget *main = registry::mainWindow();
    if (!main)
        return;
    // Beside the main window, below the IP detail palette's outer frame: its
    // docked top plus its height with the title bar, which a window manager
    // adds to the designed 215. Until that palette has a frame, this
    // palette's own title bar stands in for it (taken as none, this one
    // would be made shorter than it need be, and a palette never grows
    // back).
    const int mainTop = main->frameGeometry().y();
    const int ownTitleBar = paletteFrameExtra(this);
    int detailTop = mainTop + Window6::kDockOffset + ownTitleBar;
    int detailFrame = 215 + ownTitleBar;
    if (const Window6 *detail = Window6::existing()) {
        detailFrame = std::max(detailFrame, detail->frameGeometry().height());
        // Moved up to stay on the screen, it is no longer at its docked top.
        if (detail->isVisible())
            detailTop = std::min(detailTop, detail->frameGeometry().y());
    }
    int top = detailTop + detailFrame;
    // Near the screen's bottom the palette is made shorter, not below its
    // least height; with no room for that it goes above the palettes docked
    // from the main window's top, as short as it takes.
    const QRect area = Screen::availableFor(main->frameGeometry());
    const int roomBelow = area.y() + area.height() - top - ownTitleBar;
    if (roomBelow >= height()) {
        dockBesideMainWindow(this, top - mainTop);
        return;
    }
    if (roomBelow >= minimumHeight()) {
        resize(width(), roomBelow);
        dockBesideMainWindow(this, top - mainTop);
        return;
    }
    const int columnTop = std::min(mainTop, detailTop);
    const int roomAbove = columnTop - area.y() - ownTitleBar;
    if (roomAbove >= minimumHeight()) {
        const int shown = std::min(height(), roomAbove);
        resize(width(), shown);
        dockBesideMainWindow(this, columnTop - shown - ownTitleBar - mainTop);
        return;
    }
    // A main window low on a small screen leaves no such room: then the
    // largest space that the palettes shown there and the IP detail
    // palette's place leave free, next to the palette that bounds it.
    const QPoint docked = dockedPosition(this, top - mainTop);
    const int frameWidth = frameGeometry().width();
    std::vector<Span> taken = shownPalettes(this, docked.x(), docked.x() + frameWidth - 1);
    taken.emplace_back(detailTop, detailTop + detailFrame - 1);
    Span best{0, -1};
    for (const Span &span : freeSpans(std::move(taken), area))
        if (span.second - span.first > best.second - best.first)
            best = span;
    const int room = best.second - best.first + 1 - ownTitleBar;
    if (room >= minimumHeight()) {
        const int shown = std::min(height(), room);
        resize(width(), shown);
        const bool paletteBelow = best.second < area.bottom();
        const int spanTop = paletteBelow ? best.second + 1 - shown - ownTitleBar : best.first;
        dockBesideMainWindow(this, spanTop - mainTop);
        return;
    }
    // No room in the column: beside it, over the main window, as tall as
    // the screen allows. Only a screen narrower than two palettes leaves it
    // over one.
    resize(width(), std::max(minimumHeight(), std::min(height(), area.height() - ownTitleBar)));
    movePalette(this, onScreenPosition(this, QPoint(docked.x() - 6 - frameWidth, top)));
}

void Window11::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The frame is known only once the window is on screen.
    QTimer::singleShot(0, this, [this] { dock(); });
}

void Window11::setOutput(const QString &text)
{
    TextArea1->setPlainText(text);
}

bool Window11::isLookupAddress(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^([0-9A-Fa-f:.]+)(?:/([0-9]{1,3}))?$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return false;
    const QString address = m.captured(1);
    const bool hasPrefix = m.lastCapturedIndex() >= 2 && !m.captured(2).isEmpty();
    const int prefix = hasPrefix ? m.captured(2).toInt() : 0;

    static const QRegularExpression dottedQuad(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch v4 = dottedQuad.match(address);
    if (v4.hasMatch()) {
        for (int i = 1; i <= 4; ++i)
            if (v4.captured(i).toInt() > 255)
                return false;
        return prefix <= 32;
    }
    if (!address.contains(QLatin1Char(':')))
        return false;
    const QHostAddress parsed(address);
    return parsed.protocol() == QAbstractSocket::IPv6Protocol && prefix <= 128;
}

}
