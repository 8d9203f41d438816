#include "measure/wave_check.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kivo {

BlockFault CheckBlock(const std::uint64_t* rises, std::uint32_t n, const TBlockStats& stats, bool valid)
{
    if (n == 0)
        return BlockFault::Empty;
    if (!valid)
        return BlockFault::TooSlow;
    if (stats.InMax - stats.InMin < FlatSpan)
        return BlockFault::Flat;
    if (stats.RisingCount < 2)
        return BlockFault::None; // too few rises to judge (a short block): the frequency test decides

    const std::uint32_t words = RiseWords(n);
    std::uint32_t w = 0;
    while (w < words && rises[w] == 0)
        ++w;
    std::uint32_t last = words;
    while (last > 0 && rises[last - 1] == 0)
        --last;
    if (w == words)
        return BlockFault::Irregular;
    const std::uint32_t first = w * 64 + static_cast<std::uint32_t>(std::countr_zero(rises[w]));
    last = (last - 1) * 64 + 63 - static_cast<std::uint32_t>(std::countl_zero(rises[last - 1]));
    if (last <= first)
        return BlockFault::Irregular;

    // A steady wave rises once a period: no stretch without a rise (the block's
    // edges included) is much longer than a period, and no two rises come much
    // closer. A gap of silence, a DC level or a slow hum makes a long stretch;
    // noise makes many close rises. Two close pairs are allowed for a noisy
    // edge that crosses twice; it changes the ratio by a sample's worth.
    const double period = static_cast<double>(last - first) / (stats.RisingCount - 1);
    const double slack = std::max(3.0, period / 8);
    // Gaps are whole samples: longer than `longest` is longer than its floor,
    // shorter than `shortest` is shorter than its ceiling.
    const auto longest = static_cast<std::uint32_t>(std::floor(period + slack));
    const auto shortest = static_cast<std::int64_t>(std::ceil(period - slack));
    if (first > longest || n - last > longest)
        return BlockFault::Irregular;
    int close = 0;
    std::uint32_t previous = first;
    std::uint64_t bits = rises[w] & (rises[w] - 1); // the first rise is the start
    for (;;) {
        while (bits != 0) {
            const std::uint32_t i = w * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
            const std::uint32_t gap = i - previous;
            if (gap > longest || (gap < shortest && ++close > 2))
                return BlockFault::Irregular;
            previous = i;
            bits &= bits - 1;
        }
        if (++w == words)
            return BlockFault::None;
        bits = rises[w];
    }
}

} // namespace kivo
