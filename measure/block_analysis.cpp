// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/block_analysis.h"

#include "measure/simd.h"

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

// The two passes run 16 samples at a time where SSE2 is there (every x86-64),
// with byte counters that are emptied before they can wrap. Results are exact
// integers, so they equal the scalar definition bit for bit.
#if defined(__SSE2__) && !defined(KIVO_NO_SIMD)
constexpr std::uint32_t Lanes = 16;

inline __m128i load(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The sum of the 16 bytes of v.
inline std::uint32_t byteSum(__m128i v)
{
    const __m128i pairs = _mm_sad_epu8(v, _mm_setzero_si128());
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(pairs) + _mm_extract_epi16(pairs, 4));
}
#endif

struct Levels {
    std::uint64_t sum = 0; // wide enough for any block length
    std::uint8_t lo = 255, hi = 0;
};

// Where the processor has AVX2, the passes take 32 samples at a time.
#if defined(KIVO_AVX2)

// The levels of the first n - n % 32 samples; returns how many that is.
__attribute__((target("avx2"))) std::uint32_t levelsAvx2(const std::uint8_t* s, std::uint32_t n, Levels& r)
{
    constexpr std::uint32_t Wide = 32;
    const __m256i zero = _mm256_setzero_si256();
    __m256i vlo = _mm256_set1_epi8(-1), vhi = zero, vsum = zero;
    std::uint32_t i = 0;
    for (; i + Wide <= n; i += Wide) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        vlo = _mm256_min_epu8(vlo, x);
        vhi = _mm256_max_epu8(vhi, x);
        vsum = _mm256_add_epi64(vsum, _mm256_sad_epu8(x, zero));
    }
    alignas(32) std::uint8_t lo[Wide], hi[Wide];
    alignas(32) std::uint64_t sums[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lo), vlo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(hi), vhi);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), vsum);
    for (std::uint32_t k = 0; k < Wide; ++k) {
        r.lo = std::min(r.lo, lo[k]);
        r.hi = std::max(r.hi, hi[k]);
    }
    r.sum = sums[0] + sums[1] + sums[2] + sums[3];
    return i;
}
#endif

Levels levels(const std::uint8_t* s, std::uint32_t n)
{
    Levels r;
    std::uint32_t i = 0;
#if defined(KIVO_AVX2)
    if (HasAvx2())
        i = levelsAvx2(s, n, r);
    else
#endif
    {
#if defined(__SSE2__) && !defined(KIVO_NO_SIMD)
        __m128i vlo = _mm_set1_epi8(-1), vhi = _mm_setzero_si128(), vsum = _mm_setzero_si128();
        for (; i + Lanes <= n; i += Lanes) {
            const __m128i x = load(s + i);
            vlo = _mm_min_epu8(vlo, x);
            vhi = _mm_max_epu8(vhi, x);
            vsum = _mm_add_epi64(vsum, _mm_sad_epu8(x, _mm_setzero_si128()));
        }
        alignas(16) std::uint8_t lo[16], hi[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lo), vlo);
        _mm_store_si128(reinterpret_cast<__m128i*>(hi), vhi);
        for (std::uint32_t k = 0; k < Lanes; ++k) {
            r.lo = std::min(r.lo, lo[k]);
            r.hi = std::max(r.hi, hi[k]);
        }
        r.sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(vsum)) +
                static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(vsum, 8)));
#endif
    }
    for (; i < n; ++i) {
        r.lo = std::min(r.lo, s[i]);
        r.hi = std::max(r.hi, s[i]);
        r.sum += s[i];
    }
    return r;
}

#if defined(KIVO_AVX2)
// The "above" bits of 32 samples from s: unsigned x > t is a signed compare of
// both with the top bit flipped.
__attribute__((target("avx2"))) inline std::uint32_t aboveMask(const std::uint8_t* s, __m256i flippedThreshold)
{
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), flip);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(x, flippedThreshold)));
}

// The crossings of the first n - n % 32 samples, sample 0 counted as above
// and as no rise (see below); returns how many samples that is. The compare
// masks of 64 samples are 64 bits of the map as it stands: a rise is a bit
// set whose lower neighbour (or the last bit of the step before) is clear.
__attribute__((target("avx2,popcnt"))) std::uint32_t crossingsAvx2(const std::uint8_t* s, std::uint32_t n,
                                                                   std::uint8_t threshold, std::uint32_t& above,
                                                                   std::uint32_t& rising, unsigned char* map)
{
    const __m256i vt = _mm256_set1_epi8(static_cast<char>(threshold ^ 0x80));
    std::uint64_t carry = 1;
    std::uint32_t j = 0;
    for (; j + 64 <= n; j += 64) {
        const std::uint64_t m = aboveMask(s + j, vt) | std::uint64_t{aboveMask(s + j + 32, vt)} << 32;
        const std::uint64_t rise = m & ~((m << 1) | carry);
        carry = m >> 63;
        above += static_cast<std::uint32_t>(__builtin_popcountll(m));
        rising += static_cast<std::uint32_t>(__builtin_popcountll(rise));
        if (map != nullptr)
            std::memcpy(map + j / 8, &rise, sizeof rise);
    }
    if (j + 32 <= n) {
        const std::uint32_t m = aboveMask(s + j, vt);
        const std::uint32_t rise = m & ~((m << 1) | static_cast<std::uint32_t>(carry));
        above += static_cast<std::uint32_t>(__builtin_popcount(m));
        rising += static_cast<std::uint32_t>(__builtin_popcount(rise));
        if (map != nullptr)
            std::memcpy(map + j / 8, &rise, sizeof rise);
        j += 32;
    }
    return j;
}
#endif

#if defined(KIVO_AVX2)
// The "above" bits of the first n - n % 32 samples into the map's bytes.
__attribute__((target("avx2"))) std::uint32_t aboveMapAvx2(const std::uint8_t* s, std::uint32_t n,
                                                           std::uint8_t threshold, unsigned char* map)
{
    const __m256i vt = _mm256_set1_epi8(static_cast<char>(threshold ^ 0x80));
    std::uint32_t j = 0;
    for (; j + 32 <= n; j += 32) {
        const std::uint32_t m = aboveMask(s + j, vt);
        std::memcpy(map + j / 8, &m, sizeof m);
    }
    return j;
}
#endif

#if defined(__SSE2__) && !defined(KIVO_NO_SIMD)
// The same 16 samples at a time. Unsigned x > t is a signed compare of both
// with the top bit flipped. Each sample's "above" mask is compared with its
// neighbour's by shifting the mask one byte, so every sample is loaded and
// compared once.
std::uint32_t crossingsSse2(const std::uint8_t* s, std::uint32_t n, std::uint8_t threshold, std::uint32_t& above,
                            std::uint32_t& rising, unsigned char* map)
{
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i vt = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
    __m128i carry = _mm_set1_epi8(-1);
    std::uint32_t j = 0;
    while (j + Lanes <= n) {
        const std::uint32_t end = std::min(n - n % Lanes, j + 255 * Lanes);
        __m128i a = _mm_setzero_si128(), r = _mm_setzero_si128();
        for (; j < end; j += Lanes) {
            const __m128i cur = _mm_cmpgt_epi8(_mm_xor_si128(load(s + j), flip), vt);
            const __m128i prev = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(carry, 15));
            carry = cur;
            const __m128i rise = _mm_andnot_si128(prev, cur);
            a = _mm_sub_epi8(a, cur);
            r = _mm_sub_epi8(r, rise);
            if (map != nullptr) {
                const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(rise));
                std::memcpy(map + j / 8, &bits, sizeof bits);
            }
        }
        above += byteSum(a);
        rising += byteSum(r);
    }
    return j;
}
#endif

// Samples above the threshold (from the second on) and rises across it; with
// a map, the rises' places too (a check of the wave reads them there instead
// of comparing every sample again).
void crossings(const std::uint8_t* s, std::uint32_t n, std::uint8_t threshold, std::uint32_t& above,
               std::uint32_t& rising, std::uint64_t* rises)
{
    above = 0;
    rising = 0;
    std::uint32_t i = 1;
#if defined(__SSE2__) && !defined(KIVO_NO_SIMD)
    // The vector passes take sample 0 as above its (missing) predecessor, so
    // it is no rise, and take it back out of the above count here. Their rises
    // are the map's bits as they stand: x86 is little-endian, so a step's
    // bits are the map's bytes (copied as bytes: the map is words).
    auto* const map = reinterpret_cast<unsigned char*>(rises);
    std::uint32_t j = 0;
#if defined(KIVO_AVX2)
    if (HasAvx2())
        j = crossingsAvx2(s, n, threshold, above, rising, map);
    else
#endif
        j = crossingsSse2(s, n, threshold, above, rising, map);
    if (j > 0) {
        above -= s[0] > threshold;
        i = j;
    }
#endif
    // The map past the samples the vector pass wrote: empty, then the rest's rises.
    if (rises != nullptr)
        std::memset(reinterpret_cast<unsigned char*>(rises) + i / 8, 0, RiseWords(n) * sizeof *rises - i / 8);
    for (; i < n; ++i) {
        const std::uint32_t cur = s[i] > threshold;
        const std::uint32_t rise = cur & static_cast<std::uint32_t>(s[i - 1] <= threshold);
        above += cur;
        rising += rise;
        if (rises != nullptr)
            rises[i / 64] |= std::uint64_t{rise} << (i % 64);
    }
}

} // namespace

void AboveMap(const std::uint8_t* s, std::uint32_t n, std::uint8_t threshold, std::uint64_t* map)
{
    std::uint32_t i = 0;
    auto* const bytes = reinterpret_cast<unsigned char*>(map);
#if defined(__SSE2__) && !defined(KIVO_NO_SIMD)
#if defined(KIVO_AVX2)
    if (HasAvx2()) {
        i = aboveMapAvx2(s, n, threshold, bytes);
    } else
#endif
    {
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i vt = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
        for (; i + Lanes <= n; i += Lanes) {
            const auto bits =
                static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_xor_si128(load(s + i), flip), vt)));
            std::memcpy(bytes + i / 8, &bits, sizeof bits);
        }
    }
#endif
    std::memset(bytes + i / 8, 0, RiseWords(n) * sizeof *map - i / 8);
    for (; i < n; ++i)
        map[i / 64] |= std::uint64_t{s[i] > threshold} << (i % 64);
}

TBlockStats AnalyseBlock(std::uint8_t* samples, std::uint32_t n, bool invert, Extended previousBlockRatio,
                         std::uint64_t* rises)
{
    TBlockStats s;
    s.BlockRatio = previousBlockRatio;
    if (n == 0)
        return s;

    if (invert)
        for (std::uint32_t i = 0; i < n; ++i)
            samples[i] = static_cast<std::uint8_t>(255 - samples[i]);

    const Levels l = levels(samples, n);
    const std::uint64_t sum = l.sum;
    const std::uint8_t lo = l.lo, hi = l.hi;
    s.InMin = lo;
    s.InMax = hi;
    s.Mean = static_cast<std::uint8_t>((unsigned(lo) + hi) >> 1);
    s.Avg = static_cast<Extended>(sum) / n;

    // For an integer x, x > sum/n exactly when x > floor(sum/n); the quotient
    // sum/n in extended lies far closer to the true value than 1/n, so this
    // integer test gives the same answer as comparing with Avg.
    std::uint32_t above = 0, rising = 0;
    crossings(samples, n, static_cast<std::uint8_t>(sum / n), above, rising, rises);
    s.AboveCount = above;
    s.RisingCount = rising;
    s.BlockRatio = (previousBlockRatio + static_cast<Extended>(above) + static_cast<Extended>(rising)) / n;
    s.Frequency = static_cast<Extended>(rising) * SampleRate / n;
    return s;
}

} // namespace kivo
