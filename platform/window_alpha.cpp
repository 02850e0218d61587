/*
 * Sets opacity on the top-level window that holds the widget; null is ignored.
 */
#include "platform/window_alpha.h"

#include <QWidget>

namespace tarnwick {

void setWindowAlpha(QWidget *window, float alpha)
{
    if (window)
        window->window()->setWindowOpacity(double(alpha));
}

}
