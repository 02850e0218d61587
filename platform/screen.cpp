#include "platform/screen.h"

#include "platform/window_registry.h"

#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace tarnwick {

std::optional<QRect> Screen::s_fixed;

QRect Screen::available()
{
    if (s_fixed)
        return *s_fixed;
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

QRect Screen::availableFor(const QRect &frame)
{
    if (s_fixed)
        return *s_fixed;
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect common = s->geometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    return best ? best->availableGeometry() : available();
}

void Screen::setFixed(const QRect &area)
{
    s_fixed = area;
}

void Screen::clearFixed()
{
    s_fixed.reset();
}

QRect fitInside(const QRect &frame, const QRect &area)
{
    QRect fitted = frame;
    if (fitted.right() > area.right())
        fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom())
        fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left())
        fitted.moveLeft(area.left());
    if (fitted.top() < area.top())
        fitted.moveTop(area.top());
    return fitted;
}

namespace {

// The borders counted when the window was last placed.
const char kPlacedMargins[] = "_tarnwick_placedMargins";

// Menus, pop-ups and help tags place themselves at what they belong to.
bool placesItself(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop;
}

bool framed(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return !(window->windowFlags() & Qt::FramelessWindowHint) && type != Qt::SplashScreen && !placesItself(window);
}

// The borders the window manager gave the window; null until it has framed it.
QMargins ownFrameMargins(const QWidget *window)
{
    if (const QWindow *handle = window->windowHandle(); handle && handle->handle() && framed(window))
        return handle->frameMargins();
    return {};
}

QMargins frameMargins(const QWidget *window)
{
    if (!framed(window))
        return {};
    if (const QMargins own = ownFrameMargins(window); !own.isNull())
        return own;
    // Not framed yet: the window manager gives it borders like the main
    // window's, near enough for the first placement; the frame's own
    // margins correct it once it is shown.
    const QWidget *main = registry::mainWindow();
    if (main && main != window && main->isVisible()) {
        const QRect outer = main->frameGeometry();
        const QRect inner = main->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    }
    return {};
}

bool placedByWindowManager(const QWidget *window)
{
    return window->isMaximized() || window->isFullScreen() || window->isMinimized();
}

QRect outerFrame(const QWidget *window, QPoint framePos, QSize size)
{
    return QRect(framePos, size.grownBy(frameMargins(window)));
}

// A window that was never given a size takes its layout's when first shown.
QSize sizeWhenShown(const QWidget *window)
{
    if (window->isVisible() || window->testAttribute(Qt::WA_Resized))
        return window->size();
    const QSize hint = window->sizeHint();
    return hint.isValid() ? hint.expandedTo(window->minimumSize()).boundedTo(window->maximumSize()) : window->size();
}

void fit(QWidget *window)
{
    if (!placedByWindowManager(window))
        placeOnScreen(window, window->pos());
}

class ScreenKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Resize && type != QEvent::Move) || !watched->isWidgetType())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (!window->isWindow() || placesItself(window) || placedByWindowManager(window))
            return false;
        if (type != QEvent::Show && window->isVisible() && frameChanged(window))
            return false;
        if (type == QEvent::Show) {
            fit(window);
            // Some window managers frame a window only once it is on screen.
            QTimer::singleShot(0, window, [window] { fit(window); });
        } else if (type == QEvent::Resize && window->isVisible()) {
            // A window that grows (a palette showing a longer message) stays
            // on screen; one the user put partly off it is left there.
            const QSize before = static_cast<QResizeEvent *>(event)->oldSize();
            if (!before.isValid())
                return false;
            const QRect frame = outerFrame(window, window->pos(), before);
            if (Screen::availableFor(frame).contains(frame))
                fit(window);
        }
        return false;
    }

private:
    // A window manager frames a window some time after it is shown, and its
    // title bar and borders were not counted when the window was placed: a
    // window placed inside the screen is placed again with its real frame.
    // One the user moved partly off the screen is left there.
    static bool frameChanged(QWidget *window)
    {
        const QMargins now = ownFrameMargins(window);
        const QVariant placed = window->property(kPlacedMargins);
        if (now.isNull() || !placed.isValid() || placed.value<QMargins>() == now)
            return false;
        const QRect planned(window->pos(), window->size().grownBy(placed.value<QMargins>()));
        window->setProperty(kPlacedMargins, QVariant::fromValue(now));
        if (Screen::availableFor(planned).contains(planned))
            fit(window);
        return true;
    }
};

}

QPoint onScreenPosition(const QWidget *window, QPoint framePos)
{
    const QRect frame = outerFrame(window, framePos, sizeWhenShown(window));
    return fitInside(frame, Screen::availableFor(frame)).topLeft();
}

void placeOnScreen(QWidget *window, QPoint framePos)
{
    const QPoint target = onScreenPosition(window, framePos);
    window->setProperty(kPlacedMargins, QVariant::fromValue(frameMargins(window)));
    if (window->pos() != target)
        window->move(target);
}

void keepWindowsOnScreen()
{
    static QPointer<ScreenKeeper> keeper;
    if (!keeper && qApp)
        qApp->installEventFilter(keeper = new ScreenKeeper(qApp));
}

}
