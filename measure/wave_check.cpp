#include "measure/wave_check.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// A rise: a sample above the threshold after one at or below it, as the
// analysis counts them.
inline bool risesAt(const std::uint8_t* s, std::uint32_t i, std::uint8_t t)
{
    return s[i] > t && s[i - 1] <= t;
}

} // namespace

BlockFault CheckBlock(const std::uint8_t* s, std::uint32_t n, const TBlockStats& stats, bool valid)
{
    if (n == 0)
        return BlockFault::Empty;
    if (!valid)
        return BlockFault::TooSlow;
    if (stats.InMax - stats.InMin < FlatSpan)
        return BlockFault::Flat;
    if (stats.RisingCount < 2)
        return BlockFault::None; // too few rises to judge (a short block): the frequency test decides

    // The analysis' threshold: the average, rounded down (exact, see AnalyseBlock).
    const auto t = static_cast<std::uint8_t>(std::floor(static_cast<double>(stats.Avg)));
    std::uint32_t first = 1;
    while (first < n && !risesAt(s, first, t))
        ++first;
    std::uint32_t last = n - 1;
    while (last > first && !risesAt(s, last, t))
        --last;
    if (last <= first)
        return BlockFault::Irregular;

    // A steady wave rises once a period: no stretch without a rise (the block's
    // edges included) is much longer than a period, and no two rises come much
    // closer. A gap of silence, a DC level or a slow hum makes a long stretch;
    // noise makes many close rises. Two close pairs are allowed for a noisy
    // edge that crosses twice; it changes the ratio by a sample's worth.
    const double period = static_cast<double>(last - first) / (stats.RisingCount - 1);
    const double slack = std::max(3.0, period / 8);
    const double longest = period + slack, shortest = period - slack;
    if (first > longest || n - last > longest)
        return BlockFault::Irregular;
    int close = 0;
    std::uint32_t previous = first;
    for (std::uint32_t i = first + 1; i <= last; ++i) {
        if (!risesAt(s, i, t))
            continue;
        const double gap = i - previous;
        if (gap > longest || (gap < shortest && ++close > 2))
            return BlockFault::Irregular;
        previous = i;
    }
    return BlockFault::None;
}

} // namespace kivo
