// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wake_signal.h"

#include <algorithm>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kivo {

// Lets one thread wait on a socket while another cuts the wait short. On POSIX systems open makes
// a pipe, wake writes a byte into it, and wait polls its reading end beside the socket. Until open
// has succeeded, wake does nothing there.
WakeSignal::~WakeSignal()
{
#ifndef _WIN32
    for (const int fd : {read_, write_})
        if (fd >= 0)
            ::close(fd);
#endif
}

Result<> WakeSignal::open()
{
#ifndef _WIN32
    int fds[2];
    if (::pipe(fds) != 0)
        return Failure{Fault::Other, "cannot make a pipe"};
    read_ = fds[0];
    write_ = fds[1];
    // Both ends must not block: the reading loop in wait ends when the pipe is empty, and wake
    // returns at once when it is full.
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
#endif
    return {};
}

void WakeSignal::wake()
{
#ifndef _WIN32
    if (write_ >= 0) {
        const char c = 1;
        [[maybe_unused]] const auto n = ::write(write_, &c, 1); // full: it is awake already
    }
#endif
}

WakeSignal::Ready WakeSignal::wait(int socket, bool wantWrite, int ms)
{
    Ready ready;
    const short events = static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0));
#ifndef _WIN32
    // The pipe has the second place so that, without a socket, the poll can start there with one
    // entry.
    pollfd fds[2] = {{socket, events, 0}, {read_, POLLIN, 0}};
    ::poll(socket >= 0 ? fds : fds + 1, socket >= 0 ? 2 : 1, ms);
    if (fds[1].revents & POLLIN) {
        char buffer[64];
        // Empties the pipe, so several wakes end one wait and leave nothing behind to end the
        // next.
        while (::read(read_, buffer, sizeof buffer) > 0) {
        }
    }
    const short got = socket >= 0 ? fds[0].revents : 0;
#else
    // No wake here: at most a fifth of a second, so a wake is late by no more.
    ms = std::min(ms, 200);
    if (socket < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return ready;
    }
    WSAPOLLFD fd{static_cast<SOCKET>(socket), events, 0};
    ::WSAPoll(&fd, 1, ms);
    const short got = fd.revents;
#endif
    // Readiness to write ends the wait but sets neither flag.
    ready.readable = (got & (POLLIN | POLLHUP | POLLERR)) != 0;
    ready.failed = (got & (POLLERR | POLLHUP)) != 0;
    return ready;
}

int SocketError(int socket)
{
    int failed = 0;
#ifdef _WIN32
    int length = sizeof failed;
    if (::getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failed), &length) != 0)
        return 0;
#else
    socklen_t length = sizeof failed;
    // Reading SO_ERROR also clears it, so the reason can be fetched only once.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &failed, &length) != 0)
        return 0;
#endif
    return failed;
}

} // namespace kivo
