// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Times of day as texts. A time is a fraction of a day; a date and time adds whole days.
#include "platform/format_settings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// The numbers of "a[<sep>b[<sep>c]]": one to three runs of 1 to 9 digits,
// nothing else. The one reader of H:M:S texts; each caller says what the
// parts mean. False for anything else.
[[nodiscard]] bool SplitTimeParts(std::string_view text, std::string_view separator, std::int64_t (&parts)[3],
                                  int& count);

// "h[<sep>m[<sep>s]]" with blanks around; hours 0..23, minutes and seconds 0..59.
// `separator` is the locale's time separator unless the caller joined the text itself.
// Raises EConvertError ("'%s' is not a valid time").
double StrToTime(const std::string& text, const std::string& separator);

} // namespace kivo
