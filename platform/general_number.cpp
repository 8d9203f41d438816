#include "platform/general_number.h"

#include <algorithm>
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

// Exactly `width` digits of v (v < 10^width), zeros in front, at p: the
// digits of a fraction's run are written in place, two at a time, in 32-bit
// arithmetic, which is the quicker.
inline void WriteFixed32(char* p, std::uint32_t v, int width)
{
    char* e = p + width;
    for (; width >= 2; width -= 2) {
        const std::uint32_t r = v % 100;
        v /= 100;
        e -= 2;
        std::memcpy(e, Pairs + 2 * r, 2);
    }
    if (width == 1)
        *--e = static_cast<char>('0' + v);
}

inline void WriteFixed(char* p, std::uint64_t v, int width)
{
    constexpr std::uint32_t Nine = 1000000000;
    while (width > 9) {
        width -= 9;
        WriteFixed32(p + width, static_cast<std::uint32_t>(v % Nine), 9);
        v /= Nine;
    }
    WriteFixed32(p, static_cast<std::uint32_t>(v), width);
}

char* Fallback(char* out, long double value, int precision)
{
    return std::to_chars(out, out + 64, value, std::chars_format::general, precision).ptr;
}

} // namespace

bool SignificantDigits(long double value, int precision, char* digits, int& exp10)
{
    constexpr int Bits = std::numeric_limits<long double>::digits;
    // The exact expansion below holds the mantissa in 64 bits (x87 extended,
    // or double); a wider long double goes the library's way.
    if constexpr (Bits > 64) {
        return false;
    } else {
        if (!std::isfinite(value) || value == 0 || precision < 1 || precision > 40)
            return false;
        int e2 = 0; // |value| = m / 2^64 * 2^e2, m's top bit set
        std::uint64_t m = 0;
        if constexpr (Bits == 64) {
            // x87 extended: the 64-bit mantissa, then sign and exponent; read
            // directly, frexp and ldexp cost as much as the digits.
            unsigned char raw[sizeof(long double)];
            std::memcpy(raw, &value, sizeof raw);
            std::uint16_t se = 0;
            std::memcpy(&m, raw, 8);
            std::memcpy(&se, raw + 8, 2);
            const int biased = se & 0x7fff;
            if (biased == 0 || !(m >> 63)) // subnormal
                return false;
            e2 = biased - 16382;
        } else {
            const long double f = std::frexp(std::fabs(value), &e2);
            m = static_cast<std::uint64_t>(std::ldexp(f, 64));
        }
        const int k = 64 - e2; // |value| = m / 2^k
        // Whole parts of more than 64 bits and fractions too long to be
        // multiplied by ten in 128 bits are left to the library.
        if (k < 1 || k > 124)
            return false;
        const U128 one = U128(1) << k;
        const U128 mask = one - 1;
        const std::uint64_t whole = k >= 64 ? 0 : m >> k;
        U128 frac = k >= 64 ? U128(m) : U128(m) & mask;

        // The digits from the first significant one on: the whole part, then
        // the fraction in runs of as many digits as 128 bits hold at once.
        char tmpDigits[96];
        int n = 0;
        exp10 = 0;
        if (whole > 0) {
            const char* end = std::to_chars(tmpDigits, tmpDigits + 24, whole).ptr;
            n = static_cast<int>(end - tmpDigits);
            if (n > precision)
                return false;
            exp10 = n - 1;
        }
        const int run = std::min(19, (128 - k) * 3 / 10); // 10^run * 2^k < 2^128
        if (run < 1)
            return false;
        int zeros = 0; // leading zeros of a fraction below one
        while (n < precision + 1 && frac != 0) {
            // Past the first significant digit, only as many as are needed:
            // the precision's and one more, with the rest of `frac` to round.
            const int r = n == 0 ? run : std::min(run, precision + 1 - n);
            frac *= Pow10[r];
            const auto chunk = static_cast<std::uint64_t>(frac >> k);
            frac &= mask;
            WriteFixed(tmpDigits + n, chunk, r);
            if (n > 0) {
                n += r;
                continue;
            }
            int z = 0;
            while (z < run && tmpDigits[z] == '0')
                ++z;
            zeros += z;
            n = run - z;
            if (z > 0 && n > 0)
                std::memmove(tmpDigits, tmpDigits + z, static_cast<std::size_t>(n));
        }
        if (n == 0)
            return false;
        if (whole == 0)
            exp10 = -zeros - 1;
        // Digits past the precision decide the rounding with what is left.
        bool above = false, tie = false;
        if (n > precision) {
            const char next = tmpDigits[precision];
            bool restZero = frac == 0;
            for (int i = precision + 1; i < n && restZero; ++i)
                restZero = tmpDigits[i] == '0';
            above = next > '5' || (next == '5' && !restZero);
            tie = next == '5' && restZero;
            n = precision;
        } else {
            while (n < precision)
                tmpDigits[n++] = '0';
            const U128 half = one >> 1;
            above = frac > half;
            tie = frac == half;
        }
        // To nearest, a tie to the even digit, as printf rounds.
        if (above || (tie && ((tmpDigits[n - 1] - '0') & 1))) {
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
        std::memcpy(digits, tmpDigits, static_cast<std::size_t>(precision));
        return true;
    }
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
        if (value < 0)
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
    if (value < 0)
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
