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

void CallOnStopSignals(std::function<void(int)> onStop)
{
    if (wakeFds[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, wakeFds) != 0)
            return;
        for (const int fd : wakeFds)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(wakeFds[0], F_SETFL, O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onStop = std::move(onStop)] {
        unsigned char s = 0;
        if (::read(wakeFds[1], &s, 1) == 1)
            onStop(s);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int s : {SIGINT, SIGTERM})
        ::sigaction(s, &sa, nullptr);
}

#else

namespace {
std::atomic<int> pending{0};
void onSignal(int signal)
{
    pending = signal;
}
} // namespace

void CallOnStopSignals(std::function<void(int)> onStop)
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // No socket to wake the loop with: look a few times a second.
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [onStop = std::move(onStop)] {
        if (const int s = pending.exchange(0))
            onStop(s);
    });
    timer->start(200);
}

#endif

} // namespace kivo
