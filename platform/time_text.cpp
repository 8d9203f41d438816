// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/time_text.h"

#include "platform/exceptions.h"
#include "platform/number_text.h"

namespace kivo {

// Turns a time of day in text into a fraction of a day. StrToTime trims the blanks, has
// SplitTimeParts cut the rest into one to three numbers, and checks their ranges. Parts left out
// stay zero, so "7" means seven o'clock.
bool SplitTimeParts(std::string_view text, std::string_view separator, std::int64_t (&parts)[3], int& count)
{
    parts[0] = parts[1] = parts[2] = 0;
    count = 0;
    std::size_t i = 0;
    const std::size_t end = text.size();
    while (true) {
        if (count == 3)
            return false;
        const std::size_t start = i;
        std::int64_t value = 0;
        while (i < end && text[i] >= '0' && text[i] <= '9' && i - start < 9)
            value = value * 10 + (text[i++] - '0');
        // Refuses an empty part, as in "1::2" or after a trailing separator, and a tenth digit.
        if (i == start || (i < end && text[i] >= '0' && text[i] <= '9'))
            return false;
        parts[count++] = value;
        if (i == end)
            return true;
        // With an empty separator only a single number can be read.
        if (separator.empty() || text.compare(i, separator.size(), separator) != 0)
            return false;
        i += separator.size();
    }
}

double StrToTime(const std::string& text, const std::string& separator)
{
    const auto [begin, end] = BlankTrimmedRange(text);
    std::int64_t parts[3];
    int count = 0;
    if (!SplitTimeParts(std::string_view(text).substr(begin, end - begin), separator, parts, count))
        throw EConvertError::time(text);
    const std::int64_t h = parts[0], m = parts[1], s = parts[2];
    if (h > 23 || m > 59 || s > 59)
        throw EConvertError::time(text);
    // "12:30" gives 43200000 + 1800000 = 45000000 milliseconds, about 0.5208 of a day.
    return (h * 3600000.0 + m * 60000.0 + s * 1000.0) / 86400000.0;
}

} // namespace kivo
