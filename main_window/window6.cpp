/*
 * Builds the IP detail palette as a tool window that is deleted when closed. A grid puts the
 * address label, the notes and the date text across three columns, with the year, month and day
 * fields in one row below.
 */
#include "main_window/window6.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

namespace tarnwick {

Window6::Window6() : QWidget(nullptr, Qt::Tool)
{
    setObjectName("Window6");
    // Closing destroys the palette, so Listbox1_Change asks Window6::instance() each time rather
    // than keeping a pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(260, 240);
    auto *grid = new QGridLayout(this);
    StaticText1 = new QLabel(this);
    StaticText1->setObjectName("StaticText1");
    TextArea1 = new QTextEdit(this);
    TextArea1->setObjectName("TextArea1");
    IndexField1 = new QLineEdit(this);
    IndexField1->setObjectName("IndexField1");
    // IndexField1 is never added to the grid; it only holds the row number.
    IndexField1->hide();
    YearField1 = new QLineEdit(this);
    YearField1->setObjectName("YearField1");
    MonthField1 = new QLineEdit(this);
    MonthField1->setObjectName("MonthField1");
    DayField1 = new QLineEdit(this);
    DayField1->setObjectName("DayField1");
    DateText1 = new QLabel(this);
    DateText1->setObjectName("DateText1");
    grid->addWidget(StaticText1, 0, 0, 1, 3);
    grid->addWidget(TextArea1, 1, 0, 1, 3);
    grid->addWidget(DateText1, 2, 0, 1, 3);
    grid->addWidget(YearField1, 3, 0);
    grid->addWidget(MonthField1, 3, 1);
    grid->addWidget(DayField1, 3, 2);
}

}
