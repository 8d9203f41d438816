// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/sampler.h"

#include <algorithm>

namespace kivo {

// Judges a sample by the age of the last live reading: reading stores it with its time, and take
// compares that time with the window opened by the previous take or restart.
void Sampler::reading(double celsius, std::int64_t monoMs)
{
    temperature_ = celsius;
    lastReadingMs_ = monoMs;
    live_ = true;
}

Sampler::Sample Sampler::take(std::int64_t monoMs)
{
    // With a sample every second or faster the window is the last second.
    const std::int64_t from = std::min(windowStart_, monoMs - 1000);
    // At 5000, a window opened at 2000 accepts readings from 2000; one opened at 4800 accepts them
    // from 4000.
    const bool fresh = temperature_ && lastReadingMs_ >= from;
    windowStart_ = monoMs;
    const bool valid = live_ && fresh;
    return Sample{valid ? temperature_ : measured_, valid};
}

TimedSample MakeTimedSample(std::int64_t utcMs, int utcOffsetMinutes, std::int64_t number, const Sampler::Sample& taken)
{
    TimedSample s;
    s.utcMs = utcMs;
    s.utcOffsetMinutes = utcOffsetMinutes;
    s.number = number;
    s.temperature = taken.temperature;
    s.valid = taken.valid;
    return s;
}

} // namespace kivo
