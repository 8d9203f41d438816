// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/stop_signals.h"

#include <QCoreApplication>
#include <QObject>

#include <cerrno>
#include <csignal>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#else
#include <QTimer>

#include <atomic>
#endif

namespace kivo {

#ifdef Q_OS_UNIX

namespace {
int wakeFds[2] = {-1, -1};
struct sigaction before[2];
constexpr int Signals[2] = {SIGINT, SIGTERM};

// Only what is safe in a signal handler: one write to a socket, and errno
// as the interrupted code left it.
void onSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char s = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto n = ::write(wakeFds[0], &s, 1);
    errno = savedErrno;
}
} // namespace

StopSignals::StopSignals(std::function<void(int)> onStop)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0)
        return; // no way to wake the loop: the signals keep their default, ending the run
    ::fcntl(wakeFds[0], F_SETFL, O_NONBLOCK);
    auto notifier = std::make_unique<QSocketNotifier>(wakeFds[1], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [onStop = std::move(onStop)] {
        unsigned char s = 0;
        if (::read(wakeFds[1], &s, 1) == 1)
            onStop(s);
    });
    watcher_ = std::move(notifier);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        ::sigaction(Signals[i], &sa, &before[i]);
}

StopSignals::~StopSignals()
{
    if (!watcher_)
        return;
    for (int i = 0; i < 2; ++i)
        ::sigaction(Signals[i], &before[i], nullptr);
    watcher_.reset();
    for (int& fd : wakeFds) {
        ::close(fd);
        fd = -1;
    }
}

#else

namespace {
std::atomic<int> pending{0};
void onSignal(int signal)
{
    pending = signal;
}
} // namespace

StopSignals::StopSignals(std::function<void(int)> onStop)
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // No socket to wake the loop with: look a few times a second.
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [onStop = std::move(onStop)] {
        if (const int s = pending.exchange(0))
            onStop(s);
    });
    timer->start(200);
    watcher_ = std::move(timer);
}

StopSignals::~StopSignals()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

#endif

} // namespace kivo
