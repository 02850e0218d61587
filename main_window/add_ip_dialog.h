#pragma once

#include "platform/database.h"
#include "platform/list_buffer.h"
#include "platform/window_registry.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTimer;

namespace tarnwick {

// The add-IP dialog: four octet fields and notes; "Add" appends the typed
// address to the IP list dated today. Modal to the application, but shown
// without a nested event loop; what follows the dialog runs when it closes.
class Window5 : public QDialog, public WindowEvents, public ImplicitInstance<Window5>
{
    Q_OBJECT
public:
    Window5();

    QLabel *StaticText1 = nullptr;
    QLineEdit *TextField1 = nullptr;
    QLabel *DotText1 = nullptr;
    QLineEdit *TextField2 = nullptr;
    QLabel *DotText11 = nullptr;
    QLineEdit *TextField3 = nullptr;
    QLabel *DotText111 = nullptr;
    QLineEdit *TextField4 = nullptr;
    QLabel *StaticText0 = nullptr;  // the validity mark
    QLabel *Canvas1 = nullptr;  // the warning icon
    QLabel *StaticText2 = nullptr;
    QTextEdit *TextArea1 = nullptr;
    QPushButton *CloseButton1 = nullptr;
    QPushButton *OkayButton1 = nullptr;
    ListBuffer Listbox1;  // scratch list of the notes lookup
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;

    // Which picture the warning icon shows: "Warning" or "Nope".
    QString canvasPicture() const { return m_canvasPicture; }

    void CloseButton1_Action();
    void OkayButton1_Action();
    void Timer1_Action();
    void Timer2_Action();
    void Event_Open() override;
    bool Event_KeyDown(int key);
    void Event_EnableMenuItems() override;
    static void PopulateListBox(ListBuffer &list, const RecordSet &records);

    // The trimmed octet fields joined by ".".
    QString typedAddress() const;
    // Whether the four fields make an address Add accepts: the typed lengths,
    // one to three digits in each trimmed field (and a prefix after "/" in the
    // last), and an address Apache reads. The validity mark shows the same.
    bool fieldsValid() const;

signals:
    // The dialog has closed after appending this row with this address.
    void addedAndClosed(int row, const QString &address);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setCanvasPicture(const QString &name);
    void setCanvasTip(const QString &tip);

    QString m_canvasPicture;
    int m_addedRow = -1;
    QString m_addedAddress;

    // The last stored-profile lookup, so an unchanged address is not looked up
    // again four times a second.
    bool m_lookupCached = false;
    QString m_lookupAddress;
    bool m_lookupStored = false;
    QString m_lookupNotes;
    bool m_lookupNotesRead = false;
};

}
