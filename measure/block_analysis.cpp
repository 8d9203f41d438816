#include "block_analysis.h"

namespace kivo {

TBlockStats AnalyseBlock(std::uint8_t* samples, std::uint32_t n, bool invert, Extended previousBlockRatio)
{
    TBlockStats s;
    s.BlockRatio = previousBlockRatio;
    if (n == 0)
        return s;

    // The integer sum is exact (n * 255 fits easily), so it equals the extended sum.
    std::uint64_t sum = 0;
    unsigned lo = 255, hi = 0;
    if (invert)
        for (std::uint32_t i = 0; i < n; ++i)
            samples[i] = static_cast<std::uint8_t>(255 - samples[i]);
    for (std::uint32_t i = 0; i < n; ++i) {
        const unsigned x = samples[i];
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
        sum += x;
    }
    s.InMin = static_cast<std::uint8_t>(lo);
    s.InMax = static_cast<std::uint8_t>(hi);
    s.Mean = static_cast<std::uint8_t>((lo + hi) >> 1);
    s.Avg = static_cast<Extended>(sum) / n;

    // For an integer x, x > sum/n exactly when x > floor(sum/n); the quotient
    // sum/n in extended lies far closer to the true value than 1/n, so this
    // integer test gives the same answer as comparing with Avg.
    const unsigned threshold = static_cast<unsigned>(sum / n);
    std::uint32_t above = 0, rising = 0;
    unsigned prevAbove = samples[0] > threshold;
    for (std::uint32_t i = 1; i < n; ++i) {
        const unsigned curAbove = samples[i] > threshold;
        above += curAbove;
        rising += curAbove & (prevAbove ^ 1u);
        prevAbove = curAbove;
    }
    s.AboveCount = above;
    s.RisingCount = rising;
    s.BlockRatio = (previousBlockRatio + static_cast<Extended>(above) + static_cast<Extended>(rising)) / n;
    s.Frequency = static_cast<Extended>(rising) * SampleRate / n;
    return s;
}

} // namespace kivo
