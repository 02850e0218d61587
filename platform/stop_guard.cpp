#include "platform/stop_guard.h"

namespace tarnwick::stop_guard {
namespace {
Confirm installed = nullptr;
}

void install(Confirm confirm)
{
    installed = confirm;
}

bool confirmStopAll()
{
    return installed ? installed() : true;
}

}
