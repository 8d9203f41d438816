// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service_notifier.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef KIVO_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace kivo {

// Every early return leaves socket_ at -1, which turns ready(), status() and send() into no-ops.
ServiceNotifier::ServiceNotifier(QObject* parent) : QObject(parent)
{
#ifdef KIVO_HAVE_SYSTEMD
    const char* path = std::getenv("NOTIFY_SOCKET");
    // The socket is the manager's own; its name starts with "/" or, in the
    // abstract namespace, "@".
    if (path == nullptr || (path[0] != '/' && path[0] != '@') || std::strlen(path) >= sizeof(sockaddr_un{}.sun_path))
        return;
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::strlen(path));
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    // The length counts the name's bytes without a closing zero, since in the abstract namespace
    // every counted byte belongs to the name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(path));
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(socket_);
        socket_ = -1;
        return;
    }
    std::uint64_t usec = 0;
    // Twice in the manager's time: one late tick is no hang.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // Microseconds to half the time in milliseconds: 30000000 gives 15000. The minimum of 1
        // avoids a zero interval, which would fire on every pass of the event loop.
        watchdog_.setInterval(static_cast<int>(std::max<std::uint64_t>(usec / 2000, 1)));
        connect(&watchdog_, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); }); // a lost one is sent next tick
        watchdog_.start();
    }
    retry_.setInterval(500);
    connect(&retry_, &QTimer::timeout, this, [this] { flush(); });
#endif
}

ServiceNotifier::~ServiceNotifier()
{
#ifdef KIVO_HAVE_SYSTEMD
    if (socket_ >= 0)
        ::close(socket_);
#endif
}

// True means "do not retry", not "delivered": it is also the answer without a socket and for
// lasting errors. An interrupted call is repeated at once.
bool ServiceNotifier::send(const std::string& message)
{
#ifdef KIVO_HAVE_SYSTEMD
    if (socket_ < 0)
        return true;
    for (;;) {
        if (::send(socket_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return true;
        if (errno != EINTR)
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS; // other errors: no manager to tell
    }
#else
    (void)message;
    return true;
#endif
}

// Stops at the first message that does not fit, keeping its flag and the order; retry_ then calls
// again every 500 ms until nothing waits. READY carries the current status, so it settles both
// flags.
void ServiceNotifier::flush()
{
    if (readyWaits_) {
        if (!send("READY=1\nSTATUS=" + status_))
            return;
        readyWaits_ = statusWaits_ = false;
    }
    if (statusWaits_) {
        if (!send("STATUS=" + status_))
            return;
        statusWaits_ = false;
    }
    if (stoppingWaits_) {
        if (!send("STOPPING=1"))
            return;
        stoppingWaits_ = false;
    }
    retry_.stop();
}

void ServiceNotifier::ready(const std::string& status)
{
    // Only the first call counts.
    if (ready_ || socket_ < 0)
        return;
    ready_ = true;
    status_ = status;
    readyWaits_ = true;
    flush();
    if (readyWaits_)
        retry_.start();
}

void ServiceNotifier::status(const std::string& text)
{
    if (text == status_ || socket_ < 0)
        return;
    // Overwrites a status still waiting, so a slow manager gets the newest text and no backlog.
    status_ = text;
    statusWaits_ = true;
    flush();
    if (statusWaits_ && !retry_.isActive())
        retry_.start();
}

void ServiceNotifier::stopping()
{
    // Comes before the socket check and the last flush, so no keep-alive tick follows STOPPING.
    watchdog_.stop();
    if (socket_ < 0)
        return;
    stoppingWaits_ = true;
    flush();
    retry_.stop(); // the run ends now: what the socket cannot take is not waited for
}

} // namespace kivo
