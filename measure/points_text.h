// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few words the points' file and their fit both say: a number as short
// as it reads back, degrees, a line of the file.
#include <charconv>
#include <cstdio>
#include <string>

namespace kivo::points_text {

inline std::string Shortest(double v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

inline std::string Degrees(double c)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", c);
    return std::string(buf) + " \u00b0C";
}

inline std::string LineWord(int line)
{
    return "line " + std::to_string(line);
}

} // namespace kivo::points_text
