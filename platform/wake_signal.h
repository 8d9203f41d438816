// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thread that waits on a socket, and another that wakes it early: on a
// POSIX system a pipe polled beside the socket; on Windows, where a pipe
// cannot be polled with a socket, the wait is short instead.
#include "platform/result.h"

namespace kivo {

class WakeSignal {
public:
    WakeSignal() = default;
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    Result<> open();
    // From any thread: the wait ends now, or the next one does at once.
    void wake();

    struct Ready {
        bool readable = false; // data, a hang-up or an error on the socket
        bool failed = false;   // a hang-up or an error
    };
    // Waits at most `ms` for `socket` (or for a wake alone: -1), writing too when `wantWrite`.
    Ready wait(int socket, bool wantWrite, int ms);

private:
    int read_ = -1, write_ = -1;
};

// Why a socket's connect failed (its pending error), 0 when it did not say.
int SocketError(int socket);

} // namespace kivo
