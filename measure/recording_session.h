// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One recording, whoever shows it: the grid its samples are due on
// (SampleSchedule), what each one holds (Sampler) and their numbers. The
// recorder window, kivo --record and the hub's state each run one with their
// own timer; the session knows no views, and each view does with a sample what
// it shows (a log line, a chart point, a file, a message to the broker).
#include "measure/sample_schedule.h"
#include "measure/sampler.h"
#include "platform/clock.h"

#include <cstdint>
#include <optional>

namespace kivo {

class RecordingSession {
public:
    explicit RecordingSession(const Clock& clock) : clock_(clock) {}

    // Two sensors: each sample holds the second's too. Before start().
    void setSensors(int sensors) { two_ = sensors == 2; }
    int sensors() const { return two_ ? 2 : 1; }
    // What the measurement says, block by block; `sensor` 1 or 2.
    void measured(double celsius, int sensor = 1) { sampler(sensor).measured(celsius); } // a valid block's Temp
    void reading(double celsius, int sensor = 1) { sampler(sensor).reading(celsius, clock_.monotonicMs()); }
    void notLive(int sensor = 1) { sampler(sensor).notLive(); }
    bool live(int sensor = 1) const { return sampler(sensor).live(); }
    // The last valid block's temperature, 0 before the first: what the log's lines hold.
    double currentTemp(int sensor = 1) const { return sampler(sensor).CurrentTemp(); }

    // A recording starts now: a sample every `intervalMs`, the first one
    // interval on (or at once), numbered from `firstNumber`. Gives the grid's
    // origin on the monotonic clock, from which a recording's length counts.
    std::int64_t start(std::int64_t intervalMs, std::int64_t firstNumber, bool dueAtOnce = false);
    // The grid anew from now, the numbers going on from `nextNumber`.
    void regrid(std::int64_t intervalMs, bool dueAtOnce, std::int64_t nextNumber);

    // A tick: the sample taken, when one is due.
    std::optional<TimedSample> tick();
    // A sample now, off the grid, with the number given (the hub's state between recordings).
    TimedSample sampleNow(std::int64_t number);

    std::int64_t msUntilDue() const { return schedule_.msUntilDue(clock_.monotonicMs()); }
    std::int64_t dueMs() const { return schedule_.dueMs(); }
    std::int64_t intervalMs() const { return schedule_.intervalMs(); }
    std::int64_t nextNumber() const { return number_; }
    void renumber(std::int64_t next) { number_ = next; }

private:
    Sampler& sampler(int sensor) { return sensor == 2 ? second_ : sampler_; }
    const Sampler& sampler(int sensor) const { return sensor == 2 ? second_ : sampler_; }

    const Clock& clock_;
    Sampler sampler_;
    Sampler second_;
    bool two_ = false;
    SampleSchedule schedule_;
    std::int64_t number_ = 0;
};

} // namespace kivo
