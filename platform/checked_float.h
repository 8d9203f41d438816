// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Floating point that reports instead of producing infinities or NaN.
// Running values are held in long double: the x87 extended format on x86
// (64-bit significand), IEEE quadruple on 64-bit ARM Linux (113 bits), whose
// figures agree with x86's at every place Kivo shows. Stored values are doubles.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kivo {

using Extended = long double;
// A long double that is only a double (MSVC, Apple Silicon) loses the running
// sums' last digits: such a build needs an extended type of its own.
static_assert(std::numeric_limits<Extended>::digits >= 64,
              "the measurement needs a long double of at least 64 significand bits");

// Raises EOverflow for an infinity and EInvalidOp for a NaN.
[[noreturn]] void RaiseNotFinite(Extended value);

// Raises EOverflow for an infinity and EInvalidOp for a NaN; returns the value
// otherwise. Inline: the measurement checks several values a block.
inline Extended checked(Extended value)
{
    if (!std::isfinite(value)) [[unlikely]]
        RaiseNotFinite(value);
    return value;
}

// a / b with the errors of the floating-point unit: 0/0 (or NaN) is an invalid
// operation, x/0 a division by zero, a quotient beyond range an overflow.
Extended checkedDivide(Extended a, Extended b);

// The checks of toDouble below, out of line: a value beyond the double range
// is an overflow, a NaN an invalid operation.
double toDoubleChecked(Extended value);

// Stores an extended value as a double; a value beyond the double range is an overflow.
inline double toDouble(Extended value)
{
    // A NaN fails the comparison and goes the checked way too.
    if (std::fabs(value) <= static_cast<Extended>(std::numeric_limits<double>::max())) [[likely]]
        return static_cast<double>(value);
    return toDoubleChecked(value);
}

// Nearest 64-bit integer, an exact half going to the even neighbour. Out of the
// 64-bit range (or NaN) is an invalid operation, as the unit's integer store is.
std::int64_t roundHalfEven(Extended value);
// The same for a double, the same results; below 2^52 without the x87 unit,
// whose rounding-mode switches cost ten times the rest.
std::int64_t roundHalfEven(double value);

} // namespace kivo
