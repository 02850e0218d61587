// Whois look-up, the update check, the About window and the maker link.
#include "core/app.h"
#include "core/settings_text.h"
#include "main_window/main_window.h"
#include "platform/http_socket.h"
#include "platform/prompter.h"
#include "platform/shell.h"
#include "preferences/about_window.h"
#include "preferences/app_version.h"
#include "transfer/whois_palette.h"

#include <QLabel>
#include <QRegularExpression>

namespace tarnwick {

namespace {
const QString kEndOfLine = QStringLiteral("\n");

QString appTitle()
{
    return app() ? app()->AppTitle : QStringLiteral("Tarnwick");
}

// A version text as a number: its points removed, then as much of a number
// as it begins with ("1.2.3" is 123, "12ab3" is 12, "abcde" is 0).
double versionNumber(const QString &text)
{
    return val(QString(text).remove(QLatin1Char('.')));
}
}

void Window1::UpdateCheck_Error(int)
{
    prompter().msgBox("An error occurred" + kEndOfLine + kEndOfLine + "Failed to check for new updates.");
}

void Window1::UpdateCheck_PageReceived(const QString &, int, const QString &content)
{
    // The reply is judged by its body alone, whatever the status.
    const QString running = AppVersion::longVersion();
    if (running.length() != 5) {
        prompter().msgBox("An error has occurred." + kEndOfLine + kEndOfLine + "Failed to check for new updates...");
        return;
    }
    if (content.length() != 5) {
        UpdateCheck_Error(0);
        return;
    }
    if (versionNumber(running) < versionNumber(content))
        prompter().msgBox(appTitle() + " Version " + content + " is available.");
    else
        prompter().msgBox("There is no update available.  You are currently running the latest version of " +
                          appTitle());
}

bool Window1::StaticText1_MouseDown()
{
    return makerlink::click();
}

void Window1::StaticText1_MouseExit()
{
    makerlink::exit(StaticText1);
}

void Window1::StaticText1_MouseEnter()
{
    makerlink::enter(StaticText1);
}

bool Window1::_HelpAbout_Action()
{
    // An open About window only comes to the front, where it is.
    AboutWindow *about = AboutWindow::instance();
    about->show();
    about->raise();
    about->activateWindow();
    return false;
}

bool Window1::_HelpCheckUpdate_Action()
{
    // The server's address is a setting; without one the check fails and
    // says so.
    UpdateCheck->get(qEnvironmentVariable("TARNWICK_UPDATE_URL"));
    return false;
}

bool Window1::_HelpPrefs_Action()
{
    PrefButton1_Action();
    return false;
}

bool Window1::_List1Who_Action()
{
    const int row = Listbox1->listIndex();
    const QString address = row < 0 ? QString() : Listbox1->cell(row, 0).trimmed();
    // The address may come from a downloaded file: anything that is not an
    // address is ignored like a blank one, and whois runs without a shell.
    if (address.isEmpty() || !Window11::isLookupAddress(address)) {
        // An earlier address's output left in place would pass for this one's.
        if (Window11 *palette = Window11::existing())
            palette->setOutput(QString());
        return false;
    }

    const SyncResult result = runSync(QStringLiteral("whois"), {QStringLiteral("--"), address},
                                      Window11::LookupTimeoutMs, Window11::kOutputLimit);
    QString output = result.output;
    if (!result.started)
        output = QStringLiteral("whois could not be started.");
    else if (result.cut)
        output += kEndOfLine + kEndOfLine +
                  QStringLiteral("whois printed more than %1 MB: only the first %1 MB is shown, and whois was stopped.")
                      .arg(Window11::kOutputLimit / (1024 * 1024));
    else if (result.timedOut)
        output += kEndOfLine + kEndOfLine +
                  QStringLiteral("whois did not finish within %1 seconds and was stopped.")
                      .arg(Window11::LookupTimeoutMs / 1000.0);

    Window11 *palette = Window11::instance();
    palette->setOutput(QString());
    palette->setOutput(output);
    palette->raise();
    return false;
}

}
