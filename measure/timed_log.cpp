// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/timed_log.h"

#include "platform/held_lines.h"
#include "platform/number_text.h"

#include "platform/append_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

namespace kivo {

const std::string_view TimedLogHeader = "time,sample,temperature_C,valid";
const std::string_view TimedLogHeader2 = "time,sample,temperature_C,valid,temperature_2_C,valid_2";

namespace {
// Ends a journal's first line, with a tab where a sample line has its own, so that line differs
// from a plain log's header.
constexpr std::string_view JournalMark = "\tlog";

// Takes exactly `n` digits, with no sign or blank. `value` is overwritten even when the answer is
// false.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& value)
{
    if (at + n > s.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Every field has a fixed place, so the length and separators are tested before any digit is read.
// On false, `t` may be partly filled.
bool parseIso(std::string_view s, CivilTime& t)
{
    // 2026-12-16T07:45:01.003+01:00
    if (s.size() != 29 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != '.' ||
        (s[23] != '+' && s[23] != '-') || s[26] != ':')
        return false;
    int oh = 0, om = 0;
    if (!digits(s, 0, 4, t.year) || !digits(s, 5, 2, t.month) || !digits(s, 8, 2, t.day) || !digits(s, 11, 2, t.hour) ||
        !digits(s, 14, 2, t.minute) || !digits(s, 17, 2, t.second) || !digits(s, 20, 3, t.msec) ||
        !digits(s, 24, 2, oh) || !digits(s, 27, 2, om))
        return false;
    // A time no clock shows is no sample's: a day past its month's end, year
    // 0000, an offset beyond the world's (UTC-12 to UTC+14, with room).
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    // The month's range is tested before it indexes Days; in another order month 13 would read
    // past the table.
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > Days[t.month - 1] + (t.month == 2 && leap ? 1 : 0) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
        oh > 18 || om > 59)
        return false;
    // The sign covers hours and minutes together: "-03:30" gives -(3 * 60 + 30) = -210.
    t.utcOffsetMinutes = (s[23] == '-' ? -1 : 1) * (oh * 60 + om);
    return true;
}

// No temperature, or one that is not finite, adds nothing, which leaves the field empty between
// its commas. to_chars writes "." whatever the locale.
void appendTemperature(std::string& line, const std::optional<double>& temperature)
{
    if (!temperature || !std::isfinite(*temperature))
        return;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, *temperature, std::chars_format::fixed, 2);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    // A small negative value such as -0.004 rounds to "-0.00"; the log shows it without the sign.
    if (text == "-0.00")
        text = "0.00";
    line += text;
}

// "temperature,valid": an empty temperature, or a number.
bool parseReading(std::string_view temp, std::string_view valid, std::optional<double>& temperature, bool& isValid)
{
    if (!temp.empty()) {
        double v = 0;
        const auto rt = std::from_chars(temp.data(), temp.data() + temp.size(), v);
        // The number must fill the whole field, so "21.48x" is refused and not read as 21.48.
        if (rt.ec != std::errc() || rt.ptr != temp.data() + temp.size())
            return false;
        temperature = v;
    }
    if (valid != "0" && valid != "1")
        return false;
    isValid = valid == "1";
    return true;
}

} // namespace

// The local time is formed with the sample's own offset, which is written too, so
// ParseTimedLogLine can get the same UTC milliseconds back. A sample with `second` gives six
// fields, else four.
std::string TimedLogLine(const TimedSample& sample)
{
    std::string line = IsoLocalTime(UtcMsToCivil(sample.utcMs, sample.utcOffsetMinutes));
    line += ',';
    line += std::to_string(sample.number);
    line += ',';
    appendTemperature(line, sample.temperature);
    line += sample.valid ? ",1" : ",0";
    if (sample.second) {
        line += ',';
        appendTemperature(line, sample.second->temperature);
        line += sample.second->valid ? ",1" : ",0";
    }
    return line;
}

bool ParseTimedLogLine(std::string_view line, TimedSample& sample)
{
    // Four fields, or six of two sensors.
    std::string_view field[6];
    std::size_t fields = 0, from = 0;
    for (;;) {
        const auto comma = line.find(',', from);
        // Tested before the store, so a seventh field is refused and never written past the array.
        if (fields == 6)
            return false;
        field[fields++] = line.substr(from, comma == std::string_view::npos ? comma : comma - from);
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    if (fields != 4 && fields != 6)
        return false;
    // Filled aside and copied only when the whole line has parsed: a refused line leaves the
    // caller's sample alone, and a four-field line clears a `second` left from an earlier one.
    TimedSample s;
    CivilTime time;
    if (!parseIso(field[0], time))
        return false;
    s.utcMs = CivilToUtcMs(time);
    s.utcOffsetMinutes = time.utcOffsetMinutes;
    const std::string_view number = field[1];
    const auto rn = std::from_chars(number.data(), number.data() + number.size(), s.number);
    // from_chars accepts a minus sign, hence the test for a negative number; the pointer test
    // refuses text after the digits.
    if (number.empty() || rn.ec != std::errc() || rn.ptr != number.data() + number.size() || s.number < 0)
        return false;
    if (!parseReading(field[2], field[3], s.temperature, s.valid))
        return false;
    if (fields == 6) {
        s.second.emplace();
        if (!parseReading(field[4], field[5], s.second->temperature, s.second->valid))
            return false;
    }
    sample = s;
    return true;
}

// Constructor and destructor stand here because the header only declares AppendFile and HeldLines,
// and unique_ptr needs the complete types to delete them.
RecorderJournal::RecorderJournal() = default;
RecorderJournal::~RecorderJournal() = default;

// Starts with a fresh HeldLines, so nothing held for an earlier journal reaches this one. The
// header is the one-sensor one for two sensors too; Read skips exactly this line.
Result<> RecorderJournal::begin(const std::string& path)
{
    file_ = std::make_unique<AppendFile>();
    held_ = std::make_unique<HeldLines>();
    path_ = path;
    Result<> done = file_->create(path, true);
    if (done)
        done = file_->append(std::string(TimedLogHeader) + std::string(JournalMark) + "\n");
    // Without a file, active() is false and add() does nothing, so a failed begin leaves no
    // half-open journal.
    if (!done)
        file_.reset();
    return done;
}

// Writes the sample, a tab and the log's text as one line. `logLine` must hold no line end, since
// Read would split it there; tabs in it are kept, as Read cuts at the first one. Without an open
// journal it succeeds with an empty sentence.
Result<std::string> RecorderJournal::add(const TimedSample& sample, const std::string& logLine)
{
    if (!file_)
        return std::string();
    auto added = held_->add(TimedLogLine(sample) + '\t' + logLine + '\n',
                            [this](std::string_view text) { return file_->append(text); });
    if (!added)
        return added.failure();
    // One sentence at most: when several of the flags are set, the last one tested below wins.
    std::string news;
    if (added->startedHolding)
        news = "The recorder's journal cannot be written (" + added->why + "); its lines are held in memory (up to " +
               std::to_string(HoldBytes >> 20) + " MiB) and written in order once there is room";
    if (added->startedDropping)
        news = "The recorder's journal has " + std::to_string(HoldBytes >> 20) +
               " MiB of lines held in memory: the oldest are lost from now on (the log in this window keeps "
               "every sample; save it)";
    if (added->caughtUp)
        news = "The recorder's journal takes lines again: " + CountText(added->written, "line") +
               " held in memory written" +
               (added->lost > 0 ? "; " + CountText(added->lost, "older line") + " could not be held" : "");
    return news;
}

void RecorderJournal::end()
{
    if (!file_)
        return;
    // Closed before it is removed, because some systems refuse to delete an open file.
    file_.reset();
    std::remove(path_.c_str());
}

bool RecorderJournal::active() const
{
    return file_ != nullptr;
}

bool RecorderJournal::holding() const
{
    // `held_` is null until the first begin().
    return held_ && held_->holding();
}

// Goes straight to the file, past `held_`: a failed write is returned to the caller and not kept
// for a later try.
Result<> RecorderJournal::addLines(const std::string& lines)
{
    if (!file_)
        return {};
    return file_->append(lines);
}

Result<RecorderJournal::Survey> RecorderJournal::Read(const std::string& path,
                                                      const std::function<void(const JournalEntry&)>& each)
{
    Survey survey;
    const Failure unreadable{Fault::Io, "cannot read '" + path + "'"};
    // Binary, so that CR and zero bytes arrive as they stand and are dealt with below.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return unreadable;
    const std::string header = std::string(TimedLogHeader) + std::string(JournalMark);
    std::vector<char> buf(1 << 16);
    std::string line;
    bool tooLong = false;
    JournalEntry e;
    auto take = [&](bool ended) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const bool blank = std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
        const auto tab = line.find('\t');
        if (!blank && line != header) {
            // A last line without its line end counts as unreadable even if its sample parses,
            // because the log text after the tab may be cut.
            if (ended && !tooLong && tab != std::string::npos &&
                ParseTimedLogLine(std::string_view(line).substr(0, tab), e.sample)) {
                e.logLine = line.substr(tab + 1);
                if (survey.entries++ == 0)
                    survey.first = e.sample;
                survey.last = e.sample;
                if (each)
                    each(e);
            } else {
                ++survey.unreadable; // a line cut by a power cut counts here too
            }
        }
        line.clear();
        tooLong = false;
    };
    while (in) {
        // The last read usually comes up short and fails the stream, but gcount still gives its
        // bytes, and they are handled before the loop tests again.
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < n; ++i) {
            if (buf[i] == '\n')
                take(true);
            else if (buf[i] == '\0')
                continue; // a power cut's zeros or a hole in the file: never part of a line
            else if (line.size() < 4096)
                line += buf[i];
            else
                tooLong = true; // no line of ours is that long
        }
    }
    // Tests bad() and not fail(), which a normal end of file sets too. `each` may already have
    // been given entries by then.
    if (in.bad())
        return unreadable;
    if (!line.empty())
        take(false);
    return survey;
}

// A read that fails midway returns only the failure; the entries gathered so far are dropped.
Result<std::vector<JournalEntry>> RecorderJournal::ReadAll(const std::string& path)
{
    std::vector<JournalEntry> entries;
    if (auto read = Read(path, [&](const JournalEntry& e) { entries.push_back(e); }); !read)
        return read.failure();
    return entries;
}

} // namespace kivo
