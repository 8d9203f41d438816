// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The log with times, written by `kivo --record`, by the recorder's "Save log
// with times…" and, line by line, into the recorder's journal. A CSV file that
// spreadsheets and pandas read as it is:
//
//   time,sample,temperature_C,valid
//   2026-12-16T07:45:01.003+01:00,0,21.48,1
//
// time: local time, ISO 8601 with milliseconds and the UTC offset; sample: the
// number from 0 at Start; temperature_C: "." decimal, two places, the last
// valid block's temperature, empty before the first one; valid: 1 when the
// signal was valid at that moment, 0 when the temperature is an old one.
// A log of two sensors has two more columns, the second sensor's, after the
// four, which keep their meaning:
//
//   time,sample,temperature_C,valid,temperature_2_C,valid_2
#include "platform/date_time_text.h"
#include "platform/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// A sensor's part of a sample: its temperature (none before the first valid
// block) and whether it was valid then.
struct SensorSample {
    std::optional<double> temperature;
    bool valid = false;
    bool operator==(const SensorSample&) const = default;
};

struct TimedSample {
    std::int64_t utcMs = 0; // when it was taken
    std::int64_t number = 0;
    std::optional<double> temperature;
    int utcOffsetMinutes = 0; // of the local time then
    bool valid = false;
    std::optional<SensorSample> second = std::nullopt; // two sensors: the second's
};

extern const std::string_view TimedLogHeader;
extern const std::string_view TimedLogHeader2; // of two sensors
inline std::string_view TimedLogHeaderFor(int sensors)
{
    return sensors == 2 ? TimedLogHeader2 : TimedLogHeader;
}

// One line, without its end.
std::string TimedLogLine(const TimedSample& sample);
// False for anything that is not such a line (the header included); a line
// of two sensors fills `second`.
bool ParseTimedLogLine(std::string_view line, TimedSample& sample);

// The recorder window's journal: every sample as it is taken, with the line it
// put into the log, so a recording survives a crash of the program or of the
// computer. Each line is on the disk before the next sample (a kill or a power
// cut loses none); a full disk holds them in memory, bounded, until it has room.
struct JournalEntry {
    TimedSample sample;
    std::string logLine; // as it stood in the recorder's log
};

class AppendFile;
class HeldLines;

class RecorderJournal {
public:
    RecorderJournal();
    ~RecorderJournal();
    RecorderJournal(const RecorderJournal&) = delete;
    RecorderJournal& operator=(const RecorderJournal&) = delete;
    // A new, empty journal at `path`.
    Result<> begin(const std::string& path);
    // Gives a sentence when a full disk starts or ends holding lines (else it
    // is empty); refused for what holding cannot mend.
    Result<std::string> add(const TimedSample& sample, const std::string& logLine);
    // Closes and removes it: the recording ended as it should.
    void end();
    bool active() const;
    // Lines a full disk keeps in memory.
    bool holding() const;

    // Writes lines as they stand (a journal put back), each ended.
    Result<> addLines(const std::string& lines);

    // What a journal left behind holds, read line by line however large or
    // damaged it is (a changed header, CR LF, zeros, a cut line): each line
    // that reads as a sample goes to `each`; the others are counted.
    struct Survey {
        std::size_t entries = 0;
        std::size_t unreadable = 0; // neither blank, nor the header, nor a sample
        TimedSample first, last;
    };
    // Refused when the file cannot be read.
    static Result<Survey> Read(const std::string& path, const std::function<void(const JournalEntry&)>& each);
    // Every entry at once (small journals, tests).
    static Result<std::vector<JournalEntry>> ReadAll(const std::string& path);

private:
    std::unique_ptr<AppendFile> file_;
    std::unique_ptr<HeldLines> held_;
    std::string path_;
};

} // namespace kivo
