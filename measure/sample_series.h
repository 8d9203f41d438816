// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The samples of one recording, as the recorder window keeps them for its log,
// its chart and the log with times: 16 bytes each (32 of two sensors), so a month at one a
// second (2.6 million) holds in 42 MB. What each view shows reads back as it
// was taken: the log's temperature exactly, the log with times' to its two
// places. What rarely changes (the UTC offset, the numbering, the clock
// stepping back) is kept beside the samples, where it changes.
#include "measure/timed_log.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

class SampleSeries {
public:
    // `logCelsius`: the temperature of the log's "n;temp" line (CurrentTemp);
    // `logCelsius2` the second sensor's, of a sample that has one. A
    // recording's samples have a second sensor's part all, or none; a log put
    // back from a journal of the other kind keeps what each sample had.
    void push_back(const TimedSample& sample, double logCelsius, double logCelsius2 = 0);
    TimedSample operator[](std::size_t i) const;
    double logCelsius(std::size_t i) const { return samples_[i].logCelsius; }
    // Of two sensors: the second's; false without one.
    bool twoSensors() const { return !seconds_.empty(); }
    double logCelsius2(std::size_t i) const;
    std::size_t size() const { return samples_.size(); }
    bool empty() const { return samples_.empty(); }
    TimedSample front() const { return (*this)[0]; }
    TimedSample back() const { return (*this)[size() - 1]; }
    void clear();
    void reserve(std::size_t n) { samples_.reserve(n); }
    // What it holds on the heap, for the benchmark.
    std::size_t bytes() const;

private:
    struct Packed {
        double logCelsius;
        std::int32_t centsAndValid; // hundredths of a degree, then the valid bit; NoCents: none yet
        std::uint32_t sinceMs;      // after the base of its stretch
    };
    static_assert(sizeof(Packed) == 16);
    // A second sensor's part, 16 bytes more a sample.
    struct PackedSecond {
        double logCelsius;
        std::int32_t centsAndValid;
    };
    static std::int32_t Pack(const std::optional<double>& temperature, bool valid);
    static void Unpack(std::int32_t centsAndValid, std::optional<double>& temperature, bool& valid);
    static constexpr std::int32_t NoCents = INT32_MIN;
    static constexpr std::int32_t NoSecond = INT32_MIN + 2; // a sample without a second sensor's part

    // From this sample on, the value holds (a sorted list of changes).
    template <typename T> struct Change {
        std::size_t from;
        T value;
    };
    template <typename T> static const Change<T>& At(const std::vector<Change<T>>& changes, std::size_t i);
    // The number of sample i in the run of numbers that `run` starts.
    static std::int64_t NumberAfter(const Change<std::int64_t>& run, std::size_t i);

    std::vector<Packed> samples_;
    std::vector<PackedSecond> seconds_;
    std::vector<Change<std::int64_t>> bases_;   // UTC ms that sinceMs counts from
    std::vector<Change<int>> offsets_;          // the UTC offset in minutes
    std::vector<Change<std::int64_t>> numbers_; // the number of the sample there; one more each after
};

} // namespace kivo
