// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The log with times on disk, as kivo --record writes it: one writer at a
// time, every line on the disk before the next, continued across runs, and
// kept writing to the file its name stands for when the file is moved,
// removed or emptied under it (logrotate), or when the name's date changes.
#include "measure/timed_log.h"
#include "platform/append_file.h"
#include "platform/held_lines.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

class TimedLogFile {
public:
    // `pattern` is the file's name; date fields of strftime in it (%Y, %m,
    // %d, %H, ...) take the local time of each sample, so a new file starts
    // when the name changes. Refused, with a sentence, for a field that is no date.
    static Result<> CheckPattern(const std::string& pattern);
    static std::string NameFor(const std::string& pattern, const CivilTime& local);

    // `sensors` 2: the log of two sensors, with their six columns.
    explicit TimedLogFile(std::string pattern, int sensors = 1)
        : pattern_(std::move(pattern)), header_(TimedLogHeaderFor(sensors))
    {}

    // Opens the file named for `local`. A new or blank file gets the header;
    // an earlier log is continued after its last line that reads as a sample,
    // however much damage follows it (a power cut's zeros, a cut line). Gives
    // the number after that line's (0 for a new log). Refused, with a
    // sentence: a file that is not such a log, another writer's, a FIFO.
    Result<std::int64_t> open(const CivilTime& local);

    // Writes one sample. Before it, the file is opened anew when its name now
    // stands for another file (the date changed; it was moved or removed) and
    // the header written again when it was emptied; the result then holds a
    // sentence for the user (else it is empty). The sample's number goes on
    // from the file's own when that is further on. A write that fails and may
    // heal (a full disk) holds the sample in memory, bounded, and the samples
    // held go out in order ahead of the next one that finds room; the
    // sentence says when the hold starts, overflows and ends. Refused only for
    // what cannot heal: a file there now that is not a log.
    Result<std::string> write(TimedSample& sample, const CivilTime& local);
    // A last try for the samples held, at the end of a run; refused with the
    // count that stays unwritten.
    Result<> flushHeld();
    std::size_t heldSamples() const { return held_.heldLines(); }

    // A run that ends before its first sample leaves no file it created.
    void discard() { file_.discard(); }
    const std::string& path() const { return file_.path(); }

private:
    Result<std::int64_t> openFile(const std::string& path);
    Result<std::int64_t> continueLog(const std::string& path);
    Result<> checkHeader(std::string_view first, const std::string& path) const;
    Result<std::int64_t> follow(AppendFile::Fate fate, const std::string& name, const std::string& before,
                                Result<>& opened, std::vector<std::string>& news);
    static void tellHold(const HeldLines::Outcome& added, const std::string& name, std::vector<std::string>& news);

    std::string pattern_;
    std::string header_;
    AppendFile file_;
    HeldLines held_;
    bool openFailed_ = false; // the file could not be opened anew; the hold says when it can
    bool headerOwed_ = false; // a new log's header found no room; it goes ahead of the first sample
};

} // namespace kivo
