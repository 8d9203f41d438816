// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/checked_float.h"

#include "platform/exceptions.h"

#include <cmath>

namespace kivo {

void RaiseNotFinite(Extended value)
{
    if (std::isnan(value))
        throw EInvalidOp();
    throw EOverflow();
}

Extended checkedDivide(Extended a, Extended b)
{
    if (std::isnan(a) || std::isnan(b))
        throw EInvalidOp();
    if (b == 0) {
        if (a == 0 || std::isinf(a))
            throw EInvalidOp();
        throw EZeroDivide();
    }
    if (std::isinf(a) && std::isinf(b))
        throw EInvalidOp();
    return checked(a / b);
}

double toDoubleChecked(Extended value)
{
    checked(value);
    if (std::fabs(value) > static_cast<Extended>(std::numeric_limits<double>::max())) {
        // Values that round down to the largest double still fit.
        const double d = static_cast<double>(value);
        if (std::isinf(d))
            throw EOverflow();
        return d;
    }
    return static_cast<double>(value);
}

std::int64_t roundHalfEven(Extended value)
{
    if (std::isnan(value))
        throw EInvalidOp();
    // Explicit, so a changed rounding mode elsewhere cannot alter the needle.
    Extended r = std::floor(value);
    const Extended fraction = value - r; // exact for the extended format
    // r is odd when half of it is no whole number (halving is exact; fmod
    // costs more than the rest of a block's temperature).
    if (fraction > 0.5L || (fraction == 0.5L && std::floor(r * 0.5L) != r * 0.5L))
        r += 1;
    constexpr Extended limit = 9223372036854775808.0L; // 2^63
    if (r >= limit || r < -limit)
        throw EInvalidOp();
    return static_cast<std::int64_t>(r);
}

std::int64_t roundHalfEven(double value)
{
    if (std::fabs(value) < 0x1p52) { // false for NaN
        // A conversion to an integer truncates whatever the rounding mode;
        // below 2^52 every step here is exact.
        auto r = static_cast<std::int64_t>(value);
        if (static_cast<double>(r) > value)
            --r; // now the floor
        const double fraction = value - static_cast<double>(r);
        if (fraction > 0.5 || (fraction == 0.5 && (r & 1) != 0))
            ++r;
        return r;
    }
    return roundHalfEven(static_cast<Extended>(value));
}

} // namespace kivo
