#include "measure/wave_check.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kivo {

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

    // The hysteresis state: up from a high sample until a low one. As a carry
    // chain, up[i] = high[i] | (neither[i] & up[i - 1]), which one addition
    // per word forms: generate where high, propagate where neither.
    bool up = samples[0] > stats.Avg;
    const std::uint32_t tail = n % 64;
    for (std::uint32_t w = 0; w < words; ++w) {
        const std::uint64_t valid = (w + 1 == words && tail != 0) ? (std::uint64_t{1} << tail) - 1 : ~std::uint64_t{0};
        const std::uint64_t g = high_[w];
        const std::uint64_t below = ~low_[w] & valid;
        const std::uint64_t p = ~(g | below);
        const std::uint64_t a = g | p, b = g;
        std::uint64_t sum = a + b;
        bool carry = sum < a;
        const std::uint64_t withIn = sum + (up ? 1 : 0);
        carry = carry || withIn < sum;
        const std::uint64_t into = withIn ^ a ^ b; // the carry into each bit
        const std::uint64_t state = (into >> 1) | (std::uint64_t{carry} << 63);
        std::uint64_t starts = state & ~((state << 1) | (up ? 1 : 0));
        up = carry;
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
    const BlockFault fault = judge(n, valid);
    if (fault != BlockFault::Gap && fault != BlockFault::Noise)
        return fault;
    const WaveShape wide = shape_;
    findCycles(samples, n, stats, NarrowHysteresisShare);
    if (const BlockFault narrow = judge(n, valid); narrow == BlockFault::None)
        return narrow;
    shape_ = wide; // the reason as the usual band saw it
    return fault;
}

BlockFault WaveCheck::judge(std::uint32_t n, bool valid)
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
    if (longest > GapPeriods * median)
        return BlockFault::Gap;
    const auto shortOnes = static_cast<std::size_t>(
        std::count_if(periods_.begin(), periods_.end(), [median](std::uint32_t d) { return 2 * d < median; }));
    if (static_cast<double>(shortOnes) > ShortPeriodShare * static_cast<double>(periods_.size()))
        return BlockFault::Noise;
    return BlockFault::None;
}

} // namespace kivo
