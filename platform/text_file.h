// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file text lists: 8-bit text, lines ended by CR LF when written.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kivo {

// The largest text file read. Settings and logs are far smaller; the limit
// keeps a link to a device from eating memory without end.
constexpr std::size_t MaxTextFileBytes = 1 << 20;

// Splits at CR, LF or CR LF; a NUL byte ends the text; a last line without an
// end counts. Raises EFOpenError with `path` as given, and a sentence of its
// own for something that is not a plain file (a pipe would block for ever, a
// device never end) or a file over MaxTextFileBytes.
std::vector<std::string> LoadLines(const std::string& path);

// Every line followed by CR LF, replacing the whole file. The text goes to a
// temporary file beside the target first and is renamed over it, so a failed
// write never leaves a truncated file behind. Raises EFCreateError with `path`.
void SaveLines(const std::string& path, const std::vector<std::string>& lines);
// The same from lines handed over one by one (a long log, not copied first).
using LineSource = std::function<void(const std::function<void(const std::string&)>& put)>;
void SaveLinesFrom(const std::string& path, const LineSource& lines);

std::vector<std::string> SplitLines(const std::string& text);

} // namespace kivo
