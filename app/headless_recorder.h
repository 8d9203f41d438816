#pragma once
// kivo --record: the recorder without a window. The same per-block road and the
// same schedule as the recorder window; each sample one line of the log with
// times, on the disk before the next is taken.
#include "platform/clock.h"
#include "platform/format_settings.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace kivo {

struct InputChoice;

struct RecordOptions {
    std::int64_t everyMs = 0;
    std::int64_t forMs = -1; // until stopped
    std::string out;         // empty: standard output
    // How the settings file's numbers are read: the user's locale, as in the window.
    FormatSettings format;
};

// "H:M:S", "M:S" or "S" with any number of hours and minutes and seconds of
// 0 to 59, in milliseconds; false for anything else.
bool ParseDuration(const std::string& text, std::int64_t& ms);

// How long the running average needs from Start before its reading holds:
// seven of its time constants, so what is left of its start value is below
// 0.1 % (some 0.05 degrees for a reading 50 degrees away from it).
std::int64_t SettleMs(std::uint32_t avgCount);

// Records until --for has passed, Ctrl+C or SIGTERM. Returns the exit code.
int RunRecord(const RecordOptions& options, const InputChoice& input, std::FILE* out, std::FILE* err,
              const Clock& clock);

} // namespace kivo
