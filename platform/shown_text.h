// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text that came from a file, a device or a user, as a sentence shows it: a
// NUL, a line end or an escape sequence would cut the sentence, move the
// terminal's cursor or vanish in a box, so control characters are shown
// escaped (\0, \t, \r, \n, \x1B), bytes that are no UTF-8 as \xNN, and a text
// longer than `most` characters is cut with "…".
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

std::string ShownText(std::string_view text, std::size_t most = 80);

} // namespace kivo
