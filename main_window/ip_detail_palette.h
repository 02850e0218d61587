#pragma once

#include "core/auxiliary_windows.h"
#include "platform/window_registry.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTimer;

namespace tarnwick {

// The IP detail palette: the selected row's address, date and notes; "Update"
// writes the notes and date back into the row it was filled from.
class Window6 : public QWidget, public WindowEvents, public ImplicitInstance<Window6>
{
    Q_OBJECT
public:
    Window6();

    QLabel *DateText1 = nullptr;
    QLineEdit *YearField1 = nullptr;
    QLineEdit *MonthField1 = nullptr;
    QLineEdit *DayField1 = nullptr;
    QLabel *StaticText1 = nullptr;
    QTextEdit *TextArea1 = nullptr;
    QPushButton *OkayButton1 = nullptr;
    QLineEdit *IndexField1 = nullptr;
    QTimer *Timer1 = nullptr;
    // For a row read from a <Limit> or <LimitExcept>: the methods its rule
    // refuses, so two rows of one address can be told apart.
    QLabel *RuleText1 = nullptr;

    // The address the palette was filled with; "Update" writes only into a
    // row that still holds it.
    QString shownAddress;

    // Shows the methods a row's rule refuses; empty hides the line.
    void showRule(const QString &methods);

    void OkayButton1_Action();
    bool DateText1_MouseDown();
    void Timer1_Action();
    void Event_Open() override;
    void Event_Resized();
    void Event_Moved();
    bool Event_KeyDown(int key);
    void Event_EnableMenuItems() override;

    // The upload palettes' height: this palette docks below their outer
    // frame, dockOffset() below the main window's top.
    static constexpr int kDockOffset = 64;
    int dockOffset() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int notesTop() const;
    void placeRule();
};

}
