// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sinks that keep a recording: the log with times of kivo --record (a
// file, or standard output), the window's series of samples, and its journal.
#include "measure/sample_series.h"
#include "measure/sample_sink.h"
#include "measure/timed_log.h"
#include "measure/timed_log_file.h"
#include "platform/clock.h"

#include <cstdio>
#include <memory>
#include <string>

namespace kivo {

// The log with times: a file (--out), or standard output.
class LogSink : public SampleSink {
public:
    // `sensors` 2: the log of two sensors.
    LogSink(std::FILE* stream, const Clock& clock, int sensors = 1) : stream_(stream), clock_(clock), sensors_(sensors)
    {}

    // Opens --out: a new log, or an earlier one continued. Gives the number
    // of the first sample.
    Result<std::int64_t> open(const std::string& pattern);

    // Standard output gets the header with the first sample, or at a clean
    // end without one: a run that fails first prints nothing there.
    void header() { headerDue_ = stream_ != nullptr; }
    void writeHeader();

    // Gives what became of the file, for the user (empty: nothing).
    Result<std::string> take(RecordedSample& recorded) override;

    // A run that ends before its first sample leaves no file it created.
    void discard();
    // Samples a full disk kept in memory, not yet in the file.
    std::size_t held() const { return file_ ? file_->heldSamples() : 0; }
    // The last try for them as the run ends; refused with what is lost.
    Result<> flushHeld() { return file_ ? file_->flushHeld() : Result<>{}; }

private:
    std::FILE* stream_;
    const Clock& clock_;
    int sensors_;
    bool headerDue_ = false;
    std::unique_ptr<TimedLogFile> file_;
};

// Every sample of the window's recording, once: the memo's lines, the chart
// and the log with times are made from it.
class SeriesSink : public SampleSink {
public:
    Result<std::string> take(RecordedSample& recorded) override
    {
        series.push_back(recorded.sample, recorded.currentTemp, recorded.currentTemp2);
        return std::string();
    }
    SampleSeries series;
};

// The window's journal: each sample on the disk as it is taken, so a crash
// loses nothing; from the next start on once it has a path.
class JournalSink : public SampleSink {
public:
    void setPath(const std::string& path) { path_ = path; }
    const std::string& path() const { return path_; }
    // A new, empty journal, when there is a path for one.
    Result<> begin() { return path_.empty() ? Result<>{} : journal.begin(path_); }
    bool active() const { return journal.active(); }
    bool holding() const { return journal.holding(); }
    Result<std::string> take(RecordedSample& recorded) override;

    RecorderJournal journal;

private:
    std::string path_;
};

} // namespace kivo
