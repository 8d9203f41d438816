// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/wave_check.h"

#include "measure/hysteresis.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kivo {

// Not under ThreadSanitizer: the clones' resolver runs while the program is
// loaded, before the sanitizer's run-time that its instrumented code calls.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(KIVO_NO_SIMD) &&                        \
    !defined(__SANITIZE_THREAD__)
#define KIVO_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define KIVO_POPCOUNT_CLONES
#endif

void WaveCheck::findCycles(const std::uint8_t* samples, std::uint32_t n, const TBlockStats& stats, double share)
{
    cycles_.clear();
    if (stats.InMax == stats.InMin)
        return;
    const std::uint32_t words = RiseWords(n);
    if (high_.size() < words) {
        high_.resize(words);
        low_.resize(words);
    }
    // Integer levels: x >= hi exactly when x > ceil(hi) - 1, x <= lo when not
    // x > floor(lo). The average lies strictly inside the span, so the two
    // sets of levels are apart and neither is empty.
    const double avg = static_cast<double>(stats.Avg);
    const double hi = avg + share * (stats.InMax - avg);
    const double lo = avg - share * (avg - stats.InMin);
    AboveMap(samples, n, static_cast<std::uint8_t>(std::ceil(hi) - 1), high_.data());
    AboveMap(samples, n, static_cast<std::uint8_t>(std::floor(lo)), low_.data());

    bool up = samples[0] > stats.Avg;
    const std::uint32_t tail = n % 64;
    for (std::uint32_t w = 0; w < words; ++w) {
        const std::uint64_t valid = (w + 1 == words && tail != 0) ? (std::uint64_t{1} << tail) - 1 : ~std::uint64_t{0};
        const bool before = up;
        std::uint64_t starts = Ups(HysteresisState(high_[w], low_[w], valid, up), before);
        while (starts != 0) {
            cycles_.push_back(w * 64 + static_cast<std::uint32_t>(std::countr_zero(starts)));
            starts &= starts - 1;
        }
    }
}

BlockFault WaveCheck::check(const std::uint8_t* samples, std::uint32_t n, const TBlockStats& stats, bool valid)
{
    shape_ = WaveShape{};
    if (n == 0)
        return BlockFault::Empty;
    findCycles(samples, n, stats, HysteresisShare);
    const BlockFault fault = judge(samples, n, stats, valid);
    if (fault != BlockFault::Gap && fault != BlockFault::Noise && fault != BlockFault::Slow)
        return fault;
    const WaveShape wide = shape_;
    findCycles(samples, n, stats, NarrowHysteresisShare);
    if (const BlockFault narrow = judge(samples, n, stats, valid); narrow == BlockFault::None)
        return narrow;
    shape_ = wide; // the reason as the usual band saw it
    return fault;
}

// The block figures' own counts, where they are: the samples above the average and
// its rises (a sample above after one at or below), counted up to every cycle.
// Counting bits is most of the check's time: where the processor has an
// instruction for it, it is used (chosen at load).
KIVO_POPCOUNT_CLONES void WaveCheck::countAtCycles(std::uint32_t n)
{
    const std::uint32_t words = RiseWords(n);
    const std::size_t k = cycles_.size();
    aboveAt_.resize(k + 2);
    risesAt_.resize(k + 2);
    std::uint64_t carry = 1; // sample 0 is no rise
    std::uint32_t above = 0, rises = 0;
    std::size_t next = 0; // the next place to count up to: 0, the cycles, n
    auto placeAt = [&](std::size_t i) { return i == 0 ? 0 : i <= k ? cycles_[i - 1] : n; };
    for (std::uint32_t w = 0; w <= words && next < k + 2; ++w) {
        const std::uint64_t a = w < words ? above_[w] : 0;
        const std::uint64_t r = a & ~((a << 1) | carry);
        carry = a >> 63;
        // Every place in this word: the counts of the word's bits below it.
        while (next < k + 2 && placeAt(next) < (w + 1) * 64) {
            const std::uint32_t bit = placeAt(next) - w * 64;
            const std::uint64_t below = bit == 0 ? 0 : ~std::uint64_t{0} >> (64 - bit);
            aboveAt_[next] = above + static_cast<std::uint32_t>(std::popcount(a & below));
            risesAt_[next] = rises + static_cast<std::uint32_t>(std::popcount(r & below));
            ++next;
        }
        above += static_cast<std::uint32_t>(std::popcount(a));
        rises += static_cast<std::uint32_t>(std::popcount(r));
    }
}

bool WaveCheck::breaksTheRatio(const std::uint8_t* samples, std::uint32_t n, const TBlockStats& stats,
                               std::uint32_t median)
{
    above_.resize(RiseWords(n));
    AboveMap(samples, n, static_cast<std::uint8_t>(std::floor(stats.Avg)), above_.data());
    countAtCycles(n);
    const std::size_t k = cycles_.size();
    const std::uint32_t allAbove = aboveAt_[k + 1], allRises = risesAt_[k + 1];
    const double blockShare = static_cast<double>(allAbove) / n, blockRate = static_cast<double>(allRises) / n;

    // What a stretch should hold, from the rest of the block: its share of
    // the samples above and of the rises. A stretch at the block's edge is
    // part of a period: after a cycle the wave is high for its high phase
    // first, and before one it was low. A stretch of a period's length
    // differs from its neighbours by the noise on its edges; a dropout inside
    // one changes it by a good part of a period.
    const double tolerance = std::max(GapSamples, GapShare * median);
    const double periodTolerance = std::max(GapSamples, PeriodGapShare * median);
    for (std::size_t i = 0; i <= k; ++i) {
        const std::uint32_t from = i == 0 ? 0 : cycles_[i - 1], to = i == k ? n : cycles_[i];
        const std::uint32_t length = to - from, rest = n - length;
        if (rest < 2 * median) {
            if (length > GapPeriods * median)
                return true; // too little wave beside it to tell what it should hold
            continue;
        }
        const std::uint32_t above = aboveAt_[i + 1] - aboveAt_[i], rises = risesAt_[i + 1] - risesAt_[i];
        const bool edge = i == 0 || i == k, normal = length <= GapPeriods * median;
        // A period inside the block against the whole block (it is a small
        // part of it); anything else against the rest of the block.
        const double share = !edge && normal ? blockShare : static_cast<double>(allAbove - above) / rest;
        const double rate = !edge && normal ? blockRate : static_cast<double>(allRises - rises) / rest;
        double expected = share * length;
        if (edge) {
            // An edge's period is the one next to it: the frequency may wander.
            const double m = i == 0 ? cycles_[1] - cycles_[0] : cycles_[k - 1] - cycles_[k - 2];
            const double high = share * m, whole = std::floor(length / m), part = length - whole * m;
            expected = whole * high + (i == k ? std::min(part, high) : std::max(0.0, part - (m - high)));
        }
        const double error = std::abs(above - expected) + std::abs(rises - rate * length);
        if (error > (normal ? periodTolerance : tolerance))
            return true;
    }
    return false;
}

BlockFault WaveCheck::judge(const std::uint8_t* samples, std::uint32_t n, const TBlockStats& stats, bool valid)
{
    shape_ = WaveShape{};
    const auto k = static_cast<std::uint32_t>(cycles_.size());
    shape_.cycles = k;
    if (k < 2 && n < 2 * LongestPeriod)
        return BlockFault::Short;
    if (!valid)
        return BlockFault::TooSlow;
    if (k < 2)
        return BlockFault::Slow;

    periods_.resize(k - 1);
    for (std::uint32_t i = 1; i < k; ++i)
        periods_[i - 1] = cycles_[i] - cycles_[i - 1];
    std::uint32_t longest = std::max(cycles_.front(), n - cycles_.back());
    longest = std::max(longest, *std::max_element(periods_.begin(), periods_.end()));
    shape_.longest = longest;
    const auto middle = periods_.begin() + static_cast<std::ptrdiff_t>(periods_.size() / 2);
    std::nth_element(periods_.begin(), middle, periods_.end());
    const std::uint32_t median = *middle;
    shape_.period = median;
    if (median >= LongestPeriod)
        return BlockFault::Slow;
    if (breaksTheRatio(samples, n, stats, median))
        return BlockFault::Gap;
    const double lowest = (1 - PeriodSpread) * median, highest = (1 + PeriodSpread) * median;
    const auto irregular = static_cast<std::size_t>(
        std::count_if(periods_.begin(), periods_.end(), [=](std::uint32_t d) { return d < lowest || d > highest; }));
    if (static_cast<double>(irregular) > IrregularShare * static_cast<double>(periods_.size()))
        return BlockFault::Noise;
    return BlockFault::None;
}

} // namespace kivo
