#include "platform/stop_guard.h"

namespace tarnwick::stop_guard {
namespace {
Confirm installedConfirm = nullptr;
Stop installedStop = nullptr;
}

void install(Confirm confirm, Stop stop)
{
    installedConfirm = confirm;
    installedStop = stop;
}

bool confirmStopAll()
{
    return installedConfirm ? installedConfirm() : true;
}

void stopAll()
{
    if (installedStop)
        installedStop();
}

}
