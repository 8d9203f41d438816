#pragma once
// The user's locale for the launcher, which links no Qt: the part that reads
// it with Qt is loaded when a settings file's numbers are to be read.
#include "platform/format_settings.h"

#include <string>

namespace kivo {

// Fills `fs` from the system locale. False, with the reason in a sentence in
// `why`, when the part that reads it cannot be loaded.
bool SystemFormat(FormatSettings& fs, std::string& why);

// The system locale's texts, read with Qt: where Qt is linked.
FormatSettings SystemLocaleFormat();

} // namespace kivo
