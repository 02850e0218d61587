/*
 * Builds HTML error pages as seven-row lists, fitting a title and message into one shared shell,
 * and a blank access file of matching length.
 */
#include "transfer/error_pages.h"

namespace tarnwick::error_pages {

namespace {
QStringList page(const QString &title, const QString &message)
{
    return {"<html><head><title>" + title + "</title></head>", "<body bgcolor=white>", "<h1>" + title + "</h1>",
            QString(), message, QString(), "</body></html>"};
}
}

QStringList page403()
{
    const QChar quote(34);
    return page("403 Permission Denied", QStringLiteral("You do not have permission for this request <!--#echo var=")
                                             + quote + "REQUEST_URI" + quote + " -->");
}

QStringList page400()
{
    return page("400 Bad Request", "Invalid request.");
}

QStringList page401()
{
    return page("401 Authorization Required", "Invalid login credentials!");
}

QStringList blankAccessFile()
{
    // Sized from page403, so changing the shell's row count also changes this file's length.
    return QStringList(page403().size(), QString());
}

}
