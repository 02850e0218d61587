/*
 * Keeps the callbacks that windows doing uncuttable work install, in file-local pointers, and
 * forwards each call to them. Before install, or with a null pointer, confirmStopAll answers true,
 * finishing answers false, and both stops do nothing.
 */
#include "platform/stop_guard.h"

namespace tarnwick::stop_guard {
namespace {
Confirm installedConfirm = nullptr;
Stop installedStop = nullptr;
Busy installedFinishing = nullptr;
Finish installedAtExit = nullptr;
}

void install(Confirm confirm, Stop stop, Busy finishing)
{
    installedConfirm = confirm;
    installedStop = stop;
    installedFinishing = finishing;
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

bool finishing()
{
    return installedFinishing && installedFinishing();
}

void installAtExit(Finish finish)
{
    installedAtExit = finish;
}

void finishAtExit()
{
    if (installedAtExit)
        installedAtExit();
}

}
