/*
 * Passes readiness, status and keep-alive messages to systemd through send(), which does nothing
 * unless the constructor found NOTIFY_SOCKET and systemd support was built in.
 */
#include "app/service_notifier.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#ifdef KIVO_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace kivo {

ServiceNotifier::ServiceNotifier(QObject* parent) : QObject(parent)
{
#ifdef KIVO_HAVE_SYSTEMD
    on_ = std::getenv("NOTIFY_SOCKET") != nullptr;
    std::uint64_t usec = 0;
    // Twice in the manager's time: one late tick is no hang.
    if (on_ && sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // Microseconds to half as many milliseconds: 30000000 gives 15000. At least 1, as a zero
        // interval would fire on every pass of the event loop.
        watchdog_.setInterval(static_cast<int>(std::max<std::uint64_t>(usec / 2000, 1)));
        connect(&watchdog_, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
        watchdog_.start();
    }
#endif
}

void ServiceNotifier::send(const std::string& message)
{
#ifdef KIVO_HAVE_SYSTEMD
    if (on_)
        sd_notify(0, message.c_str());
#else
    (void)message;
#endif
}

void ServiceNotifier::ready(const std::string& status)
{
    if (ready_)
        return;
    ready_ = true;
    // Remembered so that status() with this same text sends nothing.
    status_ = status;
    send("READY=1\nSTATUS=" + status);
}

void ServiceNotifier::status(const std::string& text)
{
    if (text == status_)
        return;
    status_ = text;
    send("STATUS=" + text);
}

void ServiceNotifier::stopping()
{
    watchdog_.stop();
    send("STOPPING=1");
}

} // namespace kivo
