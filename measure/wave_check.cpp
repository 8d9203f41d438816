#include "measure/wave_check.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__) && !defined(KIVO_NO_SIMD)
#include <emmintrin.h>
#endif

namespace kivo {

namespace {

// A rise: a sample above the threshold after one at or below it, as the
// analysis counts them.
inline bool risesAt(const std::uint8_t* s, std::uint32_t i, std::uint8_t t)
{
    return s[i] > t && s[i - 1] <= t;
}

// Bit j set where s[j] > t, for 16 samples.
inline unsigned aboveMask16(const std::uint8_t* s, std::uint8_t t)
{
#if defined(__SSE2__) && !defined(KIVO_NO_SIMD)
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), flip);
    const __m128i limit = _mm_set1_epi8(static_cast<char>(t ^ 0x80));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, limit)));
#else
    unsigned m = 0;
    for (unsigned j = 0; j < 16; ++j)
        m |= static_cast<unsigned>(s[j] > t) << j;
    return m;
#endif
}

// Calls f(i) for every rise i in [from, to), from >= 1, 16 samples a step: a
// block holds a rise every few dozen samples, so most steps find none.
template <typename F> bool forEachRise(const std::uint8_t* s, std::uint32_t from, std::uint32_t to, std::uint8_t t, F f)
{
    std::uint32_t i = from;
    unsigned prev = s[i - 1] > t;
    for (; i + 16 <= to; i += 16) {
        const unsigned m = aboveMask16(s + i, t);
        unsigned rises = m & ~((m << 1) | prev) & 0xFFFFu;
        prev = m >> 15;
        while (rises != 0) {
            if (!f(i + static_cast<std::uint32_t>(std::countr_zero(rises))))
                return false;
            rises &= rises - 1;
        }
    }
    for (; i < to; ++i)
        if (risesAt(s, i, t) && !f(i))
            return false;
    return true;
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
    std::uint32_t first = n;
    forEachRise(s, 1, n, t, [&](std::uint32_t i) {
        first = i;
        return false;
    });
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
    const bool steady = forEachRise(s, first + 1, last + 1, t, [&](std::uint32_t i) {
        const double gap = i - previous;
        if (gap > longest || (gap < shortest && ++close > 2))
            return false;
        previous = i;
        return true;
    });
    if (!steady)
        return BlockFault::Irregular;
    return BlockFault::None;
}

} // namespace kivo
