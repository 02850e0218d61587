#pragma once

#include "platform/window_registry.h"

#include <QWidget>
#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tarnwick {

class Database;

// The small modal form in which one connection bookmark is typed. The
// new-bookmark and edit-bookmark dialogs are built on it and differ only in
// their confirm button and in what it writes.
class BookmarkForm : public QWidget, public WindowEvents
{
    Q_OBJECT
public:
    explicit BookmarkForm(const QString &okayCaption);

    QLabel *StaticText1 = nullptr;
    QLineEdit *TextField1 = nullptr;  // name
    QGroupBox *GroupBox1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLineEdit *TextField2 = nullptr;  // server
    QLabel *StaticText3 = nullptr;
    QLineEdit *TextField3 = nullptr;  // user name
    QLabel *StaticText4 = nullptr;
    QLineEdit *TextField4 = nullptr;  // password, masked
    QLabel *StaticText5 = nullptr;
    QLineEdit *TextField5 = nullptr;  // initial path
    QLabel *StaticText6 = nullptr;
    QLineEdit *TextField6 = nullptr;  // port
    std::array<QRadioButton *, 2> RadioButton1{};  // "Passive", "Active"
    QLineEdit *TextField7 = nullptr;  // connection mode, hidden
    QPushButton *CloseButton1 = nullptr;
    QPushButton *OkayButton1 = nullptr;

    void RadioButton1_Action(int index);
    virtual void OkayButton1_Action() = 0;
    void CloseButton1_Action();
    // Return saves and Escape closes; the key is never reported as handled.
    bool Event_KeyDown(const QString &key);
    void Event_EnableMenuItems() override;

    // Turns one mode button on and records the mode, also when it was on.
    void setMode(int index);

    // A typed path as stored: trimmed, ending in "/"; empty (or blanks
    // alone) stays empty.
    static QString pathRule(const QString &typed);
    // Says which fields lost blanks at their ends when stored (the
    // password keeps them); empty where none did.
    QString trimmedNote() const;

    // After a successful write: reload the chooser, back to its first row,
    // and close the dialog.
    void reloadChooserAndClose();
    // The database to save into; null after "Please name a bookmark." when
    // the name is empty, after the field's problem when the server, port,
    // user name or password cannot be used (ftp::fieldProblem()), or when
    // no database is open.
    Database *databaseForSave();

protected:
    // Top level with the main window, centred over it horizontally.
    void placeOverMainWindow();
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_content = nullptr;
};

}
