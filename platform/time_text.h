#pragma once
// Times of day as texts. A time is a fraction of a day; a date and time adds whole days.
#include "platform/format_settings.h"

#include <string>

namespace kivo {

// "h[<sep>m[<sep>s]]" with blanks around; hours 0..23, minutes and seconds 0..59.
// `separator` is the locale's time separator unless the caller joined the text itself.
// Raises EConvertError ("'%s' is not a valid time").
double StrToTime(const std::string& text, const std::string& separator);

} // namespace kivo
