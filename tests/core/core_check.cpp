// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt-free core on its own, where there is no Qt to test it with: the
// platform's files, locks, clocks and texts, the log with times and the
// block analysis. Built for Windows with mingw-w64 and run under wine by
// scripts/test-windows, and natively beside the other tests.
#include "measure/block_analysis.h"
#include "measure/calibration_points.h"
#include "measure/timed_log.h"
#include "measure/timed_log_file.h"
#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/file_lock.h"
#include "platform/held_lines.h"
#include "platform/number_text.h"
#include "platform/secret_file.h"
#include "platform/text_file.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each check below uses CHECK or CHECK_EQ, and both report through Check into this one shared
// counter. A failed condition is printed and counted but does not end its check, so one run shows
// as many failures as it can. The main function runs the checks in a fixed order, prints PASS or
// FAIL by whether the counter moved, and turns the total into the exit code. The checks that touch
// files share one temporary directory, made before the first and removed after the last, and each
// uses file names of its own.
int failures = 0;

// Returns normally after a failure, so a condition that reads a result must test it first within
// the same CHECK, as "first && *first == 0" does.
void Check(bool ok, const std::string& what, const char* file, int line)
{
    if (!ok) {
        ++failures;
        std::printf("FAIL %s:%d: %s\n", file, line, what.c_str());
    }
}
#define CHECK(cond) Check((cond), #cond, __FILE__, __LINE__)
// Each argument is evaluated once, into a reference, so a call with side effects can stand here.
// Both values are also streamed into the message, so a type without operator<<, such as a scoped
// enum, has to be cast first. The do/while makes the whole a single statement.
#define CHECK_EQ(a, b)                                                                                                 \
    do {                                                                                                               \
        const auto& a_ = (a);                                                                                          \
        const auto& b_ = (b);                                                                                          \
        std::ostringstream said;                                                                                       \
        said << #a << " is '" << a_ << "', not '" << b_ << "'";                                                        \
        Check(a_ == b_, said.str(), __FILE__, __LINE__);                                                               \
    } while (0)

// Binary mode keeps the bytes as they are on disk; text mode on Windows would turn "\r\n" into
// "\n" and hide the line ends that WholeFiles compares.
std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using namespace kivo;
namespace fs = std::filesystem;

void Texts()
{
    FormatSettings comma;
    comma.DecimalSeparator = ",";
    CHECK_EQ(FormatFixed(21.456L, 2, FormatSettings{}), std::string("21.46"));
    // A half goes away from zero and the sign stays: -0.05 with one digit gives -0,1, with the
    // comma taken from the settings.
    CHECK_EQ(FormatFixed(-0.05L, 1, comma), std::string("-0,1"));
    // Rounding carries into the whole part, so 99.96 gains a digit.
    CHECK_EQ(FormatFixed(99.96L, 1, FormatSettings{}), std::string("100.0"));
    CHECK(std::fabs(static_cast<double>(StrToFloat("1,5", comma)) - 1.5) < 1e-12);
    const CivilTime t{2026, 12, 16, 9, 5, 7, 42};
    // "nn" stands for the minutes, since "mm" is the month here; the 42 milliseconds are padded to
    // 042.
    CHECK_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t, FormatSettings{}), std::string("2026-12-16 09:05:07.042"));
    // An offset of 60 minutes moves 09:05:07 UTC to 10:05:07. The first 19 characters end at the
    // seconds, so the fraction and the offset are not compared.
    CHECK_EQ(IsoLocalTime(UtcMsToCivil(CivilToUtcMs(t), 60)).substr(0, 19), std::string("2026-12-16T10:05:07"));
}

void Clocks()
{
    const SystemClock clock;
    const std::int64_t a = clock.monotonicMs();
    const std::int64_t now = clock.nowMs();
    CHECK(now > 1'700'000'000'000LL); // after 2023: the wall clock reads
    const CivilTime local = clock.local(now);
    CHECK(local.year >= 2023 && std::abs(local.utcOffsetMinutes) <= 14 * 60);
    // Equal readings pass: both may fall within the same millisecond.
    CHECK(clock.monotonicMs() >= a);
}

void WholeFiles(const fs::path& dir)
{
    const std::string path = (dir / "lines.txt").string();
    SaveLines(path, {"0;21.5", "1;21.6"});
    SaveLines(path, {"0;22.5"}); // replaced whole
    CHECK_EQ(ReadAll(path), std::string("0;22.5\r\n"));
    // LoadLines takes the "\r\n" off again, and the line end that closes the file does not count
    // as a further, empty line.
    const std::vector<std::string> back = LoadLines(path);
    CHECK(back.size() == 1 && back[0] == "0;22.5");
}

void AppendedFiles(const fs::path& dir)
{
    const std::string path = (dir / "appended.csv").string();
    AppendFile file;
    AppendFile::Options options;
    options.sync = true;
    options.exclusive = true;
    CHECK(bool(file.open(path, options)));
    CHECK(bool(file.append("one\n")));
    CHECK(bool(file.append("two\n")));
    // One writer at a time.
    AppendFile second;
    const Result<> refused = second.open(path, options);
    CHECK(!refused && refused.fault() == Fault::Locked);
    char head[16] = {};
    // "one\n" is four bytes, so this reads exactly the first line from offset 0.
    CHECK_EQ(file.readAt(0, head, 4), std::int64_t{4});
    CHECK_EQ(std::string(head, 4), std::string("one\n"));
    std::vector<std::string> backwards;
    // The newest line comes first and without its line end. Returning false lets the walk go on,
    // which is why both lines arrive.
    CHECK(LinesBackwards(file, [&](std::string_view line, bool) {
        backwards.emplace_back(line);
        return false;
    }));
    CHECK(backwards.size() == 2 && backwards[0] == "two" && backwards[1] == "one");
    // Keeps the four bytes of "one\n" and cuts off "two\n"; shortening the file through its own
    // object must not make it look like another file.
    CHECK(bool(file.truncate(4)));
    CHECK(file.fate() == AppendFile::Fate::Same);
    file.close();
    CHECK_EQ(ReadAll(path), std::string("one\n"));
    CHECK(bool(second.open(path, options))); // free again once closed
}

void Locks(const fs::path& dir)
{
    const std::string path = (dir / "kivo.lock").string();
    FileLock first, second;
    CHECK(first.tryLock(path, true));
    // The lock belongs to the object, not to the process: a second FileLock in this same process
    // is refused until the first releases it.
    CHECK(!second.tryLock(path, true));
    first.release();
    CHECK(second.tryLock(path, true));
}

void Secrets(const fs::path& dir)
{
    const std::string path = (dir / "secret.txt").string();
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before it is read below.
    std::ofstream(path, std::ios::binary) << "user\nsecret\n";
    const Result<SecretFile> read = ReadSecretFile(path, 4096);
    CHECK(read && read->text == "user\nsecret\n");
    // The file has 12 bytes. Over the limit of 4 it is refused as a whole, not cut to its first
    // four bytes.
    CHECK_EQ(static_cast<int>(ReadSecretFile(path, 4).failure().fault), static_cast<int>(Fault::Unreadable));
    CHECK(!ReadSecretFile((dir / "none.txt").string(), 4096));
}

void LogWithTimes(const fs::path& dir)
{
    const std::string path = (dir / "cellar.csv").string();
    const SystemClock clock;
    {
        // The inner block ends this object's life before the same path is opened again below.
        TimedLogFile log(path);
        const Result<std::int64_t> first = log.open(clock.local(clock.nowMs()));
        CHECK(first && *first == 0);
        for (std::int64_t n = 0; n < 3; ++n) {
            TimedSample s;
            s.utcMs = clock.nowMs();
            s.number = n;
            s.temperature = 21.5 + n;
            s.valid = true;
            CHECK(bool(log.write(s, clock.local(s.utcMs))));
        }
    }
    TimedLogFile again(path); // an earlier log goes on after its last sample
    // Samples 0, 1 and 2 were written, so the number handed back for the next one is 3.
    const Result<std::int64_t> next = again.open(clock.local(clock.nowMs()));
    CHECK(next && *next == 3);
    const std::string text = ReadAll(path);
    CHECK(text.rfind(std::string(TimedLogHeader) + "\n", 0) == 0);
    // The search starts before the final line end, so it finds the one that closes the line before
    // the last. In "H\nL\n", of size 4, it starts at 2, finds 1 and gives 2 as the start; the
    // length 4 - 2 - 1 below leaves "L".
    const std::size_t lastStart = text.rfind('\n', text.size() - 2) + 1;
    TimedSample last;
    CHECK(ParseTimedLogLine(std::string_view(text).substr(lastStart, text.size() - lastStart - 1), last));
    CHECK_EQ(last.number, std::int64_t{2});
}

void Held()
{
    HeldLines held(64);
    std::string disk;
    bool full = true;
    const auto write = [&](std::string_view t) -> Result<> {
        if (full)
            return Failure{Fault::Io, "no space"};
        disk += t;
        return {};
    };
    // The writer fails, yet add succeeds: the line is kept for later instead of being lost.
    CHECK(bool(held.add("a\n", write)));
    CHECK(held.holding());
    full = false;
    CHECK(bool(held.add("b\n", write)));
    CHECK_EQ(disk, std::string("a\nb\n")); // in order, each once
}

void Analysis()
{
    // A period of 40 samples, 12 of them high: 1102.5 Hz, 30 % above the mean.
    std::vector<std::uint8_t> wave(2048);
    // 51 whole periods take 2040 samples, with 612 high ones; the last 8 samples are high too,
    // which makes 620, within the 12 allowed around 614.
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = i % 40 < 12 ? 220 : 40;
    const TBlockStats s = AnalyseBlock(wave.data(), static_cast<std::uint32_t>(wave.size()), false, 0);
    CHECK(std::fabs(static_cast<double>(s.Frequency) - 1102.5) < 30);
    CHECK(std::abs(static_cast<int>(s.AboveCount) - 614) <= 12);
    // The level rises at samples 40, 80 and so on up to 2040, 51 times. The block begins high, and
    // that start is not counted as a rise.
    CHECK_EQ(s.RisingCount, std::uint32_t{51});
    // The block's ratio counts the rising edges with the high samples.
    CHECK(s.BlockRatio == (static_cast<Extended>(s.AboveCount) + s.RisingCount) / 2048);
    CHECK_EQ(int(s.InMin), 40);
    CHECK_EQ(int(s.InMax), 220);
}

void Points()
{
    const auto parsed =
        PointCalibration::Parse("model,line\ntemperature_C,Tlow,frequency\n0,0.236,900\n40,0.3748,1000\n");
    CHECK(parsed && parsed->points.size() == 2);
    // One temperature that is not a number refuses the whole text, not just its row.
    CHECK(!PointCalibration::Parse("model,line\ntemperature_C,Tlow,frequency\nzero,0.236,900\n"));
}

} // namespace

int main()
{
    // The time in milliseconds gives each run a directory name of its own, so files left by an
    // earlier run do not disturb this one.
    const fs::path dir = fs::temp_directory_path() / ("kivo-core-check-" + std::to_string(SystemClock().nowMs()));
    fs::create_directories(dir);
    const std::vector<std::pair<const char*, std::function<void()>>> checks = {
        {"texts", Texts},
        {"clocks", Clocks},
        {"whole files", [&] { WholeFiles(dir); }},
        {"appended files", [&] { AppendedFiles(dir); }},
        {"locks", [&] { Locks(dir); }},
        {"secrets", [&] { Secrets(dir); }},
        {"log with times", [&] { LogWithTimes(dir); }},
        {"held lines", Held},
        {"analysis", Analysis},
        {"points", Points},
    };
    for (const auto& [name, check] : checks) {
        const int before = failures;
        check();
        std::printf("%s %s\n", failures == before ? "PASS" : "FAIL", name);
    }
    // With an error code remove_all reports a failure instead of throwing, so a directory that
    // cannot be removed does not change the result.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
