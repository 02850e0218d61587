/*
 * Builds the main window's toolbar, whose items stay fixed once it is made. Its three clickable
 * items come from one helper, a stretching blank widget follows the first item, and a separator
 * stands between the last two. Every triggered item is re-emitted through the action signal so the
 * window can answer it by object name. items() returns the five stored pointers in the order they
 * appear on the bar.
 */
#include "main_window/main_toolbar.h"

#include "core/pictures.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

namespace tarnwick {

namespace {
QIcon iconOf(const QPixmap *picture)
{
    // A missing picture gives an empty icon, so the item shows its caption alone instead of
    // dereferencing null.
    return picture ? QIcon(*picture) : QIcon();
}
}

Toolbar1::Toolbar1(QWidget *parent) : QToolBar(parent)
{
    setObjectName("Toolbar1");
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The window would offer to hide the bar from a right-click, and with it
    // the only way to the search bar.
    toggleViewAction()->setVisible(false);

    auto pushItem = [this](const char *name, const char *caption, const char *helpTag, const QPixmap *icon) {
        QAction *item = addAction(iconOf(icon), caption);
        item->setObjectName(name);
        item->setToolTip(helpTag);
        item->setEnabled(true);
        return item;
    };

    ToolItemPreferences = pushItem("ToolItemPreferences", "Preferences", "Click to open Preferences", prefs());

    auto *space = new QWidget(this);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The blank widget takes all spare width, which pushes every item added after it to the bar's
    // right end.
    ToolItem1 = addWidget(space);
    ToolItem1->setObjectName("ToolItem1");
    ToolItem1->setText("Untitled");
    ToolItem1->setToolTip(QString());

    ToolItemAccess = pushItem("ToolItemAccess", "Access", "Click to access the selected connection bookmark",
                              ToolConnect());

    ToolItem2 = addSeparator();
    ToolItem2->setObjectName("ToolItem2");
    ToolItem2->setText("Untitled");
    ToolItem2->setToolTip(QString());

    ToolItemSearch = pushItem("ToolItemSearch", "Search", "Click to search for an IP address", ToolSearch());

    connect(this, &QToolBar::actionTriggered, this, [this](QAction *item) { emit action(item); });
}

QList<QAction *> Toolbar1::items() const
{
    return {ToolItemPreferences, ToolItem1, ToolItemAccess, ToolItem2, ToolItemSearch};
}

}
