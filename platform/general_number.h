// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A number as printf's "%.*Lg" writes it (std::to_chars, general, precision),
// digit for digit, without printf's multi-precision arithmetic for the values
// a measurement makes; other values go to std::to_chars.
namespace kivo {

// The first `precision` (1..40) significant decimal digits of |value|, rounded
// to nearest with a tie to even as printf rounds, into `digits`, and the
// decimal exponent of the first. False for what the exact expansion does not
// cover (zero, infinities, NaN, subnormals, |value| at or above 2^64, tiny
// values): the caller asks the library then.
bool SignificantDigits(long double value, int precision, char* digits, int& exp10);

// Writes `value` with `precision` significant digits (1..40) at `out`, which
// has room for 64 characters; returns the end.
char* WriteGeneral(char* out, long double value, int precision);

} // namespace kivo
