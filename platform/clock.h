// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Kivo's time: a monotonic timeline for schedules (it never steps, and on Linux
// it goes on counting while the machine is suspended), and the wall clock
// (milliseconds since 1970 UTC) with its local reading for what the user sees
// and what a log stamps. Tests set both.
#include "platform/date_time_text.h"

#include <cstdint>

namespace kivo {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() const = 0;
    virtual std::int64_t monotonicMs() const = 0;
    // The local time of `ms`, with its offset from UTC.
    virtual CivilTime local(std::int64_t ms) const = 0;
};

class SystemClock : public Clock {
public:
    std::int64_t nowMs() const override;
    std::int64_t monotonicMs() const override;
    CivilTime local(std::int64_t ms) const override;
};

} // namespace kivo
