// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/general_number.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kivo {

namespace {

using U128 = unsigned __int128;

constexpr std::uint64_t Pow10[20] = {1ULL,
                                     10ULL,
                                     100ULL,
                                     1000ULL,
                                     10000ULL,
                                     100000ULL,
                                     1000000ULL,
                                     10000000ULL,
                                     100000000ULL,
                                     1000000000ULL,
                                     10000000000ULL,
                                     100000000000ULL,
                                     1000000000000ULL,
                                     10000000000000ULL,
                                     100000000000000ULL,
                                     1000000000000000ULL,
                                     10000000000000000ULL,
                                     100000000000000000ULL,
                                     1000000000000000000ULL,
                                     10000000000000000000ULL};

// "00" to "99".
constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                         "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                         "8081828384858687888990919293949596979899";

// Exactly `width` digits of v (v < 10^width), zeros in front, at p.
inline void WriteFixedByPairs(char* p, std::uint64_t v, int width)
{
    char* e = p + width;
    for (; width >= 2; width -= 2) {
        const auto r = static_cast<std::uint32_t>(v % 100);
        v /= 100;
        e -= 2;
        std::memcpy(e, Pairs + 2 * r, 2);
    }
    if (width == 1)
        *--e = static_cast<char>('0' + v);
}

// The eight digits of v < 10^8, zeros in front, as eight characters in the
// order of a little-endian word: two 4-digit halves, then four pairs, then
// eight digits are split at once in the lanes of one 64-bit word, where
// division by 100 digit pair after digit pair waited on each step.
inline std::uint64_t EightDigits(std::uint32_t v)
{
    const std::uint64_t halves = v / 10000 | std::uint64_t{v % 10000} << 32;
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL; // x / 100 below 10^4
    const std::uint64_t pairs = ((halves - 100 * hundreds) << 16) + hundreds;
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL; // x / 10 below 100
    return (tens + ((pairs - 10 * tens) << 8)) + 0x3030303030303030ULL;
}

inline void WriteFixed(char* p, std::uint64_t v, int width)
{
    if constexpr (std::endian::native != std::endian::little) {
        WriteFixedByPairs(p, v, width);
    } else {
        constexpr std::uint64_t Eight = 100000000;
        while (width > 8) {
            width -= 8;
            const std::uint64_t d = EightDigits(static_cast<std::uint32_t>(v % Eight));
            std::memcpy(p + width, &d, 8);
            v /= Eight;
        }
        // The last `width` characters of eight.
        std::uint64_t d = EightDigits(static_cast<std::uint32_t>(v)) >> (8 * (8 - width) & 63);
        if (width == 8) {
            std::memcpy(p, &d, 8);
            return;
        }
        if (width & 4) {
            std::memcpy(p, &d, 4);
            p += 4, d >>= 32;
        }
        if (width & 2) {
            std::memcpy(p, &d, 2);
            p += 2, d >>= 16;
        }
        if (width & 1)
            *p = static_cast<char>(d);
    }
}

// The decimal digits of v, v > 0.
inline int DigitCount(std::uint64_t v)
{
    const int t = ((64 - __builtin_clzll(v)) * 1233) >> 12; // bits * log10(2), one short at most
    return t + (v >= Pow10[t]);
}

// The fraction f / 2^128 times c (c < 2^64): returns the whole part that
// comes out of it, and f keeps the rest. Two 64-bit multiplications, where
// a fraction held at a varying binary point needed shifts of 128 bits.
inline std::uint64_t TakeDigits(U128& f, std::uint64_t c)
{
    const U128 lo = U128(static_cast<std::uint64_t>(f)) * c;
    const U128 hi = U128(static_cast<std::uint64_t>(f >> 64)) * c;
    const U128 mid = (lo >> 64) + static_cast<std::uint64_t>(hi);
    f = (mid << 64) | static_cast<std::uint64_t>(lo);
    return static_cast<std::uint64_t>(hi >> 64) + static_cast<std::uint64_t>(mid >> 64);
}

char* Fallback(char* out, long double value, int precision)
{
    return std::to_chars(out, out + 64, value, std::chars_format::general, precision).ptr;
}

} // namespace

namespace {

// |value| = m / 2^64 * 2^e2, m's top bit set; false for zero, a subnormal,
// an infinity or a NaN.
bool Mantissa(long double value, std::uint64_t& m, int& e2)
{
    if constexpr (std::numeric_limits<long double>::digits == 64) {
        // x87 extended: the 64-bit mantissa, then sign and exponent; read
        // directly, frexp and ldexp cost as much as the digits.
        unsigned char raw[sizeof(long double)];
        std::memcpy(raw, &value, sizeof raw);
        std::uint16_t se = 0;
        std::memcpy(&m, raw, 8);
        std::memcpy(&se, raw + 8, 2);
        const int biased = se & 0x7fff;
        if (biased == 0 || biased == 0x7fff || !(m >> 63))
            return false;
        e2 = biased - 16382;
    } else {
        if (!std::isfinite(value) || value == 0)
            return false;
        const long double f = std::frexp(std::fabs(value), &e2);
        m = static_cast<std::uint64_t>(std::ldexp(f, 64));
    }
    return true;
}

// The digits of a value below 1 (f / 2^128, never zero) from its first
// significant one on. True when its first run of 19 already decided the
// rounding (`above`, `tie`); else the caller takes the rest of the digits.
bool FractionDigits(U128& f, int precision, char* tmpDigits, int& n, int& exp10, bool& above, bool& tie)
{
    // Runs of 19 zeros go by until the first digit that is not zero.
    int zeros = 0;
    std::uint64_t chunk = 0;
    while ((chunk = TakeDigits(f, Pow10[19])) == 0)
        zeros += 19;
    const int d = DigitCount(chunk);
    exp10 = -(zeros + 19 - d) - 1;
    if (d <= precision) {
        WriteFixed(tmpDigits, chunk, d);
        n = d;
        return false;
    }
    // More digits than asked for: the chunk's tail and f round them.
    const std::uint64_t scale = Pow10[d - precision];
    const std::uint64_t tail = chunk % scale;
    WriteFixed(tmpDigits, chunk / scale, precision);
    n = precision;
    above = tail > scale / 2 || (tail == scale / 2 && f != 0);
    tie = tail == scale / 2 && f == 0;
    return true;
}

// To nearest, a tie to the even digit, as printf rounds.
void RoundDigits(char* tmpDigits, int n, bool above, bool tie, int& exp10)
{
    if (!(above || (tie && ((tmpDigits[n - 1] - '0') & 1))))
        return;
    int i = n - 1;
    while (i >= 0 && tmpDigits[i] == '9')
        tmpDigits[i--] = '0';
    if (i >= 0) {
        ++tmpDigits[i];
    } else {
        tmpDigits[0] = '1'; // 99.9 became 100: one more place before the point
        ++exp10;
    }
}

} // namespace

bool SignificantDigits(long double value, int precision, char* digits, int& exp10)
{
    // The exact expansion below holds the mantissa in 64 bits (x87 extended,
    // or double); a wider long double goes the library's way.
    if (std::numeric_limits<long double>::digits > 64 || precision < 1 || precision > 40)
        return false;
    int e2 = 0;
    std::uint64_t m = 0;
    if (!Mantissa(value, m, e2))
        return false;
    const int k = 64 - e2; // |value| = m / 2^k
    // Whole parts of more than 64 bits, and values below 2^-64 whose
    // fraction does not fit 128 bits, are left to the library.
    if (k < 1 || k > 128)
        return false;
    // |value| = whole + f / 2^128, exactly.
    std::uint64_t whole = 0;
    U128 f = 0;
    if (k >= 64) {
        f = U128(m) << (128 - k);
    } else {
        whole = m >> k;
        f = U128(m & ((std::uint64_t{1} << k) - 1)) << (128 - k);
    }
    // The digits from the first significant one on: the whole part's, then
    // the fraction's in runs of up to 19; what is left of f rounds them.
    char tmpDigits[64];
    int n = 0;
    bool above = false, tie = false, decided = false;
    if (whole > 0) {
        n = static_cast<int>(std::to_chars(tmpDigits, tmpDigits + 24, whole).ptr - tmpDigits);
        if (n > precision)
            return false;
        exp10 = n - 1;
    } else {
        decided = FractionDigits(f, precision, tmpDigits, n, exp10, above, tie);
    }
    if (!decided) {
        while (n < precision) {
            const int r = std::min(19, precision - n);
            WriteFixed(tmpDigits + n, TakeDigits(f, Pow10[r]), r);
            n += r;
        }
        const U128 half = U128(1) << 127;
        above = f > half;
        tie = f == half;
    }
    RoundDigits(tmpDigits, n, above, tie, exp10);
    std::memcpy(digits, tmpDigits, static_cast<std::size_t>(precision));
    return true;
}

namespace {

constexpr std::uint64_t Pow5[17] = {1,         5,          25,         125,         625,         3125,
                                    15625,     78125,      390625,     1953125,     9765625,     48828125,
                                    244140625, 1220703125, 6103515625, 30517578125, 152587890625};

// A value with at most 16 bits after the binary point and a short whole part
// (a block's average level, a frequency) is written from its bits: its exact
// decimal expansion is short enough to need no rounding, which is what the
// general format then shows. Null when the value is not of that kind.
char* WriteShortBinaryFraction(char* out, long double value, int precision)
{
    if constexpr (std::numeric_limits<long double>::digits != 64) {
        return nullptr;
    } else {
        unsigned char raw[sizeof(long double)];
        std::memcpy(raw, &value, sizeof raw);
        std::uint64_t m = 0;
        std::uint16_t se = 0;
        std::memcpy(&m, raw, 8);
        std::memcpy(&se, raw + 8, 2);
        const int biased = se & 0x7fff;
        if (biased == 0 || biased == 0x7fff || !(m >> 63)) // zero, subnormal, infinite, NaN
            return nullptr;
        // |value| = odd * 2^-bits, odd an odd integer
        const int zeros = __builtin_ctzll(m);
        const std::uint64_t odd = m >> zeros;
        int bits = 64 - (biased - 16382) - zeros;
        if (bits > 16 || bits < -16)
            return nullptr;
        std::uint64_t whole = 0, fraction = 0; // the fraction as `bits` decimal digits
        if (bits <= 0) {
            if (odd >= (std::uint64_t{1} << 20))
                return nullptr;
            whole = odd << -bits;
            bits = 0;
        } else {
            whole = odd >> bits;
            fraction = (odd & ((std::uint64_t{1} << bits) - 1)) * Pow5[bits];
        }
        if (whole >= 100000)
            return nullptr;
        char* p = out;
        if (se >> 15)
            *p++ = '-';
        char* const wholeStart = p;
        p = std::to_chars(p, p + 8, whole).ptr;
        // Significant digits: the whole part's and the fraction's; below one,
        // the fraction's from its first non-zero one. Below 1e-4 the general
        // format turns to an exponent.
        int significant = bits;
        if (whole > 0)
            significant += static_cast<int>(p - wholeStart);
        else if (fraction < Pow10[std::max(0, bits - 4)] && bits >= 4)
            return nullptr;
        if (significant > precision)
            return nullptr;
        if (bits > 0) {
            *p++ = '.';
            WriteFixed(p, fraction, bits); // ends in 5: no zeros to trim
            p += bits;
        }
        return p;
    }
}

} // namespace

char* WriteGeneral(char* out, long double value, int precision)
{
    if (char* end = WriteShortBinaryFraction(out, value, precision))
        return end;
    char digits[48];
    int exp10 = 0;
    if (!SignificantDigits(value, precision, digits, exp10)) // it refuses what it does not cover
        return Fallback(out, value, precision);
    int n = precision;
    while (n > 1 && digits[n - 1] == '0')
        --n;

    char* p = out;
    if (std::signbit(value))
        *p++ = '-';
    if (exp10 < -4 || exp10 >= precision) {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, static_cast<std::size_t>(n - 1));
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = exp10 < 0 ? '-' : '+';
        const int a = exp10 < 0 ? -exp10 : exp10;
        if (a < 10)
            *p++ = '0';
        return std::to_chars(p, p + 8, a).ptr;
    }
    if (exp10 < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int z = -1; z > exp10; --z)
            *p++ = '0';
        std::memcpy(p, digits, static_cast<std::size_t>(n));
        return p + n;
    }
    const int before = exp10 + 1;
    for (int i = 0; i < before; ++i)
        *p++ = i < n ? digits[i] : '0';
    if (n > before) {
        *p++ = '.';
        std::memcpy(p, digits + before, static_cast<std::size_t>(n - before));
        p += n - before;
    }
    return p;
}

} // namespace kivo
