#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// The application's long version text, as the build gives it. The update
// check compares it with the server's reply; tests fix other values.
class AppVersion
{
public:
    static QString longVersion();
    static void setFixed(const QString &version);
    static void clearFixed();

private:
    static std::optional<QString> s_fixed;
};

}
