#include "platform/screen.h"

#include <QGuiApplication>
#include <QScreen>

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

void Screen::setFixed(const QRect &area)
{
    s_fixed = area;
}

void Screen::clearFixed()
{
    s_fixed.reset();
}

}
