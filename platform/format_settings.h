// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The locale's texts for numbers and times. app/ fills one from the system
// locale; tests pass fixed ones, so no result depends on the test machine.
#include <array>
#include <string>

namespace kivo {

struct FormatSettings {
    std::string DecimalSeparator = ".";
    std::string TimeSeparator = ":";
    // Tokens: h hh n nn s ss z zzz AMPM; ':' stands for TimeSeparator.
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> LongMonthNames = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
};

} // namespace kivo
