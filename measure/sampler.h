// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a recorder's sample holds, one rule for the recorder window and for
// kivo --record: the temperature, and whether it is valid. A sample is valid
// only when the reading is live at that moment and a live reading came since
// the previous sample (or in the last second): a frozen input, failing blocks
// or a settling average never give a valid sample, however long they last.
// A valid sample holds the true reading; any other the temperature of the last
// valid block, as the dial shows it (none before the first).
#include "measure/timed_log.h"

#include <cstdint>
#include <optional>

namespace kivo {

class Sampler {
public:
    // A valid block's temperature (Temp): the recorder's CurrentTemp.
    void measured(double celsius) { measured_ = celsius; }
    // A live reading (a block's BlockOutcome::Reading) at a monotonic time.
    void reading(double celsius, std::int64_t monoMs);
    // No live reading from now on: a block that is not valid or not settled,
    // a failing block, a lost input, the capture's end.
    void notLive() { live_ = false; }
    // A recording starts: the first sample's window opens now.
    void restart(std::int64_t monoMs) { windowStart_ = monoMs; }

    struct Sample {
        std::optional<double> temperature; // none before the first valid block
        bool valid = false;
    };
    // Takes a sample at `monoMs`; the next sample's window opens then.
    Sample take(std::int64_t monoMs);

    // The last valid block's temperature, 0 before the first: the recorder's CurrentTemp.
    double CurrentTemp() const { return measured_.value_or(0); }
    bool live() const { return live_; }

private:
    std::optional<double> measured_;
    std::optional<double> temperature_; // the last live reading
    std::int64_t lastReadingMs_ = 0;
    std::int64_t windowStart_ = 0;
    bool live_ = false;
};

// A sample with its time, as the log with times and the journal write it.
TimedSample MakeTimedSample(std::int64_t utcMs, int utcOffsetMinutes, std::int64_t number,
                            const Sampler::Sample& taken);

} // namespace kivo
