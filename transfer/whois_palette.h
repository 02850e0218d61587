#pragma once

#include "platform/window_registry.h"

#include <QWidget>

class QSlider;
class QTextEdit;
class QTimer;

namespace tarnwick {

// The whois palette: a translucent floating window under the IP detail
// palette's place, showing the output of one look-up.
class Window11 : public QWidget, public WindowEvents, public ImplicitInstance<Window11>
{
    Q_OBJECT
public:
    Window11();

    QTextEdit *TextArea1 = nullptr;  // the whois output
    QSlider *Slider1 = nullptr;  // hidden; its value sets the opacity
    QTimer *Timer1 = nullptr;  // holds the opacity at 95 %

    void Slider1_ValueChanged();
    void Timer1_Action();
    void UpdateButton1_Action();

    void Event_Open() override;
    void Event_Moved();
    void Event_EnableMenuItems() override;

    // Replaces the shown text; the output is plain text, never markup.
    void setOutput(const QString &text);

    // Whether a text is something whois may be asked about: an IPv4 or IPv6
    // address, optionally with a CIDR prefix. Nothing else reaches whois.
    static bool isLookupAddress(const QString &text);

    // How long a look-up may take before whois is stopped.
    static int LookupTimeoutMs;
    // What the palette shows of whois's output at most, in bytes: real
    // answers are a few kilobytes, and a window given hundreds of
    // megabytes freezes. whois is stopped once it passes this.
    static constexpr qint64 kOutputLimit = 2 * 1024 * 1024;

protected:
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void dock();
};

}
