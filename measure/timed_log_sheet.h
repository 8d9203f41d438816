// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The log with times as a spreadsheet (.xlsx) that opens as one in any
// language: the time a real date-time cell in local time, the UTC offset in a
// column of its own, the number and the temperature numbers, the units in
// the header row (frozen), samples that were not valid marked in a column
// and by their cells' format, and a line chart of the recording on a sheet
// of its own. Written as it streams (a month at one second stays in bounded
// memory), into a temporary file that replaces the target only when whole.
#include "measure/timed_log.h"
#include "platform/result.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kivo {

// The rows a sheet holds below its header; more go on in "Log 2", "Log 3" …
constexpr std::uint32_t SheetRows = 1048575;
// The chart shows at most this many points: every n-th sample of a longer log.
constexpr std::uint64_t ChartPoints = 20000;

// `count`: how many samples `next` will give (for the chart); `next` fills
// the next sample and returns false after the last. `sensors` 2: the second
// sensor's columns after the first's, and its series in the chart.
Result<> WriteTimedLogSheet(const std::string& path, std::uint64_t count, const std::function<bool(TimedSample&)>& next,
                            int sensors = 1);

// kivo --spreadsheet: a log with times (as --record writes it) into a
// spreadsheet. Refused, with nothing touched, for a target that is the log
// itself, does not end in .xlsx, or is there and is no spreadsheet. Lines
// that are not samples are skipped and counted; refused when none is one.
struct SheetConversion {
    std::uint64_t written = 0;
    std::uint64_t skipped = 0;
    std::uint64_t firstSkippedLine = 0; // 1 is the header
    std::string firstSkippedText;       // as a sentence shows it
};
Result<SheetConversion> ConvertTimedLog(const std::string& logPath, const std::string& sheetPath);

} // namespace kivo
