#include "platform/date_time_text.h"

#include <cctype>
#include <cstdio>

namespace kivo {

namespace {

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

bool startsWithNoCase(std::string_view p, size_t i, std::string_view word)
{
    if (p.size() - i < word.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(p[i + k])) != word[k])
            return false;
    return true;
}

} // namespace

std::string FormatDateTime(std::string_view p, const CivilTime& t, const FormatSettings& fs)
{
    // A 12-hour clock when the pattern names the designators.
    bool twelve = false;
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
            const size_t end = p.find(c, i + 1);
            out.append(p.substr(i + 1, (end == std::string_view::npos ? p.size() : end) - i - 1));
            i = end == std::string_view::npos ? p.size() : end + 1;
            continue;
        }
        if (startsWithNoCase(p, i, "ampm")) {
            out += t.hour < 12 ? fs.TimeAMString : fs.TimePMString;
            i += 4;
            continue;
        }
        const size_t n = (std::isalpha(static_cast<unsigned char>(c)) != 0) ? run(p, i) : 1;
        switch (lc) {
        case 'd':
            out += n >= 2 ? pad(t.day, 2) : std::to_string(t.day);
            afterHour = false;
            break;
        case 'm':
            if (afterHour && n <= 2)
                out += n == 2 ? pad(t.minute, 2) : std::to_string(t.minute);
            else if (n >= 4)
                out += fs.LongMonthNames[static_cast<size_t>(t.month - 1)];
            else
                out += n >= 2 ? pad(t.month, 2) : std::to_string(t.month);
            afterHour = false;
            break;
        case 'y':
            out += n <= 2 ? pad(t.year % 100, 2) : pad(t.year, 4);
            afterHour = false;
            break;
        case 'h':
            out += n >= 2 ? pad(hour, 2) : std::to_string(hour);
            afterHour = true;
            break;
        case 'n':
            out += n >= 2 ? pad(t.minute, 2) : std::to_string(t.minute);
            afterHour = false;
            break;
        case 's':
            out += n >= 2 ? pad(t.second, 2) : std::to_string(t.second);
            afterHour = false;
            break;
        case 'z':
            out += n >= 3 ? pad(t.msec, 3) : std::to_string(t.msec);
            afterHour = false;
            break;
        case ':': out += fs.TimeSeparator; break;
        default: out.append(p.substr(i, n)); break;
        }
        i += n;
    }
    return out;
}

std::string TimeToStr(const CivilTime& t, const FormatSettings& fs)
{
    return FormatDateTime(fs.LongTimeFormat, t, fs);
}

std::string IsoLocalTime(const CivilTime& t)
{
    const int off = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.msec, t.utcOffsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
    return buf;
}

} // namespace kivo
