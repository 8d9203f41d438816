#pragma once
// Whole-file text lists: 8-bit text, lines ended by CR LF when written.
#include <string>
#include <vector>

namespace kivo {

// Splits at CR, LF or CR LF; a NUL byte ends the text; a last line without an
// end counts. Raises EFOpenError with `path` as given.
std::vector<std::string> LoadLines(const std::string& path);

// Every line followed by CR LF, replacing the whole file. The text goes to a
// temporary file beside the target first and is renamed over it, so a failed
// write never leaves a truncated file behind. Raises EFCreateError with `path`.
void SaveLines(const std::string& path, const std::vector<std::string>& lines);

std::vector<std::string> SplitLines(const std::string& text);

} // namespace kivo
