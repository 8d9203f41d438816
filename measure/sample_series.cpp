// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/sample_series.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kivo {

template <typename T>
const SampleSeries::Change<T>& SampleSeries::At(const std::vector<Change<T>>& changes, std::size_t i)
{
    // The last change at or before i; the first sample always starts one.
    const auto after = std::upper_bound(changes.begin(), changes.end(), i,
                                        [](std::size_t k, const Change<T>& c) { return k < c.from; });
    return *std::prev(after);
}

std::int64_t SampleSeries::NumberAfter(const Change<std::int64_t>& run, std::size_t i)
{
    // Wraps rather than overflows: a number at the end of the range (a damaged
    // journal's) is followed by no one of its run.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(run.value) + (i - run.from));
}

std::int32_t SampleSeries::Pack(const std::optional<double>& temperature, bool valid)
{
    std::int32_t packed = NoCents;
    if (temperature) {
        // The hundredths the log with times writes, from the same digits.
        char text[48];
        std::snprintf(text, sizeof text, "%.2f", *temperature);
        const long long cents = std::llround(std::strtod(text, nullptr) * 100);
        if (cents > -(1LL << 29) && cents < (1LL << 29))
            packed = static_cast<std::int32_t>(cents * 2);
    }
    if (packed != NoCents && valid)
        packed |= 1;
    else if (valid)
        packed = NoCents + 1; // none, but valid
    return packed;
}

void SampleSeries::Unpack(std::int32_t packed, std::optional<double>& temperature, bool& valid)
{
    valid = (packed & 1) != 0;
    if (packed != NoCents && packed != NoCents + 1)
        temperature = static_cast<double>(packed >> 1) / 100;
}

void SampleSeries::push_back(const TimedSample& s, double logCelsius, double logCelsius2)
{
    const std::size_t i = samples_.size();
    Packed p{};
    p.logCelsius = logCelsius;
    p.centsAndValid = Pack(s.temperature, s.valid);
    if (s.second || !seconds_.empty()) {
        seconds_.resize(i, {NAN, NoSecond}); // the samples before without one
        seconds_.push_back(s.second ? PackedSecond{logCelsius2, Pack(s.second->temperature, s.second->valid)}
                                    : PackedSecond{NAN, NoSecond});
    }
    // A stretch of 49 days from its base; a clock set back, or a longer
    // recording, starts the next.
    if (bases_.empty() || s.utcMs < bases_.back().value ||
        s.utcMs - bases_.back().value > std::numeric_limits<std::uint32_t>::max())
        bases_.push_back({i, s.utcMs});
    p.sinceMs = static_cast<std::uint32_t>(s.utcMs - bases_.back().value);
    if (offsets_.empty() || offsets_.back().value != s.utcOffsetMinutes)
        offsets_.push_back({i, s.utcOffsetMinutes});
    if (numbers_.empty() || NumberAfter(numbers_.back(), i) != s.number)
        numbers_.push_back({i, s.number});
    samples_.push_back(p);
}

TimedSample SampleSeries::operator[](std::size_t i) const
{
    const Packed& p = samples_[i];
    TimedSample s;
    s.utcMs = At(bases_, i).value + p.sinceMs;
    s.number = NumberAfter(At(numbers_, i), i);
    s.utcOffsetMinutes = At(offsets_, i).value;
    Unpack(p.centsAndValid, s.temperature, s.valid);
    if (i < seconds_.size() && seconds_[i].centsAndValid != NoSecond) {
        s.second.emplace();
        Unpack(seconds_[i].centsAndValid, s.second->temperature, s.second->valid);
    }
    return s;
}

double SampleSeries::logCelsius2(std::size_t i) const
{
    return i < seconds_.size() ? seconds_[i].logCelsius : NAN;
}

void SampleSeries::clear()
{
    samples_.clear();
    samples_.shrink_to_fit();
    seconds_.clear();
    seconds_.shrink_to_fit();
    bases_.clear();
    offsets_.clear();
    numbers_.clear();
}

std::size_t SampleSeries::bytes() const
{
    return samples_.capacity() * sizeof(Packed) + seconds_.capacity() * sizeof(PackedSecond) +
           bases_.capacity() * sizeof(Change<std::int64_t>) + offsets_.capacity() * sizeof(Change<int>) +
           numbers_.capacity() * sizeof(Change<std::int64_t>);
}

} // namespace kivo
