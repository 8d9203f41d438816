// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shown_text.h"

#include <cstdio>

namespace kivo {

namespace {
// The length of the UTF-8 sequence that starts at `at`, 0 when it is none.
std::size_t SequenceLength(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t n = 0;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and a lead above 0xF4 would pass
    // U+10FFFF, so these count as no sequence.
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4;
    else
        return 0;
    if (at + n > text.size())
        return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 0;
    return n;
}
} // namespace

std::string ShownText(std::string_view text, std::size_t most)
{
    std::string out;
    std::size_t shown = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Tested only while text remains, so a text of exactly `most` characters gets no ellipsis:
        // with 3, "abc" stays whole and "abcd" becomes "abc…". An escape counts as one character
        // here, however wide it is.
        if (shown == most)
            return out + "\u2026";
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t n = SequenceLength(text, at);
        char escaped[8];
        if (n == 1 && c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        } else if (n > 1) {
            out.append(text.substr(at, n));
        } else if (c == 0) {
            out += "\\0";
        } else if (c == '\t' || c == '\r' || c == '\n') {
            out += c == '\t' ? "\\t" : c == '\r' ? "\\r" : "\\n";
        } else {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
        // A byte that starts no sequence has length 0 but must still be stepped over, or the loop
        // would never end.
        at += n > 0 ? n : 1;
        ++shown;
    }
    return out;
}

} // namespace kivo
