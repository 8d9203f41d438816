// The log with times and the journal: what a spreadsheet, pandas and a restart
// after a crash read back.
#include "measure/timed_log.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace kivo;

Q_DECLARE_METATYPE(std::optional<double>)

namespace {
std::string local(const QString& s)
{
    return s.toLocal8Bit().toStdString();
}

// 2026-12-16 06:45:01.003 UTC
constexpr std::int64_t Moment = 1797403501003;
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
        QTest::newRow("Berlin, winter") << qint64(Moment) << 60 << std::optional<double>(21.486) << true << "2026-12-16T07:45:01.003+01:00,7,21.49,1";
        QTest::newRow("half-hour zone west, day before") << qint64(Moment - 7 * 3600000) << -210 << std::optional<double>(-5.0) << true << "2026-12-15T20:15:01.003-03:30,7,-5.00,1";
        QTest::newRow("signal lost: old temperature, flagged") << qint64(Moment) << 0 << std::optional<double>(21.5) << false << "2026-12-16T06:45:01.003+00:00,7,21.50,0";
        QTest::newRow("no valid block yet: empty, not 0") << qint64(Moment) << 0 << std::optional<double>() << false << "2026-12-16T06:45:01.003+00:00,7,,0";
        QTest::newRow("minus zero") << qint64(Moment) << 0 << std::optional<double>(-0.001) << true << "2026-12-16T06:45:01.003+00:00,7,0.00,1";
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
        QCOMPARE(back.temperature.has_value(), temp.has_value());
        if (temp)
            QVERIFY(std::abs(*back.temperature - *temp) <= 0.005 + 1e-9);
    }

    void notLines()
    {
        TimedSample s;
        for (const char* text : {"time,sample,temperature_C,valid", "", "2026-12-16T06:45:01.003+00:00,7,21.48",
                                 "2026-12-16T06:45:01.003+00:00,7,21.48,1,x", "2026-12-16 06:45:01.003+00:00,7,1,1",
                                 "2026-12-16T06:45:01.003+00:00,-1,1,1", "2026-12-16T06:45:01.003+00:00,7,warm,1",
                                 "2026-12-16T06:45:01.003+00:00,7,1,yes", "2026-12-16T06:45:01+00:00,7,1,1"})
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
        tzset();
        const CivilTime t = SystemClock().local(utcMs);
        qputenv("TZ", before);
        tzset();
        QCOMPARE(QString::fromStdString(IsoLocalTime(t)), iso);
        QCOMPARE(CivilToUtcMs(t), utcMs);
    }

    void journalRoundTrip()
    {
        const std::string path = local(dir.filePath("round.journal"));
        RecorderJournal j;
        std::string why;
        QVERIFY(j.begin(path, why));
        const TimedSample a{Moment, 0, 21.5, 60, true}, b{Moment + 1000, 1, 21.5, 60, false};
        QVERIFY(j.add(a, "0;21,5", why));
        QVERIFY(j.add(b, "1;21,5", why));
        // The lines are on the file at once, before the journal is closed.
        const auto read = RecorderJournal::Read(path);
        QVERIFY(read);
        QCOMPARE(read->size(), size_t(2));
        QCOMPARE(read->at(0).logLine, std::string("0;21,5"));
        QCOMPARE(TimedLogLine(read->at(1).sample), TimedLogLine(b));
        // A new Start replaces it.
        QVERIFY(j.begin(path, why));
        QCOMPARE(RecorderJournal::Read(path)->size(), size_t(0));
        j.end();
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
    }

    void journalLeftBehind_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("entries"); // -1: not a journal
        const QByteArray head = "time,sample,temperature_C,valid\tlog\n";
        const QByteArray line = "2026-12-16T07:45:01.003+01:00,0,21.48,1\t0;21.5\n";
        QTest::newRow("whole") << head + line + line << 2;
        QTest::newRow("last line cut by the kill") << head + line + line.left(20) << 1;
        QTest::newRow("a damaged line among good ones") << head + "garbage\tx\n" + line << 1;
        QTest::newRow("empty journal") << head << 0;
        QTest::newRow("someone else's file") << QByteArray("hello\n") + line << -1;
        QTest::newRow("empty file") << QByteArray() << -1;
    }

    void journalLeftBehind()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, entries);
        const QString path = dir.filePath("left.journal");
        WriteFile(path, text);
        const auto read = RecorderJournal::Read(local(path));
        QCOMPARE(read ? int(read->size()) : -1, entries);
    }

    void appendKeepsWhatWasThere()
    {
        const QString path = dir.filePath("append.csv");
        WriteFile(path, "old\n");
        std::string why;
        {
            AppendFile f;
            QVERIFY(f.open(local(path), true, why));
            QVERIFY(!f.created());
            QVERIFY(f.append("new\n", why));
            f.discard(); // not created here: stays
        }
        QCOMPARE(ReadFile(path), QByteArray("old\nnew\n"));
        const QString fresh = dir.filePath("fresh.csv");
        AppendFile f;
        QVERIFY(f.open(local(fresh), true, why));
        QVERIFY(f.created());
        QVERIFY(f.append("x\n", why));
        f.discard(); // created by this run: gone
        QVERIFY(!QFile::exists(fresh));
    }

    void appendFailures()
    {
        std::string why;
        AppendFile f;
        QVERIFY(!f.open(local(dir.filePath("no/such/folder/x.csv")), true, why));
        QVERIFY2(why.find("No such file or directory") != std::string::npos, why.c_str());
        QVERIFY(!f.open(local(dir.path()), true, why));
        QVERIFY2(why.find("cannot write to") == 0, why.c_str());
        if (QFile::exists("/dev/full")) {
            QVERIFY(f.open("/dev/full", true, why));
            QVERIFY(!f.append("a line\n", why));
            QVERIFY2(why.find("cannot write to '/dev/full'") == 0, why.c_str());
        }
    }

    void firstAndLastLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("ended");
        QTest::newRow("lines") << QByteArray("h\n1\n2\n") << "h"
                               << "2" << true;
        QTest::newRow("CR LF") << QByteArray("h\r\n1\r\n2\r\n") << "h"
                               << "2" << true;
        QTest::newRow("last line cut") << QByteArray("h\n1\n2") << "h"
                                       << "1" << false;
        QTest::newRow("header only") << QByteArray("h\n") << "h"
                                     << "h" << true;
        QTest::newRow("empty") << QByteArray() << ""
                               << "" << true;
        QTest::newRow("long file") << QByteArray("h\n") + QByteArray(20000, 'x') + "\nlast\n"
                                   << "h"
                                   << "last" << true;
    }

    void firstAndLastLine()
    {
        QFETCH(QByteArray, text);
        const QString path = dir.filePath("ends.csv");
        WriteFile(path, text);
        std::string first, last;
        bool ended = false;
        QVERIFY(ReadFirstAndLastLine(local(path), first, last, ended));
        QTEST(QString::fromStdString(first), "first");
        QTEST(QString::fromStdString(last), "last");
        QTEST(ended, "ended");
    }
};

QTEST_APPLESS_MAIN(TestTimedLog)
#include "tst_timed_log.moc"
