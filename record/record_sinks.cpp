// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/record_sinks.h"

namespace kivo {

// Takes recorded samples to two places, a log and the recorder's journal. LogSink writes to its
// timed file once open has made one, and otherwise to its stream, under a header line. JournalSink
// adds samples only while the journal is active.
Result<std::int64_t> LogSink::open(const std::string& pattern)
{
    // Checked first, so a bad pattern leaves the present file and stream untouched.
    if (auto checked = TimedLogFile::CheckPattern(pattern); !checked)
        return checked.failure();
    file_ = std::make_unique<TimedLogFile>(pattern, sensors_);
    auto opened = file_->open(clock_.local(clock_.nowMs()));
    if (opened)
        stream_ = nullptr;
    return opened;
}

void LogSink::writeHeader()
{
    if (!headerDue_)
        return;
    // Cleared at once, so later samples do not repeat the header.
    headerDue_ = false;
    std::fprintf(stream_, "%s\n", std::string(TimedLogHeaderFor(sensors_)).c_str());
    std::fflush(stream_);
}

Result<std::string> LogSink::take(RecordedSample& recorded)
{
    TimedSample& sample = recorded.sample;
    if (file_)
        return file_->write(sample, clock_.local(sample.utcMs));
    writeHeader();
    const std::string line = TimedLogLine(sample) + "\n";
    // Flushed line by line, so a write error shows with its own sample rather than later.
    if (std::fwrite(line.data(), 1, line.size(), stream_) != line.size() || std::fflush(stream_) != 0)
        return Failure{Fault::Io, "cannot write to standard output"};
    return std::string();
}

void LogSink::discard()
{
    if (file_)
        file_->discard();
}

Result<std::string> JournalSink::take(RecordedSample& recorded)
{
    if (!journal.active())
        return std::string();
    auto added = journal.add(recorded.sample, recorded.logLine);
    // The fault code passes through unchanged for the caller to decide on; only the words are
    // wrapped.
    if (!added)
        return Failure{added.failure().fault, "The recorder's journal cannot be written (" + added.why() +
                                                  "); the log is kept in this window only until it is saved"};
    return added;
}

} // namespace kivo
