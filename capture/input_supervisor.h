// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The loss-and-retry rules of a live sound input, apart from any sound library
// so they can be tested with a set clock. A sound server can go away (killed,
// restarted after a suspend or an update), freeze (it then gives no sign at
// all, so a watchdog notices the missing sound) or lose the device. Each loss
// is reported once; the input is torn down and connected anew every second
// (every five seconds once the outage is a minute old) until it delivers again.
#include <cstdint>
#include <string>

namespace kivo {

// The supervisor's times, in milliseconds.
struct InputTiming {
    std::int64_t connectTimeoutMs = 2500; // one connection attempt
    std::int64_t firstDataMs = 3000;      // no sound yet, right after opening
    std::int64_t dataGapMs = 2000;        // no sound since the last
    std::int64_t retryMs = 1000;
    std::int64_t slowRetryMs = 5000; // once the outage is older than:
    std::int64_t slowRetryAfterMs = 60000;
};

class InputSupervisor {
public:
    using Timing = InputTiming;

    // What the supervisor has done; the input carries it out.
    class Actions {
    public:
        virtual ~Actions() = default;
        virtual void connect() = 0;  // a new connection attempt, from scratch
        virtual void teardown() = 0; // drop the current connection, whatever state it is in
        virtual void lost(const std::string& reason) = 0;
        virtual void restored() = 0;
    };

    enum class State { Idle, Connecting, Streaming, Lost };

    explicit InputSupervisor(Actions& actions, Timing timing = {}) : actions_(actions), timing_(timing) {}

    // The input was opened at `nowMs`: its first connection is made (and may
    // already stream).
    void started(std::int64_t nowMs, bool streaming);
    // The connection streams.
    void streaming(std::int64_t nowMs);
    // Sound arrived.
    void data(std::int64_t nowMs);
    // The connection broke down, was refused or the device went away.
    void failed(std::int64_t nowMs, const std::string& reason);
    // Called a few times a second: the watchdog, the attempt's time limit, the retries.
    void tick(std::int64_t nowMs);
    // Stop: no more attempts.
    void stopped();

    State state() const { return state_; }
    bool lost() const { return outage_; }

private:
    void connectNow(std::int64_t nowMs);

    Actions& actions_;
    Timing timing_;
    State state_ = State::Idle;
    bool outage_ = false;    // lost and not yet back
    bool gotData_ = false;   // since the connection began to stream
    std::int64_t since_ = 0; // when the current state began
    std::int64_t lastData_ = 0;
    std::int64_t outageSince_ = 0;
    std::int64_t nextTry_ = 0;
};

} // namespace kivo
