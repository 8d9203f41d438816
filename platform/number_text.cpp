// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/number_text.h"

#include "platform/exceptions.h"
#include "platform/general_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <cstdio>

namespace kivo {

namespace {

// Turns numbers into text and text into numbers. FormatFixed rounds through keptDigits, which asks
// decimalDigits for 15 digits and keeps at most ten, then lays them out with the locale's
// separator. StrToFloat goes the other way: it rewrites the text into the form from_chars reads,
// and needs decimalMagnitude only when the result is out of range. Both parsers throw
// EConvertError carrying the text as it was given.
constexpr int Precision = 10;
constexpr int ScientificFrom = 10; // decimal exponent of 1E10

// The value as 15 significant decimal digits and the exponent of the first one.
// Halves are judged on the digits a double carries, so a temperature stored as
// the double nearest 0.15 shows as 0.2 with one decimal, as its reader expects.
void decimalDigits(Extended magnitude, std::string& digits, int& exponent)
{
    // The common case without printf: the same digits, a tenth of the time.
    char exact[Precision + 5];
    if (SignificantDigits(magnitude, Precision + 5, exact, exponent)) {
        digits.assign(exact, Precision + 5);
        return;
    }
    char buf[64];
    // 14 counts the digits after the point, so both paths yield 15: 0.15 gives the digits
    // 150000000000000 and exponent -1.
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
    const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    const auto e = text.find('e');
    digits.clear();
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    exponent = std::stoi(std::string(text.substr(e + 1)));
}

// Roughly the decimal exponent of a number in from_chars form; only its sign is used.
long long decimalMagnitude(const std::string& normal)
{
    const auto e = normal.find('e');
    const std::string mantissa = normal.substr(0, e);
    long long exp = 0;
    if (e != std::string::npos) {
        size_t k = e + 1;
        const bool neg = k < normal.size() && normal[k] == '-';
        if (k < normal.size() && (normal[k] == '-' || normal[k] == '+'))
            ++k;
        // The cap keeps a very long exponent from overflowing; the sign, which is what matters,
        // survives it.
        for (; k < normal.size(); ++k)
            exp = std::min(exp * 10 + (normal[k] - '0'), 1000000000LL);
        if (neg)
            exp = -exp;
    }
    const auto dot = mantissa.find('.');
    const std::string whole = mantissa.substr(0, dot);
    const auto firstNonZero = whole.find_first_not_of('0');
    // Leading zeros do not count: 00123e2 gives 2 + (5 - 2) - 1 = 4.
    if (firstNonZero != std::string::npos)
        return exp + static_cast<long long>(whole.size() - firstNonZero) - 1;
    const std::string fraction = dot == std::string::npos ? "" : mantissa.substr(dot + 1);
    const auto lead = fraction.find_first_not_of('0');
    // A number below one counts the zeros after its point: 0.005 gives 0 - 2 - 1 = -3.
    return exp - static_cast<long long>(lead == std::string::npos ? 0 : lead) - 1;
}

bool allZero(const std::string& s)
{
    return s.find_first_not_of('0') == std::string::npos;
}

// The significant digits of |value| that `digits` places after the point
// keep, rounded half up; `exponent` is the power of ten of the first.
std::string keptDigits(Extended value, int digits, int& exponent)
{
    std::string all;
    decimalDigits(std::fabs(value), all, exponent);
    // Digits before the point plus those asked for after it: 123.456 with one decimal keeps 2 + 1
    // + 1 = 4. At 0 no digit is kept but the first may still round up, as in 0.06; below 0, as in
    // 0.004, the value is under a tenth of the last place and vanishes.
    const int keep = std::min(Precision, exponent + 1 + digits);
    if (keep < 0)
        return {};
    std::string kept = all.substr(0, static_cast<size_t>(keep));
    // keep is at most 10 and there are 15 digits, so this index exists.
    if (all[static_cast<size_t>(keep)] < '5')
        return kept;
    int i = keep - 1;
    while (i >= 0 && kept[static_cast<size_t>(i)] == '9')
        kept[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
        ++kept[static_cast<size_t>(i)];
        return kept;
    }
    // The carry ran off the front. 9.96 with one decimal keeps 99, which became 00 and now 10,
    // with the exponent raised from 0 to 1. With keep at 0 the insert and pop leave nothing, so
    // the 1 is set by hand: 0.06 becomes 0.1.
    kept.insert(kept.begin(), '1');
    kept.pop_back();
    if (keep == 0)
        kept = "1";
    ++exponent;
    return kept;
}

} // namespace

std::string FormatFixed(Extended value, int digits, const FormatSettings& fs)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (digits < 0)
        digits = 0;

    const bool negative = std::signbit(value);
    int exponent = 0;
    const std::string kept = value != 0 ? keptDigits(value, digits, exponent) : std::string();
    // Leaving before the sign is written means -0.04 with one decimal shows as 0.0, not -0.0.
    if (kept.empty() || allZero(kept)) {
        std::string out = "0";
        if (digits > 0)
            out += fs.DecimalSeparator + std::string(static_cast<size_t>(digits), '0');
        return out;
    }

    std::string out = negative ? "-" : "";
    // Tested after rounding, so 9999999999.9 with no decimals becomes 1E10. The requested decimals
    // play no part here: 12500000000 gives 1.25E10.
    if (exponent >= ScientificFrom) {
        std::string rest = kept.substr(1);
        while (!rest.empty() && rest.back() == '0')
            rest.pop_back();
        out += kept[0];
        if (!rest.empty())
            out += fs.DecimalSeparator + rest;
        out += "E" + std::to_string(exponent);
        return out;
    }

    // Places outside the kept digits read as 0, which fills both ends: 0.05 with two decimals has
    // exponent -2, so index -1 gives 0 and index 0 gives 5.
    auto digitAt = [&](int index) { // index 0 is the digit of 10^exponent
        return index >= 0 && index < static_cast<int>(kept.size()) ? kept[static_cast<size_t>(index)] : '0';
    };
    if (exponent < 0)
        out += '0';
    else
        for (int i = 0; i <= exponent; ++i)
            out += digitAt(i);
    if (digits > 0) {
        out += fs.DecimalSeparator;
        for (int j = 1; j <= digits; ++j)
            out += digitAt(exponent + j);
    }
    return out;
}

// Takes leading blanks, one sign, then decimal digits or hexadecimal ones after $, x or 0x. A
// trailing blank is refused like any other stray character.
std::int32_t StrToInt(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        throw EConvertError::integer(text);
    std::int64_t magnitude = 0;
    constexpr std::int64_t limit = std::int64_t(1) << 31;
    for (; i < n; ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            throw EConvertError::integer(text);
        magnitude = magnitude * base + d;
        // Checking after each digit keeps magnitude far inside 64 bits, however long the text is.
        if (magnitude > limit)
            throw EConvertError::integer(text);
    }
    // 2^31 fits only with a minus: -2147483648 passes, while 2147483648 and $80000000 throw.
    if (!negative && magnitude == limit)
        throw EConvertError::integer(text);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// Returns the first index and the one past the last; text of blanks alone gives an empty range.
std::pair<size_t, size_t> BlankTrimmedRange(const std::string& text)
{
    size_t i = 0;
    size_t end = text.size();
    while (i < end && text[i] == ' ')
        ++i;
    while (end > i && text[end - 1] == ' ')
        --end;
    return {i, end};
}

Extended StrToFloat(const std::string& text, const FormatSettings& fs)
{
    auto [i, end] = BlankTrimmedRange(text);

    std::string normal; // the same number in the form from_chars reads
    bool negative = false;
    // The sign is held apart because from_chars accepts no leading plus.
    if (i < end && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    size_t mantissaDigits = 0;
    bool separatorSeen = false;
    const std::string& sep = fs.DecimalSeparator;
    while (i < end) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            normal += c;
            ++mantissaDigits;
            ++i;
        } else if (!separatorSeen && !sep.empty() && text.compare(i, sep.size(), sep) == 0) {
            // The separator is matched as a whole string, so it may be longer than one byte. A
            // second one ends the mantissa and the text is then refused.
            normal += '.';
            separatorSeen = true;
            i += sep.size();
        } else {
            break;
        }
    }
    if (mantissaDigits == 0)
        throw EConvertError::floating(text);
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-'))
            normal += text[i++];
        size_t expDigits = 0;
        while (i < end && text[i] >= '0' && text[i] <= '9') {
            normal += text[i++];
            ++expDigits;
        }
        if (expDigits == 0)
            throw EConvertError::floating(text);
    }
    if (i != end)
        throw EConvertError::floating(text);

    Extended value = 0;
    const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), value, std::chars_format::general);
    if (res.ptr != normal.data() + normal.size())
        throw EConvertError::floating(text);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large is not a number we can hold; too small is zero.
        if (decimalMagnitude(normal) > 0)
            throw EConvertError::floating(text);
        // 1E-99999 ends here as zero, while 1E99999 has a positive magnitude and throws above.
        value = 0;
    } else if (res.ec != std::errc()) {
        throw EConvertError::floating(text);
    }
    return negative ? -value : value;
}

std::string FixedText(double value, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// Zero takes the plural too, and the noun must be one that forms it with a plain s.
std::string CountText(std::uint64_t n, std::string_view noun)
{
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

std::string Trim(std::string_view text)
{
    size_t b = 0;
    size_t e = text.size();
    // Control characters go as well as blanks. Without the cast, bytes from 128 up would be
    // negative where char is signed, and UTF-8 letters at the ends would be cut off.
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return std::string(text.substr(b, e - b));
}

} // namespace kivo
