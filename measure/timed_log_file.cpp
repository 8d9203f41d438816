// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/timed_log_file.h"

#include "platform/number_text.h"
#include "platform/shown_text.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

namespace {

std::string HoldSize()
{
    // A line of the log is about 46 bytes.
    const std::size_t samples = (HoldBytes / 46 + 5000) / 10000 * 10;
    return std::to_string(HoldBytes >> 20) + " MiB, about " + std::to_string(samples) + ",000 samples";
}

// Date fields only: a name must not change with anything else.
constexpr std::string_view DateFields = "YymdeHMjaAbBuwVGF";

bool blank(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A line as a sentence can quote it: printable, and not too long.
std::string inQuotes(std::string_view line)
{
    return "\"" + ShownText(line) + "\"";
}

// Whether the file holds nothing but blanks from `at` on.
bool allBlankFrom(const AppendFile& file, std::int64_t at)
{
    std::vector<char> buf(1 << 16);
    for (std::int64_t n; (n = file.readAt(at, buf.data(), buf.size())) > 0; at += n)
        if (!std::all_of(buf.begin(), buf.begin() + n, blank))
            return false;
    return true;
}

// The first line after the header that holds more than blanks, with its number.
bool firstJunkLine(const AppendFile& file, std::int64_t& number, std::string& line)
{
    std::vector<char> buf(1 << 16);
    std::string current;
    std::int64_t at = 0, lineNo = 1;
    auto done = [&] {
        const bool visible = std::any_of(current.begin(), current.end(), [](char c) { return !blank(c); });
        if (lineNo > 1 && visible) {
            number = lineNo;
            line = current;
            return true;
        }
        current.clear();
        ++lineNo;
        return false;
    };
    for (;;) {
        const std::int64_t n = file.readAt(at, buf.data(), buf.size());
        // The last line may have no line end, so it is judged here.
        if (n <= 0)
            return done();
        for (std::int64_t i = 0; i < n; ++i) {
            if (buf[static_cast<std::size_t>(i)] == '\n') {
                if (done())
                    return true;
            } else if (current.size() < 64) {
                // Up to 64 characters are kept, more than the 40 that inQuotes shows, so a longer
                // line still gets its dots.
                current += buf[static_cast<std::size_t>(i)];
            }
        }
        at += n;
    }
}

std::tm tmFor(const CivilTime& t)
{
    // Days from 1970-01-01 of the civil date, for the weekday and the day of the year.
    auto days = [](int y, int m, int d) {
        // January and February count as months 10 and 11 of the year before, which puts the leap
        // day at a year's end. 1970-01-01 becomes year 1969: era 4, yoe 369, doy 306, doe 135080,
        // and 4 * 146097 + 135080 - 719468 = 0.
        y -= m <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    };
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    const int d = days(t.year, t.month, t.day);
    // Before 1970 d % 7 can be as low as -6; adding 11 keeps the sum positive and gives day 0 the
    // weekday 11 % 7 = 4.
    tm.tm_wday = ((d % 7) + 11) % 7; // 1970-01-01 was a Thursday
    tm.tm_yday = d - days(t.year, 1, 1);
    return tm;
}

} // namespace

Result<> TimedLogFile::CheckPattern(const std::string& pattern)
{
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        // A lone '%' at the end gives '\0', which is refused with no field letter in the sentence.
        const char f = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (f != '%' && (f == '\0' || DateFields.find(f) == std::string_view::npos))
            return Failure{Fault::Invalid, "'%" + std::string(f ? 1 : 0, f) + "' in the --out name '" + pattern +
                                               "' is no date field (%Y, %m, %d, %H, %M, %j, %V, %F and %% are)"};
        // Steps over the field letter, so the second '%' of "%%" does not start a field.
        ++i;
    }
    if (pattern.empty())
        return Failure{Fault::Invalid, "--out needs a file name"};
    return {};
}

std::string TimedLogFile::NameFor(const std::string& pattern, const CivilTime& local)
{
    if (pattern.find('%') == std::string::npos)
        return pattern;
    const std::tm tm = tmFor(local);
    // Fields grow: "%F" turns 2 characters into 10, with 2 * 8 + 64 = 80 bytes at hand. strftime
    // returns 0 when the result does not fit, which would make the name empty, so the buffer must
    // stay generous.
    std::vector<char> out(pattern.size() * 8 + 64);
    const std::size_t n = std::strftime(out.data(), out.size(), pattern.c_str(), &tm);
    return std::string(out.data(), n);
}

Result<std::int64_t> TimedLogFile::open(const CivilTime& local)
{
    return openFile(NameFor(pattern_, local));
}

Result<std::int64_t> TimedLogFile::openFile(const std::string& path)
{
    AppendFile::Options options;
    options.sync = true;
    options.exclusive = true;
    options.regularOnly = true;
    if (auto opened = file_.open(path, options); !opened) {
        if (opened.fault() == Fault::Locked)
            return Failure{Fault::Locked,
                           "'" + path +
                               "' is being written by another kivo --record; a log takes one writer at a time"};
        if (opened.fault() == Fault::NotPlain)
            return Failure{Fault::NotPlain,
                           "'" + path + "' is not a plain file; --out names a file for the log, new or an earlier log"};
        return opened.failure();
    }
    auto refuse = [&](Fault fault, const std::string& sentence) {
        file_.close();
        return Failure{fault, sentence};
    };

    char head[4096];
    const std::int64_t read = file_.readAt(0, head, sizeof head);
    if (read < 0)
        return refuse(Fault::Io, "cannot read '" + path + "'");
    const std::string_view start(head, static_cast<std::size_t>(read));
    // Empty, or nothing but blanks and zeros (`echo > log.csv`, a power cut
    // before the first line): a new log.
    const bool isBlank = std::all_of(start.begin(), start.end(), blank) && allBlankFrom(file_, read);
    if (isBlank) {
        const std::int64_t nextNumber = 0;
        Result<> done = read > 0 ? file_.truncate(0) : Result<>{};
        if (done)
            done = file_.append(header_ + "\n");
        // A disk with no room for the header (a logger started at boot on a
        // full disk): the header goes ahead of the first sample, held like it.
        if (!done && done.fault() == Fault::Io && file_.currentSize() == 0) {
            headerOwed_ = true;
            return nextNumber;
        }
        if (!done)
            return refuse(done.fault(), done.why());
        return nextNumber;
    }

    std::string_view first = start.substr(0, start.find('\n'));
    if (!first.empty() && first.back() == '\r')
        first.remove_suffix(1);
    if (Result<> ours = checkHeader(first, path); !ours)
        return refuse(ours.fault(), ours.why());

    auto continued = continueLog(path);
    if (!continued)
        file_.close();
    return continued;
}

// Whether an earlier log's first line is this log's header.
Result<> TimedLogFile::checkHeader(std::string_view first, const std::string& path) const
{
    // One sensor's log does not go on with two, nor the other way round: its
    // readers count on its columns.
    const std::string_view other = TimedLogHeaderFor(header_ == TimedLogHeader2 ? 1 : 2);
    if (first == other)
        return Failure{Fault::Invalid, "'" + path + "' is a log of " +
                                           (other == TimedLogHeader ? "one sensor" : "two sensors") + "; a log of " +
                                           (other == TimedLogHeader ? "two sensors" : "one sensor") +
                                           " needs a file of its own: name a new file"};
    if (first != header_)
        return Failure{Fault::Unreadable, "'" + path + "' is not a log of kivo --record (its first line is not \"" +
                                              header_ + "\"); name a new file or an earlier log"};
    return {};
}

// An earlier log goes on: the number after its last sample, however far back
// that is; what follows it (a cut line, a power cut's zeros) stays where it is.
Result<std::int64_t> TimedLogFile::continueLog(const std::string& path)
{
    const auto refuse = [](Fault fault, const std::string& sentence) { return Failure{fault, sentence}; };
    std::int64_t nextNumber = 0;
    TimedSample last;
    bool found = false, endsWithLineEnd = true, atEnd = true;
    if (!LinesBackwards(file_, [&](std::string_view line, bool ended) {
            if (atEnd)
                endsWithLineEnd = ended;
            atEnd = false;
            if (ParseTimedLogLine(line, last))
                return found = true;
            return line == header_;
        }))
        return refuse(Fault::Io, "cannot read '" + path + "'");
    if (found) {
        if (last.number == std::numeric_limits<std::int64_t>::max())
            return refuse(Fault::Invalid, "'" + path + "' ends at sample " + std::to_string(last.number) +
                                              ", the last number there is; name a new file");
        nextNumber = last.number + 1;
    } else {
        std::int64_t lineNo = 0;
        std::string junk;
        if (firstJunkLine(file_, lineNo, junk))
            return refuse(Fault::Unreadable, "'" + path + "' has no sample line after its header: line " +
                                                 std::to_string(lineNo) + " reads " + inQuotes(junk) +
                                                 "; name a new file, or mend this one");
    }
    // A line cut short stays, ended, so the next one stands on its own.
    if (!endsWithLineEnd) {
        if (auto ended = file_.append("\n"); !ended)
            return refuse(ended.fault(), ended.why());
    }
    return nextNumber;
}

Result<std::string> TimedLogFile::write(TimedSample& sample, const CivilTime& local)
{
    const std::string name = NameFor(pattern_, local);
    const std::string before = file_.path();
    // A new name is opened as a moved file is: the file the name stands for now.
    const bool renamed = name != before || !file_.isOpen();
    std::vector<std::string> news;
    // A file that cannot be opened for want of room is held against like a
    // write that fails; what cannot heal (no log there now) ends the run.
    Result<> opened;
    const Result<std::int64_t> next =
        follow(renamed ? AppendFile::Fate::Moved : file_.fate(), name, before, opened, news);
    if (!next)
        return next.failure();
    sample.number = std::max(sample.number, *next);
    std::string line = TimedLogLine(sample) + "\n";
    if (std::exchange(headerOwed_, false))
        line = header_ + "\n" + line;
    auto added = held_.add(std::move(line), [&](std::string_view text) -> Result<> {
        if (!opened)
            return opened;
        return file_.append(text);
    });
    if (!added)
        return added.failure();
    tellHold(*added, name, news);
    std::string out;
    for (const std::string& n : news)
        out += (out.empty() ? "" : ". ") + n;
    return out;
}

// The file the name stands for now, when it changed: the number the log goes
// on from there (0: no constraint), and what became of it in `news`.
Result<std::int64_t> TimedLogFile::follow(AppendFile::Fate fate, const std::string& name, const std::string& before,
                                          Result<>& opened, std::vector<std::string>& news)
{
    std::int64_t next = 0;
    switch (fate) {
    case AppendFile::Fate::Same: break;
    case AppendFile::Fate::Moved: {
        auto reopened = openFile(name);
        if (!reopened && reopened.fault() != Fault::Io)
            return reopened.failure();
        if (!reopened) {
            opened = reopened.failure();
            openFailed_ = true;
            break;
        }
        next = *reopened;
        // After a failed open the hold's own sentence says it takes lines again.
        const bool wasOut = openFailed_;
        openFailed_ = false;
        if (!wasOut && name != before && !before.empty())
            news.push_back("the log goes on in '" + name + "' after '" + before + "'");
        else if (!wasOut && !before.empty())
            news.push_back("'" + name + "' was moved or removed; the log goes on in " +
                           (file_.created() ? "a new '" + name + "'" : "the '" + name + "' there now"));
        break;
    }
    case AppendFile::Fate::Emptied:
        if (file_.currentSize() == 0) {
            if (auto headed = file_.append(header_ + "\n"); !headed) {
                if (headed.fault() != Fault::Io)
                    return headed.failure();
                headerOwed_ = true; // held ahead of the sample, like it
            }
        }
        news.push_back("'" + name + "' was emptied (rotated); the log goes on in it");
        break;
    }
    return next;
}

// What the hold says of a full disk: when it starts, overflows and heals.
void TimedLogFile::tellHold(const HeldLines::Outcome& added, const std::string& name, std::vector<std::string>& news)
{
    if (added.startedHolding)
        news.push_back(added.why + "; the samples are held in memory (up to " + HoldSize() +
                       ") and written in order once it takes lines again");
    if (added.startedDropping)
        news.push_back("the samples held in memory for '" + name + "' reached " + HoldSize() +
                       ": the oldest of them are lost from now on, until it takes lines again");
    if (added.caughtUp) {
        std::string said =
            "'" + name + "' takes lines again: " + CountText(added.written, "sample") + " held in memory written";
        if (added.lost > 0)
            said += "; " + CountText(added.lost, "older sample") + " could not be held and " +
                    (added.lost == 1 ? "is" : "are") + " lost";
        news.push_back(said);
    }
}

Result<> TimedLogFile::flushHeld()
{
    held_.flushNow([&](std::string_view text) { return file_.append(text); });
    if (!held_.holding())
        return {};
    return Failure{Fault::Io, CountText(held_.heldLines(), "sample") + " held in memory could not be written to '" +
                                  file_.path() + "' and " + (held_.heldLines() == 1 ? "is" : "are") + " lost"};
}

} // namespace kivo
