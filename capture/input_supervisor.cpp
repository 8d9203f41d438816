// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/input_supervisor.h"

#include <algorithm>

namespace kivo {

void InputSupervisor::started(std::int64_t nowMs, bool streaming)
{
    outage_ = false;
    gotData_ = false;
    state_ = streaming ? State::Streaming : State::Connecting;
    since_ = lastData_ = nowMs;
}

void InputSupervisor::streaming(std::int64_t nowMs)
{
    // A repeated report must not clear gotData_ or restart the watchdog's clock.
    if (state_ != State::Connecting)
        return;
    state_ = State::Streaming;
    since_ = lastData_ = nowMs;
    gotData_ = false;
}

void InputSupervisor::data(std::int64_t nowMs)
{
    // Sound arriving outside Streaming cannot end an outage.
    if (state_ != State::Streaming)
        return;
    lastData_ = nowMs;
    gotData_ = true;
    // Back only once sound flows again: a server that accepts a connection
    // but then freezes has not come back.
    if (outage_) {
        outage_ = false;
        actions_.restored();
    }
}

void InputSupervisor::failed(std::int64_t nowMs, const std::string& reason)
{
    if (state_ == State::Idle || state_ == State::Lost)
        return;
    actions_.teardown();
    // Attempts begin a retry interval apart; one that was refused at once does
    // not push the next one back.
    const std::int64_t from = state_ == State::Connecting && outage_ ? since_ : nowMs;
    // Set only after the line above has read the old state.
    state_ = State::Lost;
    // Failed retries skip this, so the loss is reported once and its age counts from the first
    // failure.
    if (!outage_) {
        outage_ = true;
        outageSince_ = nowMs;
        actions_.lost(reason);
    }
    const bool slow = nowMs - outageSince_ >= timing_.slowRetryAfterMs;
    // A retry begun at 10000 and refused at 10050 is followed at 11000; one timing out at 12500 is
    // already past that, so the next tick retries. When slow, it would wait until 15000.
    nextTry_ = std::max(nowMs, from + (slow ? timing_.slowRetryMs : timing_.retryMs));
}

void InputSupervisor::tick(std::int64_t nowMs)
{
    switch (state_) {
    case State::Idle: return;
    case State::Connecting:
        if (nowMs - since_ >= timing_.connectTimeoutMs)
            failed(nowMs, "the sound server does not answer");
        return;
    case State::Streaming: {
        // lastData_ starts as the time streaming began, so the first limit runs from there.
        const std::int64_t limit = gotData_ ? timing_.dataGapMs : timing_.firstDataMs;
        if (nowMs - lastData_ >= limit)
            failed(nowMs, "no sound has come for " + std::to_string(limit / 1000) + " seconds");
        return;
    }
    case State::Lost:
        if (nowMs >= nextTry_)
            connectNow(nowMs);
        return;
    }
}

void InputSupervisor::connectNow(std::int64_t nowMs)
{
    // State and time come before connect(), so a failure reported from inside it counts as this
    // attempt's.
    state_ = State::Connecting;
    since_ = nowMs;
    actions_.connect();
}

void InputSupervisor::stopped()
{
    // Also reached while Lost, so teardown() must bear being called twice.
    if (state_ != State::Idle)
        actions_.teardown();
    state_ = State::Idle;
    outage_ = false;
}

} // namespace kivo
