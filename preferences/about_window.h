#pragma once

#include "platform/window_registry.h"

#include <QWidget>
#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;

namespace tarnwick {

// The About window: picture, title and version lines, the maker and the
// maker link. Not modal; "Close" ends the instance.
class AboutWindow : public QWidget, public WindowEvents, public ImplicitInstance<AboutWindow>
{
    Q_OBJECT
public:
    AboutWindow();

    QGroupBox *GroupBox1 = nullptr;
    QLabel *Canvas1 = nullptr;  // the program's picture
    QLabel *StaticText0 = nullptr;  // title and version lines
    QLabel *StaticText1 = nullptr;  // the maker's role
    QLabel *StaticText2 = nullptr;  // the maker's name
    QLabel *StaticText3 = nullptr;  // the maker link
    QPushButton *CloseAbout = nullptr;

    bool StaticText3_MouseDown();
    void StaticText3_Open();
    void StaticText3_MouseEnter();
    void StaticText3_MouseExit();
    void CloseAbout_Action();
    void Event_Open() override;

    // The maker's web site: the text of both maker links and what they open.
    static QString makerAddress();
};

namespace makerlink {
// The link's look: underline and text colour.
void setLook(QLabel *label, bool underline, const QColor &colour);
// Pointer over the link: underlined, blue, pointing hand.
void enter(QLabel *label);
// Pointer gone: plain, black, standard arrow.
void exit(QLabel *label);
// A click: the maker's site in the browser; true, the click is handled.
bool click();
// Routes the label's pointer entering, leaving and left-button press to
// the handlers; a press the handler accepts goes no further.
void installHandlers(QLabel *label, std::function<bool()> mouseDown, std::function<void()> mouseEnter,
                     std::function<void()> mouseExit);
}

}
