#pragma once

#include <QRect>
#include <optional>

namespace tarnwick {

// The available area of the main screen; tests fix it.
class Screen
{
public:
    static QRect available();
    static void setFixed(const QRect &area);
    static void clearFixed();

private:
    static std::optional<QRect> s_fixed;
};

}
