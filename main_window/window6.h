#pragma once

#include "platform/window_registry.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QTextEdit;

namespace tarnwick {

// The IP detail palette: shows the profile selected in the IP list.
class Window6 : public QWidget, public WindowEvents, public ImplicitInstance<Window6>
{
    Q_OBJECT
public:
    Window6();

    QLabel *StaticText1 = nullptr;  // "IP address: " and the address
    QTextEdit *TextArea1 = nullptr;  // notes
    QLineEdit *IndexField1 = nullptr;  // row of the IP list shown, hidden
    QLineEdit *YearField1 = nullptr;
    QLineEdit *MonthField1 = nullptr;
    QLineEdit *DayField1 = nullptr;
    QLabel *DateText1 = nullptr;  // the formatted profile date or "N/A"

    QString shownAddress;  // the address of the row last shown
};

}
