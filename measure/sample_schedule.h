// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When a recorder takes its samples: due times on a fixed grid from the start
// (start + interval, start + 2 x interval, ...) on a monotonic clock, so a late
// tick neither shifts the later samples nor loses one, and a wall clock that is
// stepped (NTP, by hand, daylight saving) changes nothing.
#include <cstdint>

namespace kivo {

class SampleSchedule {
public:
    // A new grid with its origin at `nowMs`. The first sample is due at the
    // origin itself when `dueAtOnce`, otherwise one interval later. An interval
    // of 0 or less makes every tick a sampling tick.
    void restart(std::int64_t nowMs, std::int64_t intervalMs, bool dueAtOnce);

    // A tick at `nowMs`: true when it takes a sample. A tick takes at most one
    // sample. A tick up to one interval late leaves the grid as it is, so the
    // schedule catches up at the next ticks; after a longer stall (a suspended
    // machine) it goes on at the next grid point ahead of now instead of
    // taking every missed sample in a burst.
    bool tick(std::int64_t nowMs);

    std::int64_t dueMs() const { return origin_ + step_ * interval_; }
    // How long until the next sample is due, 0 when it is due now.
    std::int64_t msUntilDue(std::int64_t nowMs) const;
    std::int64_t intervalMs() const { return interval_; }

private:
    std::int64_t origin_ = 0;
    std::int64_t interval_ = 0;
    std::int64_t step_ = 0;
};

} // namespace kivo
