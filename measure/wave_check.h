// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a block holds the sensor's wave from its first sample to its last.
// The frequency test alone passes a block that is half wave and half silence,
// and a block of noise: their ratios are wrong, and a running average that
// takes them shows a wrong temperature for seconds. A wave that is merely
// imperfect (rounded or drooping edges, noise, hum, clipping, jitter, a
// wandering frequency, a few levels high) must pass: its ratio is the one the
// user calibrated with.
#include "measure/block_analysis.h"

#include <cstdint>
#include <vector>

namespace kivo {

// Why a block cannot carry a true reading; None for a steady wave.
enum class BlockFault : std::uint8_t {
    None,
    Empty,   // no samples (a capture stopping)
    Short,   // too short to show two periods: it proves nothing either way
    TooSlow, // the frequency test fails: 100 Hz or less
    Slow,    // the rises the test counts are noise on a wave of 100 Hz or less, or on no wave
    Gap,     // a stretch without a period: a dropout, silence, a level or a hum inside the block
    Noise,   // the periods are not a wave's: noise alone, or mostly
};

// The wave's cycles are counted with hysteresis: a cycle starts where the
// signal climbs past a level between the average and the block's top, after
// it was last below a level between the average and its bottom, each this
// share of the way out from the average. Noise on the edges then makes no
// extra cycles, however often it crosses the average itself. A block whose
// cycles look broken so is counted again with a narrow band: short pulses
// that an outlier (a click, the input settling, one noisy sample above a wave
// of a few levels) dwarfs reach only that.
constexpr double HysteresisShare = 0.2;
constexpr double NarrowHysteresisShare = 0.08;
// A block longer than two periods of the slowest valid wave holds two cycles.
constexpr std::uint32_t LongestPeriod = SampleRate / 100;
// No stretch of a wave is longer than this many of its median periods: that
// allows a frequency wandering by a fifth within the block. A dropout of one
// period makes a stretch of two. A longer stretch breaks the block when it
// changes the block's ratio: when its samples above the average and its
// rises differ from what the rest of the block holds in as many samples by
// more than GapSamples (each moves the block's ratio by 1/n). A pulse that
// fell between two samples, or a dropout that sits where the wave's long
// phase sits, changes next to nothing and passes.
constexpr double GapPeriods = 1.6;
constexpr double GapSamples = 8;
constexpr double GapShare = 0.05;       // of a period, where that is more
constexpr double PeriodGapShare = 0.25; // for a stretch no longer than GapPeriods
// At most this share of the periods may lie further than PeriodSpread from
// the median: a wave's periods wander a little, noise's are anything.
constexpr double PeriodSpread = 0.35;
constexpr double IrregularShare = 0.2;

struct WaveShape {
    std::uint32_t cycles = 0;  // counted with hysteresis
    std::uint32_t period = 0;  // their median distance, in samples
    std::uint32_t longest = 0; // the longest stretch without one, the block's edges included
};

// Holds its maps between blocks, so a block allocates nothing.
class WaveCheck {
public:
    // `samples` the block as AnalyseBlock left it (inverted when Invert is on),
    // `stats` what it gave, `valid` the frequency test's answer.
    BlockFault check(const std::uint8_t* samples, std::uint32_t n, const TBlockStats& stats, bool valid);
    // The cycles of the last block checked (none for an empty or flat one).
    const WaveShape& shape() const { return shape_; }

private:
    void findCycles(const std::uint8_t* samples, std::uint32_t n, const TBlockStats& stats, double share);
    BlockFault judge(const std::uint8_t* samples, std::uint32_t n, const TBlockStats& stats, bool valid);
    bool breaksTheRatio(const std::uint8_t* samples, std::uint32_t n, const TBlockStats& stats, std::uint32_t median);

    void countAtCycles(std::uint32_t n);

    std::vector<std::uint64_t> high_, low_, above_;
    std::vector<std::uint32_t> cycles_, periods_, aboveAt_, risesAt_;
    WaveShape shape_;
};

} // namespace kivo
