// The Preferences dialog's own buttons and menu rule.
#include "core/app.h"
#include "core/auxiliary_windows.h"
#include "core/preferences_window.h"
#include "core/settings_text.h"
#include "main_window/main_window.h"
#include "platform/prompter.h"
#include "platform/screen.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <cmath>

namespace tarnwick {

namespace {
// A folder named by an absolute path that exists now; empty otherwise.
QString existingFolder(const QString &path)
{
    // Relative paths are refused, so the answer does not depend on the working folder; a file, a
    // missing path or an empty text all give empty.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QString();
    const QFileInfo info(path);
    return info.isDir() ? info.absoluteFilePath() : QString();
}

}

void WindowP::OpenButton_Action()
{
    // Without an app, or when dFdr names no existing folder, nothing is shown.
    const QString folder = existingFolder(app() ? app()->dFdr : QString());
    if (!folder.isEmpty())
        prompter().revealFolder(folder);
}

void WindowP::PushButton1_Action()
{
    Window1 *main = Window1::existing();
    if (!main)
        return;
    // Centres the main window on the available area: an area at 0,0 of 1920 by 1080 with an 800 by
    // 600 window gives 560, 240.
    const QRect area = Screen::available();
    int x = toInt32(double(area.left()) + double(area.width() - main->width()) / 2.0);
    int y = toInt32(double(area.top()) + double(area.height() - main->height()) / 2.0);
    // A main window lying left of or above the area gets 480, 360 instead of the centre.
    if (main->x() < area.left() || main->y() < area.top()) {
        x = 480;
        y = 360;
    }
    // Only the fields change; the main window itself is not moved here.
    ExField1->setText(QString::number(x));
    ExField2->setText(QString::number(y));
}

void WindowP::OpenButton1_Action()
{
    // Only a folder is shown: a file would be opened by its application.
    const QString folder = existingFolder(DefaultField1->text());
    if (!folder.isEmpty())
        prompter().revealFolder(folder);
}

void WindowP::SetButton1_Action()
{
    // The field's folder, when it still exists, is the start handed to the picker.
    const QString start = existingStartFolder(existingFolder(DefaultField1->text()));
    const QString chosen = prompter().selectFolder(QStringLiteral("Seleting a default export folder..."),
                                                   QStringLiteral("The export destination will automatically point to this folder"),
                                                   QStringLiteral("Select"), start);
    // A cancelled picker gives empty text, which clears MyFolder and leaves the field and its tip
    // as they were.
    MyFolder = chosen.isEmpty() ? QString() : QDir(chosen).absolutePath();
    if (MyFolder.isEmpty())
        return;
    DefaultField1->setText(MyFolder);
    DefaultField1->setToolTip(MyFolder);
}

void WindowP::Event_EnableMenuItems()
{
    applyAuxiliaryWindowMenuRule();
}

}
