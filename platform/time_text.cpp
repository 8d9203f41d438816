#include "platform/time_text.h"

#include "platform/exceptions.h"
#include "platform/number_text.h"

namespace kivo {

double StrToTime(const std::string& text, const std::string& separator)
{
    auto [i, end] = BlankTrimmedRange(text);

    int parts[3] = {0, 0, 0};
    int count = 0;
    while (true) {
        if (count == 3)
            throw EConvertError::time(text);
        size_t start = i;
        long value = 0;
        while (i < end && text[i] >= '0' && text[i] <= '9' && i - start < 9)
            value = value * 10 + (text[i++] - '0');
        if (i == start || (i < end && text[i] >= '0' && text[i] <= '9'))
            throw EConvertError::time(text);
        parts[count++] = static_cast<int>(value);
        if (i == end)
            break;
        if (separator.empty() || text.compare(i, separator.size(), separator) != 0)
            throw EConvertError::time(text);
        i += separator.size();
    }
    const int h = parts[0], m = parts[1], s = parts[2];
    if (h > 23 || m > 59 || s > 59)
        throw EConvertError::time(text);
    return (h * 3600000.0 + m * 60000.0 + s * 1000.0) / 86400000.0;
}

} // namespace kivo
