// SPDX-License-Identifier: GPL-3.0-or-later
// The log with times and the journal: what a spreadsheet, pandas and a restart
// after a crash read back.
#include "measure/timed_log.h"
#include "measure/timed_log_file.h"
#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/held_lines.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <ctime>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace kivo;

// Covers the path of a sample from text line to file and back: lines are formatted and parsed,
// then kept in a journal for a restart or appended to a log that may already exist. TimedLogFile
// is opened first, which yields the next sample number, and its write returns news for the user,
// empty when there is none. The later tests disturb that path with a second writer, a full disk, a
// removed or emptied file and a change of date, and compare the file's bytes with what must be
// left. They share one temporary folder, so a test that uses a fixed name starts by removing or
// rewriting the file where an old one would matter.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {
// Converts to the locale's 8-bit form, which is how file names reach the system calls; tests that
// compare messages with a path turn them back into a QString.
std::string local(const QString& s)
{
    return s.toLocal8Bit().toStdString();
}

// 2026-12-16 06:45:01.003 UTC
constexpr std::int64_t Moment = 1797403501003;

// The file may grow no further than `bytes` while it lives: a full disk, as
// the process sees it (writes fail with EFBIG).
class FullDisk {
public:
    // The signal must be ignored before the limit is set: by default, a write past the limit ends
    // the process instead of failing. The old handler is kept for the destructor.
    explicit FullDisk(std::int64_t bytes) : old_(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Lowers the soft limit and leaves the hard one alone, so an ordinary user may raise it
        // again. The limit holds for the whole process, for any file it writes.
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the two steps in reverse order. With the signal restored first, a write in between
    // could still end the process. As a destructor it also runs when a failed comparison leaves
    // the test early.
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }
    // A copy would put the saved limit and handler back a second time, perhaps while another limit
    // is meant to be in force.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    void (*old_)(int);
    rlimit saved_{};
};
} // namespace

class TestTimedLog : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void lines_data()
    {
        QTest::addColumn<qint64>("utcMs");
        QTest::addColumn<int>("offset");
        QTest::addColumn<std::optional<double>>("temp");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("line");
        // clang-format off
        QTest::newRow("UTC") << qint64(Moment) << 0 << std::optional<double>(21.484) << true << "2026-12-16T06:45:01.003+00:00,7,21.48,1";
        // The moment is the same as in UTC; the wall clock is an hour ahead and the offset says
        // so. 21.486 rounds up to 21.49, where 21.484 above went down.
        QTest::newRow("Berlin, winter") << qint64(Moment) << 60 << std::optional<double>(21.486) << true << "2026-12-16T07:45:01.003+01:00,7,21.49,1";
        // Seven hours earlier is 23:45 UTC on the 15th; less 210 minutes that is 20:15. A negative
        // offset needs its sign once, in front of hours and minutes: -03:30.
        QTest::newRow("half-hour zone west, day before") << qint64(Moment - 7 * 3600000) << -210 << std::optional<double>(-5.0) << true << "2026-12-15T20:15:01.003-03:30,7,-5.00,1";
        QTest::newRow("signal lost: old temperature, flagged") << qint64(Moment) << 0 << std::optional<double>(21.5) << false << "2026-12-16T06:45:01.003+00:00,7,21.50,0";
        QTest::newRow("no valid block yet: empty, not 0") << qint64(Moment) << 0 << std::optional<double>() << false << "2026-12-16T06:45:01.003+00:00,7,,0";
        // -0.001 rounds to zero at two decimals, and the sign must not survive as "-0.00".
        QTest::newRow("minus zero") << qint64(Moment) << 0 << std::optional<double>(-0.001) << true << "2026-12-16T06:45:01.003+00:00,7,0.00,1";
        // A negative time that is no whole second: -58060799001 ms. Division must round down to
        // give .999 of the second before; rounding towards zero would leave -1 ms.
        QTest::newRow("leap day before 1970") << qint64(-58060800000 + 999) << 0 << std::optional<double>(1.0) << true << "1968-02-29T00:00:00.999+00:00,7,1.00,1";
        // clang-format on
    }

    void lines()
    {
        QFETCH(qint64, utcMs);
        QFETCH(int, offset);
        QFETCH(std::optional<double>, temp);
        QFETCH(bool, valid);
        QFETCH(QString, line);
        const TimedSample s{utcMs, 7, temp, offset, valid};
        QCOMPARE(QString::fromStdString(TimedLogLine(s)), line);
        // Read back, it is the same sample at two decimals.
        TimedSample back;
        QVERIFY(ParseTimedLogLine(line.toStdString(), back));
        QCOMPARE(back.utcMs, utcMs);
        QCOMPARE(back.utcOffsetMinutes, offset);
        QCOMPARE(back.number, 7);
        QCOMPARE(back.valid, valid);
        // A missing temperature must come back as missing; read as 0 it would look like a
        // measurement.
        QCOMPARE(back.temperature.has_value(), temp.has_value());
        // Two decimals are off by at most half a hundredth; the 1e-9 allows for binary rounding at
        // that edge.
        if (temp)
            QVERIFY(std::abs(*back.temperature - *temp) <= 0.005 + 1e-9);
    }

    // Two sensors: the second's two fields after the first's four.
    void linesOfTwoSensors()
    {
        TimedSample s{Moment, 7, 21.5, 0, true};
        // The second sensor has no reading yet: its temperature field is empty but its comma
        // stays, so the line has six fields.
        s.second = SensorSample{std::nullopt, false};
        const std::string beforeFirst = "2026-12-16T06:45:01.003+00:00,7,21.50,1,,0";
        QCOMPARE(TimedLogLine(s), beforeFirst);
        s.second = SensorSample{-3.254, true};
        QCOMPARE(TimedLogLine(s), "2026-12-16T06:45:01.003+00:00,7,21.50,1,-3.25,1");
        TimedSample back;
        QVERIFY(ParseTimedLogLine(beforeFirst, back));
        QVERIFY(back.second && !back.second->temperature && !back.second->valid);
        // The same object is parsed into again, and it still holds a second sensor from the line
        // before. A four-field line has to clear it.
        QVERIFY(ParseTimedLogLine("2026-12-16T06:45:01.003+00:00,7,21.50,1", back));
        QVERIFY(!back.second);
    }

    // Each text must be refused as a whole. A line taken for a sample here would be replayed from
    // a journal, or would set the number at which a log goes on.
    void notLines()
    {
        TimedSample s;
        for (const char* text :
             {"time,sample,temperature_C,valid", "", "2026-12-16T06:45:01.003+00:00,7,21.48",
              "2026-12-16T06:45:01.003+00:00,7,21.48,1,x", "2026-12-16 06:45:01.003+00:00,7,1,1",
              // a second sensor's part: whole, or not at all
              "2026-12-16T06:45:01.003+00:00,7,21.48,1,30.00", "2026-12-16T06:45:01.003+00:00,7,21.48,1,30.00,2",
              "2026-12-16T06:45:01.003+00:00,7,21.48,1,30.00,1,x", "2026-12-16T06:45:01.003+00:00,-1,1,1",
              "2026-12-16T06:45:01.003+00:00,7,warm,1", "2026-12-16T06:45:01.003+00:00,7,1,yes",
              "2026-12-16T06:45:01+00:00,7,1,1",
              // times no clock shows
              "2026-02-30T06:45:01.003+00:00,7,1,1", "2027-02-29T06:45:01.003+00:00,7,1,1",
              "0000-01-01T00:00:00.000+00:00,7,1,1", "2026-13-01T06:45:01.003+00:00,7,1,1",
              "2026-12-16T24:00:00.000+00:00,7,1,1", "2026-12-16T06:60:01.003+00:00,7,1,1",
              "2026-12-16T06:45:01.003+99:99,7,1,1", "2026-12-16T06:45:01.003+01:60,7,1,1"})
            QVERIFY2(!ParseTimedLogLine(text, s), text);
    }

    void localTimeCarriesItsOffset_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<qint64>("utcMs");
        QTest::addColumn<QString>("iso");
        // POSIX rules: no time-zone database needed.
        const QByteArray berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
        QTest::newRow("winter") << berlin << qint64(Moment) << "2026-12-16T07:45:01.003+01:00";
        QTest::newRow("summer") << berlin << qint64(1784180701003) << "2026-07-16T07:45:01.003+02:00";
        QTest::newRow("west of UTC, half hour")
            << QByteArray("NST3:30") << qint64(Moment) << "2026-12-16T03:15:01.003-03:30";
    }

    void localTimeCarriesItsOffset()
    {
        QFETCH(QByteArray, tz);
        QFETCH(qint64, utcMs);
        QFETCH(QString, iso);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", tz);
        // The C library keeps the zone it has read; tzset makes it look at TZ again. It is called
        // once more after the old value is back.
        tzset();
        const CivilTime t = SystemClock().local(utcMs);
        // Put back before the comparisons, because a failed one returns from the test and would
        // leave later tests in the wrong zone.
        qputenv("TZ", before);
        tzset();
        QCOMPARE(QString::fromStdString(IsoLocalTime(t)), iso);
        // The way back uses the offset stored in the time, so it gives the same moment although TZ
        // has changed since.
        QCOMPARE(CivilToUtcMs(t), utcMs);
    }

    void journalRoundTrip()
    {
        const std::string path = local(dir.filePath("round.journal"));
        RecorderJournal j;
        QVERIFY(j.begin(path));
        const TimedSample a{Moment, 0, 21.5, 60, true}, b{Moment + 1000, 1, 21.5, 60, false};
        QVERIFY(j.add(a, "0;21,5"));
        QVERIFY(j.add(b, "1;21,5"));
        // The lines are on the file at once, before the journal is closed.
        const auto read = RecorderJournal::ReadAll(path);
        QVERIFY(read);
        QCOMPARE(read->size(), size_t(2));
        QCOMPARE(read->at(0).logLine, std::string("0;21,5"));
        QCOMPARE(TimedLogLine(read->at(1).sample), TimedLogLine(b));
        // A new Start replaces it.
        QVERIFY(j.begin(path));
        QCOMPARE(RecorderJournal::ReadAll(path)->size(), size_t(0));
        // A run that ends in order removes the journal, so one that is found at the next start
        // means the run before was cut off.
        j.end();
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
    }

    // What a journal left behind gives back, however it was damaged: every
    // line that reads as a sample, and a count of those that do not.
    void journalLeftBehind_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("unreadable");
        // The journal's lines hold a sample line, a tab, and the text for the other log. The
        // header is built the same way.
        const QByteArray head = "time,sample,temperature_C,valid\tlog\n";
        const QByteArray line = "2026-12-16T07:45:01.003+01:00,0,21.48,1\t0;21.5\n";
        // clang-format off
        QTest::newRow("whole") << head + line + line << 2 << 0;
        // 20 characters end within the time, so the piece cannot be read as a sample. It is
        // counted, and the line before it is kept.
        QTest::newRow("last line cut by a power cut") << head + line + line.left(20) << 1 << 1;
        QTest::newRow("a damaged line among good ones") << head + "garbage\tx\n" + line << 1 << 1;
        QTest::newRow("empty journal") << head << 0 << 0;
        QTest::newRow("empty file") << QByteArray() << 0 << 0;
        // A first line that is neither the header nor a sample counts as one unreadable line, and
        // reading goes on after it. In the next row, samples with no header are read in full.
        QTest::newRow("a changed header byte") << QByteArray(head).replace("valid", "valix") + line << 1 << 1;
        QTest::newRow("no header") << line + line << 2 << 0;
        QTest::newRow("CR LF") << QByteArray(head + line + line).replace("\n", "\r\n") << 2 << 0;
        // A crash can leave a stretch of zero bytes in a file. This 1 MiB of them is skipped
        // without being counted, and the sample right behind it, with no line break between, is
        // still found.
        QTest::newRow("zeros between lines") << head + line + QByteArray(1 << 20, '\0') + line << 2 << 0;
        QTest::newRow("a line far too long") << head + QByteArray(10000, 'x') + "\n" + line << 1 << 1;
        // clang-format on
    }

    void journalLeftBehind()
    {
        QFETCH(QByteArray, text);
        const QString path = dir.filePath("left.journal");
        WriteFile(path, text);
        std::vector<JournalEntry> read;
        // Entries are handed over one at a time as they are read; the returned survey holds just
        // the counts.
        const auto surveyed = RecorderJournal::Read(local(path), [&](const JournalEntry& e) { read.push_back(e); });
        QVERIFY(surveyed);
        const RecorderJournal::Survey& survey = *surveyed;
        QTEST(int(read.size()), "entries");
        QTEST(int(survey.unreadable), "unreadable");
        QCOMPARE(int(survey.entries), int(read.size()));
        // In each row with entries, the last readable one is a whole line. In the CR LF row this
        // also shows that the carriage return is stripped from the log text.
        if (!read.empty())
            QCOMPARE(read.back().logLine, std::string("0;21.5"));
    }

    void appendKeepsWhatWasThere()
    {
        const QString path = dir.filePath("append.csv");
        WriteFile(path, "old\n");
        {
            AppendFile f;
            QVERIFY(f.open(local(path), true));
            QVERIFY(!f.created());
            QVERIFY(f.append("new\n"));
            // Discard removes a file which this object created and spares one that was there
            // before, so giving up cannot cost the user an older log.
            f.discard(); // not created here: stays
        }
        QCOMPARE(ReadFile(path), QByteArray("old\nnew\n"));
        const QString fresh = dir.filePath("fresh.csv");
        AppendFile f;
        QVERIFY(f.open(local(fresh), true));
        QVERIFY(f.created());
        QVERIFY(f.append("x\n"));
        f.discard(); // created by this run: gone
        QVERIFY(!QFile::exists(fresh));
    }

    void appendFailures()
    {
        AppendFile f;
        auto r = f.open(local(dir.filePath("no/such/folder/x.csv")), true);
        QVERIFY2(!r && r.why().find("No such file or directory") != std::string::npos, r.why().c_str());
        // The same object is opened again after a failure, now on a folder, which cannot be opened
        // for writing.
        r = f.open(local(dir.path()), true);
        QVERIFY2(!r && r.why().find("cannot write to") == 0, r.why().c_str());
        // This Linux device opens like a file but refuses each write for lack of space, so the
        // failure comes from append and not from open. It is skipped where the device does not
        // exist.
        if (QFile::exists("/dev/full")) {
            QVERIFY(f.open("/dev/full", true));
            r = f.append("a line\n");
            QVERIFY2(!r && r.why().find("cannot write to '/dev/full'") == 0, r.why().c_str());
        }
    }

    // Continuing an earlier log, whatever its end holds: the numbers go on
    // after the last line that reads as a sample, and what follows it stays.
    void continuingALog_data()
    {
        QTest::addColumn<QByteArray>("before"); // nullptr: no file
        QTest::addColumn<qint64>("next");       // -1: refused
        QTest::addColumn<QByteArray>("after");  // the file after one more sample; or the refusal's start
        const QByteArray h = "time,sample,temperature_C,valid\n";
        const QByteArray s0 = "2026-12-16T07:45:01.003+01:00,0,21.48,1\n";
        const QByteArray s1 = "2026-12-16T07:45:02.003+01:00,1,21.50,1\n";
        const QByteArray x = "2026-12-16T07:45:09.003+01:00,N,20.00,1\n"; // the new line, N its number
        // Puts the number in place of N and adds the line to the text. The copy matters, since
        // replace changes the array it is called on and x serves many rows.
        auto with = [&](QByteArray text, qint64 n) { return text + QByteArray(x).replace('N', QByteArray::number(n)); };
        const QByteArray zeros(4096, '\0'), cut(6000, '2');
        // clang-format off
        QTest::newRow("no file") << QByteArray() << 0LL << with(h, 0);
        QTest::newRow("empty") << QByteArray("") << 0LL << with(h, 0);
        QTest::newRow("blank (echo >)") << QByteArray("\n") << 0LL << with(h, 0);
        // A file of nothing but zeros counts as empty: they are replaced by the header, not kept
        // in front of it. Zeros after a sample, further down, do stay.
        QTest::newRow("a power cut's zeros only") << zeros << 0LL << with(h, 0);
        QTest::newRow("header only") << h << 0LL << with(h, 0);
        QTest::newRow("two samples") << h + s0 + s1 << 2LL << with(h + s0 + s1, 2);
        QTest::newRow("CR LF") << QByteArray(h + s0).replace("\n", "\r\n") << 1LL << with(QByteArray(h + s0).replace("\n", "\r\n"), 1);
        // The cut line gets a line break first, or the new sample would be joined to it. It has no
        // readable number, so the count goes on from sample 0 to 1.
        QTest::newRow("last line cut") << h + s0 + s1.left(20) << 1LL << with(h + s0 + s1.left(20) + "\n", 1);
        QTest::newRow("junk last line") << h + s0 + "junk\n" << 1LL << with(h + s0 + "junk\n", 1);
        QTest::newRow("5000 x") << h + s0 + QByteArray(5000, 'x') << 1LL << with(h + s0 + QByteArray(5000, 'x') + "\n", 1);
        QTest::newRow("zeros after a sample") << h + s0 + zeros << 1LL << with(h + s0 + zeros + "\n", 1);
        // Five fields fit neither one sensor nor two, so the line is no sample and its number 1 is
        // given out again.
        QTest::newRow("an extra field") << h + s0 + s1.chopped(1) + ",9\n" << 1LL << with(h + s0 + s1.chopped(1) + ",9\n", 1);
        // The last whole sample lies 6000 bytes before the end, so the search backwards has to
        // reach past a single 4 KB piece.
        QTest::newRow("a cut tail over 4 KB") << h + s0 + cut << 1LL << with(h + s0 + cut + "\n", 1);
        QTest::newRow("someone's spreadsheet") << QByteArray("a;b\n1;2\n") << -1LL << QByteArray("'%1' is not a log of kivo --record");
        QTest::newRow("nothing but junk after the header") << h + "\n  \nxyz\n" << -1LL << QByteArray("'%1' has no sample line after its header: line 4 reads \"xyz\"");
        // That is the largest 64-bit signed number; one more would overflow, so the log is
        // refused.
        QTest::newRow("numbers run out") << h + "2026-12-16T07:45:01.003+01:00,9223372036854775807,21.48,1\n" << -1LL
                                         << QByteArray("'%1' ends at sample 9223372036854775807");
        // clang-format on
    }

    void continuingALog()
    {
        QFETCH(QByteArray, before);
        QFETCH(qint64, next);
        QFETCH(QByteArray, after);
        // The row's name is part of the file name, so no row finds a file that another left
        // behind.
        const QString path = dir.filePath(QString("continued-%1.csv").arg(QTest::currentDataTag()));
        if (!before.isNull())
            WriteFile(path, before);
        TimedLogFile log(local(path));
        const auto opened = log.open(CivilTime{});
        if (next < 0) {
            QVERIFY(!opened);
            QVERIFY2(q(opened.why()).startsWith(QString::fromLatin1(after).arg(path)), opened.why().c_str());
            // A refusal must come before the first byte is written, since the file may belong to
            // something else.
            QCOMPARE(ReadFile(path), before); // left as it was
            return;
        }
        QVERIFY2(opened, opened.why().c_str());
        QCOMPARE(qint64(*opened), next);
        // Eight seconds after the moment is 06:45:09.003 UTC, an hour later by the clock at offset
        // 60, which is the time written in the expected line. The number is the one that open
        // gave.
        TimedSample s{Moment + 8000, *opened, 20.0, 60, true};
        QVERIFY(log.write(s, UtcMsToCivil(s.utcMs, 60)));
        QCOMPARE(ReadFile(path), after);
    }

    // One writer: a second one is refused while the first holds the log.
    void oneWriter()
    {
        const QString path = dir.filePath("one-writer.csv");
        // Both objects live in one process, so the hold must work between two open files and not
        // just between two processes.
        TimedLogFile first(local(path)), second(local(path));
        QVERIFY(first.open(CivilTime{}));
        const auto refused = second.open(CivilTime{});
        QVERIFY(!refused);
        QCOMPARE(refused.fault(), Fault::Locked);
        QCOMPARE(q(refused.why()),
                 QString("'%1' is being written by another kivo --record; a log takes one writer at a time").arg(path));
        first.discard();
        // Once the first gives up, the object that was refused can be opened; the failure left it
        // usable.
        QVERIFY(second.open(CivilTime{}));
    }

    // A write that fails half-way (the file size limit: a real short write)
    // takes back its own bytes only, not what another writer added since.
    void failedWriteTakesBackItsOwnBytes()
    {
        const QString path = dir.filePath("short-write.csv");
        WriteFile(path, "line 1\n");
        AppendFile mine;
        // Opened while the file has 7 bytes. The other writer then makes it 31, so a size
        // remembered from here would be out of date when the write fails.
        QVERIFY(mine.open(local(path), false));
        {
            QFile other(path);
            QVERIFY(other.open(QIODevice::Append));
            other.write("the other writer's line\n");
        }
        const auto old = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        // 7 bytes of the first line, 24 of the other writer's, and 5 of the 15 to be written. The
        // system takes the 5 and refuses the rest, and the file must go back to 31 bytes, not to
        // 7.
        limit.rlim_cur = 7 + 24 + 5; // room for 5 bytes of the next line
        setrlimit(RLIMIT_FSIZE, &limit);
        const auto written = mine.append("a line of mine\n");
        // Limit and handler are restored before the first check, as a failed check returns at once
        // and would leave the limit on for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old);
        QVERIFY(!written);
        QVERIFY2(written.why().find("cannot write to") == 0, written.why().c_str());
        QCOMPARE(ReadFile(path), QByteArray("line 1\nthe other writer's line\n"));
    }

    // Lines a file cannot take are held and go out in order once it can;
    // past the bound the oldest go, counted; a fault holding cannot mend is
    // given back at once.
    void heldLinesThroughAnOutage_data()
    {
        QTest::addColumn<int>("failing");  // appends that fail, from the second line on
        QTest::addColumn<int>("bound");    // bytes the hold keeps
        QTest::addColumn<int>("fault");    // of the failures
        QTest::addColumn<QString>("file"); // what the file holds after ten lines
        QTest::addColumn<int>("lost");
        QTest::newRow("no outage") << 0 << 100 << int(Fault::Io) << "0123456789" << 0;
        QTest::newRow("an outage the hold outlasts") << 5 << 100 << int(Fault::Io) << "0123456789" << 0;
        QTest::newRow("an outage past the bound") << 7 << 4 << int(Fault::Io) << "056789" << 4;
        // Waiting does not help against another writer's lock, so the first failure is returned
        // and nothing is held.
        QTest::newRow("a fault that does not heal") << 1 << 100 << int(Fault::Locked) << "" << 0;
    }
    void heldLinesThroughAnOutage()
    {
        QFETCH(int, failing);
        QFETCH(int, bound);
        QFETCH(int, fault);
        QFETCH(QString, file);
        QFETCH(int, lost);
        HeldLines held(static_cast<std::size_t>(bound));
        std::string written;
        int calls = 0, started = 0, caughtUp = 0;
        std::size_t saidLost = 0;
        for (int i = 0; i < 10; ++i) {
            const auto added = held.add(std::to_string(i), [&](std::string_view text) -> Result<> {
                // The first line passes without being counted, because the test for i comes first.
                // From the second on, the given number of calls fail and later ones succeed.
                if (i >= 1 && calls++ < failing)
                    return Failure{Fault(fault), "cannot write to 'x': No space left on device"};
                written += text;
                return {};
            });
            if (!added) {
                QCOMPARE(int(added.fault()), fault);
                QVERIFY(file.isEmpty());
                return;
            }
            // The flags add up as 0 or 1. The sums show that the start and the end of an outage
            // are reported once, not at each line in between.
            started += added->startedHolding;
            caughtUp += added->caughtUp;
            saidLost += added->lost;
        }
        QCOMPARE(QString::fromStdString(written), file);
        QCOMPARE(started, failing > 0 ? 1 : 0);
        QCOMPARE(caughtUp, failing > 0 ? 1 : 0);
        QCOMPARE(int(saidLost), lost);
        QVERIFY(!held.holding());
    }

    // The log on a disk that fills: the samples are held, said once, and
    // written in order, each once, when there is room again.
    void logHoldsThroughAFullDisk()
    {
        const QString path = dir.filePath("full.csv");
        QFile::remove(path);
        TimedLogFile log(local(path));
        QVERIFY(log.open(CivilTime{}));
        std::int64_t number = 0;
        // Numbers and times are derived from one counter, so the expected lines can be built again
        // later without storing the samples.
        auto sample = [&] {
            TimedSample s{Moment + number * 1000, number, 21.0, 60, true};
            ++number;
            return log.write(s, CivilTime{});
        };
        QVERIFY(sample());
        const QByteArray before = ReadFile(path);
        std::vector<std::string> said;
        {
            // The limit is the present size, so not one more byte fits and the write fails without
            // leaving a part of a line.
            const FullDisk full(before.size());
            for (int i = 0; i < 5; ++i) {
                const auto r = sample();
                // A held sample is a success for the caller, with a message as its value; the
                // logger can carry on. The message comes at the first one and is empty after that.
                QVERIFY2(r, r.why().c_str());
                said.push_back(*r);
            }
            QCOMPARE(log.heldSamples(), std::size_t(5));
            QCOMPARE(ReadFile(path), before);
        }
        QVERIFY2(q(said[0]).contains("the samples are held in memory (up to 4 MiB"), said[0].c_str());
        for (int i = 1; i < 5; ++i)
            QVERIFY(said[i].empty());
        // The first write with room again sends the five held samples and then its own, so the
        // lines stay in order.
        const auto back = sample();
        QVERIFY2(back && q(*back).endsWith("takes lines again: 5 samples held in memory written"), back->c_str());
        QByteArray expected = before;
        // Sample 0 is already in the text read before the outage. The loop adds 1 to 5, which were
        // held, and 6, which ended the outage.
        for (std::int64_t n = 1; n < number; ++n)
            expected +=
                QByteArray::fromStdString(TimedLogLine(TimedSample{Moment + n * 1000, n, 21.0, 60, true})) + "\n";
        QCOMPARE(ReadFile(path), expected);
        // Held at the end of a run and never written: said, with the count.
        {
            const FullDisk full(expected.size());
            QVERIFY(sample());
            QVERIFY(sample());
            // At the end of a run there is no later write to carry the held lines, so the last
            // attempt reports how many are lost: the two just added.
            const Result<> last = log.flushHeld();
            QVERIFY(!last);
            QVERIFY2(q(last.why()).startsWith("2 samples held in memory could not be written"), last.why().c_str());
        }
    }

    // A logger started on a disk with no room even for the header: it runs,
    // holds its first samples, and the header goes out ahead of them.
    void newLogOnAFullDisk()
    {
        const QString path = dir.filePath("full-from-start.csv");
        QFile::remove(path);
        TimedLogFile log(local(path));
        std::string said;
        {
            // With a limit of zero the file can be created but takes no byte. Opening must still
            // succeed and give number 0.
            const FullDisk full(0);
            const auto opened = log.open(CivilTime{});
            QVERIFY2(opened, opened.why().c_str());
            QCOMPARE(*opened, std::int64_t(0));
            TimedSample s{Moment, 0, 21.0, 60, true};
            const auto r = log.write(s, CivilTime{});
            QVERIFY2(r, r.why().c_str());
            // Copied out of the block so that the message is checked after the limit is lifted.
            said = *r;
        }
        QVERIFY2(q(said).contains("held in memory"), said.c_str());
        TimedSample s{Moment + 1000, 1, 21.0, 60, true};
        QVERIFY(log.write(s, CivilTime{}));
        // The header was held like a line and goes out first; without that the log could not be
        // recognised when it is continued later.
        QCOMPARE(ReadFile(path), QByteArray::fromStdString(std::string(TimedLogHeader) + "\n" +
                                                           TimedLogLine(TimedSample{Moment, 0, 21.0, 60, true}) + "\n" +
                                                           TimedLogLine(s) + "\n"));
    }

    // The file under the logger: removed, replaced, emptied, or its name's
    // date moved on. Each time the log goes on where its name points, with a
    // header where the file is new, and says so.
    void fileChangesUnderTheLog_data()
    {
        // clang-format off
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("news");      // its start; %1 the file
        QTest::addColumn<QByteArray>("there");   // what the named file then holds
        const QByteArray h = "time,sample,temperature_C,valid\n";
        const QByteArray s0 = "2026-12-16T07:45:01.003+01:00,0,21.00,1\n";
        const QByteArray s1 = "2026-12-16T07:45:02.003+01:00,1,21.00,1\n";
        // Sample 0 went with the old file. The new one starts with a header, but the numbers go on
        // at 1, so a reader can see that the two belong together.
        QTest::newRow("removed") << "rm" << "'%1' was moved or removed; the log goes on in a new" << h + s1;
        QTest::newRow("replaced (logrotate's create)") << "mv" << "'%1' was moved or removed; the log goes on in the" << h + s1;
        QTest::newRow("emptied (logrotate's copytruncate)") << "truncate" << "'%1' was emptied" << h + s1;
        QTest::newRow("nothing happened") << "" << "" << h + s0 + s1;
        // clang-format on
    }

    void fileChangesUnderTheLog()
    {
        QFETCH(QString, change);
        QFETCH(QString, news);
        QFETCH(QByteArray, there);
        const QString path = dir.filePath("changing.csv");
        QFile::remove(path);
        TimedLogFile log(local(path));
        QVERIFY(log.open(CivilTime{}));
        TimedSample s{Moment, 0, 21.0, 60, true};
        QVERIFY(log.write(s, CivilTime{}));
        if (change == "rm")
            QVERIFY(QFile::remove(path));
        // The rename puts a new, empty file under the name while the log still has the old one
        // open. Writing on there would succeed and be lost from view, so name and open file have
        // to be compared.
        if (change == "mv") {
            WriteFile(path + ".new", "");
            QVERIFY(std::rename(local(path + ".new").c_str(), local(path).c_str()) == 0);
        }
        // Here the file stays the same and just its size drops to zero, so a comparison of names
        // finds nothing; the size has to be noticed too.
        if (change == "truncate")
            QVERIFY(QFile::resize(path, 0));
        s = TimedSample{Moment + 1000, 1, 21.0, 60, true};
        const auto said = log.write(s, CivilTime{});
        QVERIFY2(said, said.why().c_str());
        // Any text starts with an empty string, so the second condition is what makes the quiet
        // row demand silence.
        QVERIFY2(q(*said).startsWith(news.arg(path)) && (news.isEmpty() == said->empty()), said->c_str());
        QCOMPARE(ReadFile(path), there);
    }

    void datePatternStartsNewFiles()
    {
        QVERIFY(TimedLogFile::CheckPattern("cellar-%Y-%m.csv"));
        const auto refused = TimedLogFile::CheckPattern("cellar-%s.csv");
        QVERIFY(!refused);
        QCOMPARE(q(refused.why()),
                 QString("'%s' in the --out name 'cellar-%s.csv' is no date field (%Y, %m, %d, %H, %M, %j, "
                         "%V, %F and %% are)"));
        // A percent sign at the end has no field letter after it and is refused as well.
        QVERIFY(!TimedLogFile::CheckPattern("cellar-%"));
        // 3 January is day 003 of the year. It is a Sunday, and by ISO weeks it still belongs to
        // week 53 of the year before. A doubled percent sign gives a single one.
        QCOMPARE(TimedLogFile::NameFor("c-%Y-%m-%d %H%M %j %V %%.csv", CivilTime{2027, 1, 3, 23, 59, 0, 0, 60}),
                 std::string("c-2027-01-03 2359 003 53 %.csv"));

        const QString pattern = dir.filePath("month-%Y-%m.csv");
        TimedLogFile log(local(pattern));
        const CivilTime december{2026, 12, 31, 23, 59, 59, 0, 60}, january{2027, 1, 1, 0, 0, 0, 0, 60};
        QVERIFY(log.open(december));
        TimedSample s{CivilToUtcMs(december), 0, 21.0, 60, true};
        auto said = log.write(s, december);
        QVERIFY(said && said->empty());
        // One second later by the clock, but in a new month: the name made from the pattern
        // changes, and the write moves to the new file before the line goes out.
        s = TimedSample{CivilToUtcMs(january), 1, 21.5, 60, true};
        said = log.write(s, january);
        QVERIFY(said);
        QCOMPARE(q(*said), QString("the log goes on in '%1' after '%2'")
                               .arg(dir.filePath("month-2027-01.csv"), dir.filePath("month-2026-12.csv")));
        // The new month's file has its own header, and the sample keeps number 1, because
        // numbering runs through the change of file.
        QCOMPARE(ReadFile(dir.filePath("month-2027-01.csv")),
                 QByteArray("time,sample,temperature_C,valid\n2027-01-01T00:00:00.000+01:00,1,21.50,1\n"));
    }

    void notAPlainFile()
    {
        const QString fifo = dir.filePath("fifo.csv");
        // A named pipe with no reader: an ordinary open for writing would wait here for one and
        // hang the logger at its start. The refusal has its own fault, apart from a failed write.
        QCOMPARE(::mkfifo(local(fifo).c_str(), 0600), 0);
        TimedLogFile log(local(fifo));
        const auto refused = log.open(CivilTime{}); // at once, not waiting for a reader
        QVERIFY(!refused);
        QCOMPARE(refused.fault(), Fault::NotPlain);
        QCOMPARE(q(refused.why()),
                 QString("'%1' is not a plain file; --out names a file for the log, new or an earlier log").arg(fifo));
    }
};

// No application object is made; nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestTimedLog)
#include "tst_timed_log.moc"
