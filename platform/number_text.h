// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Number texts as the instrument shows and reads them.
#include "platform/checked_float.h"
#include "platform/format_settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kivo {

// Fixed-point text with `digits` decimals (0..4 used) and 10 significant digits:
// halves away from zero, no minus on a value shown as zero, no grouping, the
// locale's separator; 1E10 and beyond in magnitude switch to scientific form.
std::string FormatFixed(Extended value, int digits, const FormatSettings& fs);
// `decimals` decimals with '.', whatever the locale: for files and the terminal.
std::string FixedText(double value, int decimals);

// "1 sample", "57 samples": a count and its noun, for sentences.
std::string CountText(std::uint64_t n, std::string_view noun);

// Optional leading blanks and sign, decimal digits or "$", "x", "0x" and hex
// digits, nothing after; 32-bit signed range. Raises EConvertError.
std::int32_t StrToInt(const std::string& text);

// Optional blanks around, optional sign, digits with at most one decimal
// separator, optional exponent. Raises EConvertError.
Extended StrToFloat(const std::string& text, const FormatSettings& fs);

// Removes every character of code 32 or lower from both ends.
std::string Trim(std::string_view text);

// The [begin, end) range of `text` without blanks (spaces) at either end.
std::pair<size_t, size_t> BlankTrimmedRange(const std::string& text);

} // namespace kivo
