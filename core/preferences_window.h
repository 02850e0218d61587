#pragma once

#include "platform/window_registry.h"

#include <QWidget>
#include <array>
#include <cstddef>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QAbstractButton;

namespace tarnwick {

// The Preferences window, created hidden and never closed: its controls are
// the settings model that every other window reads by name.
class WindowP : public QWidget, public WindowEvents, public ImplicitInstance<WindowP>
{
    Q_OBJECT
public:
    WindowP();

    bool designedHidden() const override { return true; }
    void Event_Open() override;
    void Event_EnableMenuItems() override;

    // Applying a value to a check box or a radio array, from code.
    //
    // A mirror handler must run on every applied value, also one the control
    // already shows, so its mirror holds the stored text afterwards. Qt only
    // signals real changes; these helpers set the value and make sure the
    // handler runs exactly once either way. Code outside this window that
    // sets a check box or radio member (the default bookmark loaders, the
    // settings file reader) goes through them, never through setChecked().
    // User clicks reach the same handlers: check boxes through their
    // toggles, radio arrays through every click, also on the member that is
    // already on.
    //
    //   w->applyCheckBox(w->CheckBox3, true);   // FTPField7 becomes "1"
    //   w->applyRadio(w->RadioButton2, 1);      // FTPField6 becomes "1"
    void applyCheckBox(QCheckBox *box, bool on);
    // Turns one radio member on (its array-mates go off) and runs the array's
    // handler once.
    void applyRadio(QRadioButton *member);
    // Member `index` of an array; an index outside the array turns on no
    // member and runs nothing, so the group and its mirror stay as they were.
    template <std::size_t N>
    void applyRadio(const std::array<QRadioButton *, N> &array, int index)
    {
        if (index >= 0 && std::size_t(index) < N)
            applyRadio(array[std::size_t(index)]);
    }

    // Control handlers.
    void OpenButton_Action();
    void PushButton1_Action();
    void CheckBox1_Action();
    void OpenButton1_Action();
    void SetButton1_Action();
    void RadioButton1_Action(int index);
    void CheckBox2_Action();
    void RadioButton2_Action(int index);
    void CheckBox3_Action();
    void RadioButton3_Action(int index);
    void CloseButton1_Action();
    // The hidden command button "Record": writes the FTP tab into the default
    // bookmark row. Pushed only by "Close"; pushing is calling it.
    void FTPButton1_Action();

    // The settings file writer.
    void RecordSettings();

    QTabWidget *TabPanel1 = nullptr;

    // "Settings"
    QGroupBox *GroupBox3 = nullptr;
    QLabel *StaticText3 = nullptr;
    QLineEdit *ExField1 = nullptr;
    QLabel *StaticText4 = nullptr;
    QLineEdit *ExField2 = nullptr;
    QPushButton *PushButton1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QLineEdit *EditFieldA = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QLineEdit *EditFieldB = nullptr;
    QGroupBox *GroupBox4 = nullptr;
    QLabel *StaticText7 = nullptr;
    QLineEdit *DefaultField1 = nullptr;
    QPushButton *SetButton1 = nullptr;
    QPushButton *OpenButton1 = nullptr;
    QGroupBox *GroupBox6 = nullptr;
    std::array<QRadioButton *, 3> RadioButton3{};
    QLineEdit *EditFieldC = nullptr;
    QLabel *StaticText2 = nullptr;

    // "FTP"
    QGroupBox *GroupBox1 = nullptr;
    QLabel *FTPText1 = nullptr;
    QLineEdit *FTPField1 = nullptr;
    QLabel *FTPText2 = nullptr;
    QLineEdit *FTPField2 = nullptr;
    QLabel *FTPText3 = nullptr;
    QLineEdit *FTPField3 = nullptr;
    QLabel *FTPText4 = nullptr;
    QLineEdit *FTPField4 = nullptr;
    QLabel *FTPText5 = nullptr;
    QLineEdit *FTPField5 = nullptr;
    std::array<QRadioButton *, 2> RadioButton2{};
    QLineEdit *FTPField6 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QLineEdit *FTPField7 = nullptr;

    // "Formats"
    QGroupBox *GroupBox5 = nullptr;
    std::array<QRadioButton *, 6> RadioButton1{};
    QLineEdit *FormatField1 = nullptr;
    QLabel *StaticTextD1 = nullptr;
    QLineEdit *FormatField2 = nullptr;

    // "System files"
    QLabel *SystemText1 = nullptr;
    QLineEdit *AddressField = nullptr;
    QPushButton *OpenButton = nullptr;

    QPushButton *CloseButton1 = nullptr;
    QLabel *StaticText6 = nullptr;  // hidden; unused
    QLineEdit *EditField2 = nullptr;  // hidden; unused
    QLabel *StaticText8 = nullptr;  // hidden: the default row's column names

    QString MyFolder;  // last folder chosen with "Set"; empty when none

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Runs the mirror handler bound to a check box or radio member.
    void runHandlerOf(QAbstractButton *control);
};

}
