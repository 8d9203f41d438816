#pragma once
// A number as printf's "%.*Lg" writes it (std::to_chars, general, precision),
// digit for digit, without printf's multi-precision arithmetic for the values
// a measurement makes; other values go to std::to_chars.
#include <string>

namespace kivo {

// Writes `value` with `precision` significant digits (1..40) at `out`, which
// has room for 64 characters; returns the end.
char* WriteGeneral(char* out, long double value, int precision);

inline void AppendGeneral(std::string& line, long double value, int precision)
{
    char buf[64];
    line.append(buf, WriteGeneral(buf, value, precision));
}

} // namespace kivo
