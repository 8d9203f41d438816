// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dates and times as texts, in the patterns of the locale.
#include "platform/format_settings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// A local date and time as the user reads it.
struct CivilTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
    int utcOffsetMinutes = 0; // local time minus UTC: +60 in Berlin in winter
};

// Pattern letters: d dd (day), m mm mmmm (month; minutes right after h),
// yy yyyy, h hh, n nn (minutes), s ss, z zzz, AMPM (12-hour clock with the
// locale's designators), ':' (the time separator); text in quotes is kept as
// it is, every other character too.
std::string FormatDateTime(std::string_view pattern, const CivilTime& t, const FormatSettings& fs);

// The time of day in the locale's long time form.
std::string TimeToStr(const CivilTime& t, const FormatSettings& fs);

// The moment a local time with its offset names, in ms since 1970 UTC, and back.
std::int64_t CivilToUtcMs(const CivilTime& t);
CivilTime UtcMsToCivil(std::int64_t utcMs, int utcOffsetMinutes);

// ISO 8601 with milliseconds and the UTC offset, whatever the locale:
// "2026-12-16T07:45:01.003+01:00".
std::string IsoLocalTime(const CivilTime& t);

} // namespace kivo
