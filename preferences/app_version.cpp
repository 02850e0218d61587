/*
 * Returns a fixed version while one is set, otherwise the build's TARNWICK_VERSION; clearFixed
 * returns to the build's text.
 */
#include "preferences/app_version.h"

namespace tarnwick {

std::optional<QString> AppVersion::s_fixed;

QString AppVersion::longVersion()
{
    if (s_fixed)
        return *s_fixed;
    return QStringLiteral(TARNWICK_VERSION);
}

void AppVersion::setFixed(const QString &version)
{
    s_fixed = version;
}

void AppVersion::clearFixed()
{
    s_fixed.reset();
}

}
