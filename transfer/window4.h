#pragma once

#include "transfer/ftp_palette.h"

namespace tarnwick {

// The fetch palette: logs in, switches to ASCII, gets the site's .htaccess
// into the working copy and hands over to the main window's download poll.
class Window4 : public FtpPalette, public ImplicitInstance<Window4>
{
    Q_OBJECT

public:
    Window4();

    // The same send as GoButton3 (nothing pushes it).
    void GoButton4_Action();
    // Asks the client to quit; a close before the fetch finished cancels it.
    void Event_Close() override;
    // Closes the palette as a finished fetch does: no cancel.
    void finish();

protected:
    void noReplyTimeout() override;
    void resetConversation() override;

private:
    bool m_getSent = false;
    bool m_failed = false;
    bool m_finishing = false;
};

}
