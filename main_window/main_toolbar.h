#pragma once

#include <QToolBar>

class QAction;

namespace tarnwick {

// The main window's toolbar: "Preferences" alone at the left, "Access" and
// "Search" at the right, parted by a separator. Items never change after
// construction.
class Toolbar1 : public QToolBar
{
    Q_OBJECT
public:
    explicit Toolbar1(QWidget *parent = nullptr);

    QAction *ToolItemPreferences = nullptr;
    QAction *ToolItem1 = nullptr;  // flexible space
    QAction *ToolItemAccess = nullptr;
    QAction *ToolItem2 = nullptr;  // separator
    QAction *ToolItemSearch = nullptr;

    // The items in order, for callers that walk them.
    QList<QAction *> items() const;

signals:
    // A click on an item; the window answers it by the item's name.
    void action(QAction *item);
};

}
