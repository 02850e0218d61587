#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwick::quit_signals {

namespace {
int pipeEnds[2] = {-1, -1};

std::function<void()> &handler()
{
    static std::function<void()> h;
    return h;
}

// Only async-signal-safe calls here: the Qt side does the work.
void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void drain()
{
    char bytes[64];
    while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
}
}

void watch(std::function<void()> onSignalCall)
{
    handler() = std::move(onSignalCall);
    // Not inherited by the shells the palettes start; a full pipe drops a
    // byte, never blocks the handler.
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // One per application object (tests make several in turn).
    static QPointer<QSocketNotifier> notifier;
    if (notifier)
        return;
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier.data(), [] {
        drain();
        // A handler that runs an event loop of its own (a shell waiting for
        // its client) must not be entered again by the next signal.
        static bool running = false;
        if (running || !handler())
            return;
        running = true;
        handler()();
        running = false;
    });
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

}
