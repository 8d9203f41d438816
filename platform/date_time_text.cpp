// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/date_time_text.h"

#include <cctype>
#include <cstdio>

namespace kivo {

namespace {

// Turns a local date and time into text by a locale pattern or as ISO 8601, and converts between
// civil dates and milliseconds since 1970 UTC. The formatter walks the pattern once from left to
// right: quoted text and the AM/PM mark are dealt with first, then each run of one letter goes to
// a helper that picks the value and its width. One flag passes from run to run, because the
// meaning of "m" depends on what came before. The conversions go through a count of days, using
// integer arithmetic alone and the offset carried in the value, so they consult no time zone data.
std::string pad(int v, int width)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

size_t run(std::string_view p, size_t i)
{
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
    size_t j = i;
    while (j < p.size() && std::tolower(static_cast<unsigned char>(p[j])) == c)
        ++j;
    return j - i;
}

// Only the pattern is lowered, so `word` must be given in lower case; `i` must not exceed the
// pattern's size, or the unsigned subtraction wraps.
bool startsWithNoCase(std::string_view p, size_t i, std::string_view word)
{
    if (p.size() - i < word.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(p[i + k])) != word[k])
            return false;
    return true;
}

// One field of the pattern (`f`: its letters, `lc` the first in lower case).
// `afterHour`: whether the last date or time field was an hour, so that "m"
// means minutes; separators and literal text leave it as it was.
std::string field(std::string_view f, char lc, const CivilTime& t, int hour, bool& afterHour, const FormatSettings& fs)
{
    const size_t n = f.size();
    const auto number = [n](int v, size_t width) {
        // A run shorter than `width` gives the bare number: day 5 is "5" for "d" and "05" for
        // "dd", and 7 ms is "7" for "zz" but "007" for "zzz".
        return n >= width ? pad(v, static_cast<int>(width)) : std::to_string(v);
    };
    // Read before the flag is updated, since "m" itself clears it: in "hh:mm mm" the first is
    // minutes, the second the month.
    const bool minutes = afterHour && n <= 2;
    if (std::string_view("dmyhnsz").find(lc) != std::string_view::npos)
        afterHour = lc == 'h';
    switch (lc) {
    case 'd': return number(t.day, 2);
    case 'm':
        if (minutes)
            return number(t.minute, 2);
        return n >= 4 ? fs.LongMonthNames[static_cast<size_t>(t.month - 1)] : number(t.month, 2);
    case 'y': return n <= 2 ? pad(t.year % 100, 2) : pad(t.year, 4);
    case 'h': return number(hour, 2);
    case 'n': return number(t.minute, 2);
    case 's': return number(t.second, 2);
    case 'z': return number(t.msec, 3);
    case ':': return fs.TimeSeparator;
    default: return std::string(f);
    }
}

} // namespace

std::string FormatDateTime(std::string_view p, const CivilTime& t, const FormatSettings& fs)
{
    // A 12-hour clock when the pattern names the designators.
    bool twelve = false;
    // Searched ahead of the output, because the hour usually stands before the designator that
    // changes it. Hours 0 and 12 both read 12, and 13 reads 1.
    for (size_t i = 0; i < p.size(); ++i)
        if (startsWithNoCase(p, i, "ampm"))
            twelve = true;
    const int hour = twelve ? (t.hour % 12 == 0 ? 12 : t.hour % 12) : t.hour;

    std::string out;
    bool afterHour = false; // "m" right after an hour means minutes
    for (size_t i = 0; i < p.size();) {
        const char c = p[i];
        const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '\'' || c == '"') {
            // Only the same quote character closes the text; without one, the rest of the pattern
            // is literal.
            const size_t end = p.find(c, i + 1);
            out.append(p.substr(i + 1, (end == std::string_view::npos ? p.size() : end) - i - 1));
            i = end == std::string_view::npos ? p.size() : end + 1;
            continue;
        }
        // Must come before the runs are split, or the "m" in it would be taken for a month or
        // minutes.
        if (startsWithNoCase(p, i, "ampm")) {
            out += t.hour < 12 ? fs.TimeAMString : fs.TimePMString;
            i += 4;
            continue;
        }
        const size_t n = (std::isalpha(static_cast<unsigned char>(c)) != 0) ? run(p, i) : 1;
        out += field(p.substr(i, n), lc, t, hour, afterHour, fs);
        i += n;
    }
    return out;
}

std::string TimeToStr(const CivilTime& t, const FormatSettings& fs)
{
    return FormatDateTime(fs.LongTimeFormat, t, fs);
}

namespace {
// Days from 1970-01-01 in the proleptic Gregorian calendar, and back
// (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 becomes year 1969 of that count: 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days so that 365 divides evenly. The last day of an era, 146096, gives
    // 145999 / 365 = 399; without the final term it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // Division truncates towards zero, so -1 ms would fall on day 0; this gives day -1, and the
    // time of day comes out as 23:59:59.999.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
} // namespace

std::int64_t CivilToUtcMs(const CivilTime& t)
{
    const std::int64_t days = daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    const std::int64_t secs = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second - t.utcOffsetMinutes * 60;
    return secs * 1000 + t.msec;
}

CivilTime UtcMsToCivil(std::int64_t utcMs, int utcOffsetMinutes)
{
    const std::int64_t local = utcMs + std::int64_t(utcOffsetMinutes) * 60000;
    const std::int64_t days = floorDiv(local, 86400000);
    const std::int64_t ms = local - days * 86400000;
    CivilTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.msec = static_cast<int>(ms % 1000);
    t.utcOffsetMinutes = utcOffsetMinutes;
    return t;
}

std::string IsoLocalTime(const CivilTime& t)
{
    // The sign is printed separately, so -90 becomes "-01:30" rather than a minus on both parts.
    const int off = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.msec, t.utcOffsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
    return buf;
}

} // namespace kivo
