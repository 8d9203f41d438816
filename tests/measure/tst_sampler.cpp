// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/recording_session.h"
#include "measure/sample_schedule.h"
#include "measure/sampler.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTest>

using namespace kivo;

// What a recorder's sample holds, from the readings and losses before it.
class TestSampler : public QObject {
    Q_OBJECT
private slots:
    void samples_data()
    {
        // Steps: "start@ms" a recording starts, "temp@ms=C" a valid block that
        // is not live (settling, a broken wave), "read@ms=C" a live block,
        // "lost@ms" no live reading from then on, "take@ms" a sample. What the
        // samples gave: the temperature with "v" (valid) or "x" (not), "-" for none.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("taken");
        // clang-format off
        QTest::newRow("before any reading") << "start@0 take@1000" << "-x";
        QTest::newRow("a reading since the last sample") << "start@0 read@500=21.5 take@1000" << "21.5v";
        QTest::newRow("a frozen input: no reading since") << "start@0 read@500=21.5 take@1000 take@2000" << "21.5v 21.5x";
        QTest::newRow("failing blocks after the reading") << "start@0 read@900=21.5 lost@950 take@1000" << "21.5x";
        QTest::newRow("back after a loss") << "start@0 read@100=20 lost@200 take@1000 read@1500=20.5 take@2000" << "20x 20.5v";
        QTest::newRow("a long interval, a reading in it") << "start@0 read@100=19 take@3600000" << "19v";
        QTest::newRow("every tick (0:0:0): the last second") << "start@0 read@5000=18 take@5999 take@6001" << "18v 18x";
        QTest::newRow("a reading before the recording") << "read@100=17 start@200 take@1200" << "17x";
        QTest::newRow("settling: the temperature, not valid") << "start@0 temp@300=12.3 take@1000 temp@1500=14 take@2000" << "12.3x 14x";
        QTest::newRow("valid: the reading, not a later block") << "start@0 read@500=21.5 temp@900=30 take@1000" << "21.5v";
        QTest::newRow("live after settling") << "start@0 temp@300=12.3 lost@300 take@1000 read@1500=20 take@2000" << "12.3x 20v";
        // clang-format on
    }

    void samples()
    {
        QFETCH(QString, steps);
        Sampler sampler;
        QStringList taken;
        for (const QString& step : steps.split(' ')) {
            const QStringList parts = step.split(QRegularExpression("[@=]"));
            const std::int64_t ms = parts[1].toLongLong();
            if (parts[0] == "start")
                sampler.restart(ms);
            else if (parts[0] == "temp")
                sampler.measured(parts[2].toDouble());
            else if (parts[0] == "read") {
                sampler.measured(parts[2].toDouble());
                sampler.reading(parts[2].toDouble(), ms);
            } else if (parts[0] == "lost")
                sampler.notLive();
            else {
                const Sampler::Sample s = sampler.take(ms);
                taken << (s.temperature ? QString::number(*s.temperature) : QString("-")) + (s.valid ? "v" : "x");
            }
        }
        QTEST(taken.join(' '), "taken");
    }

    // A machine that stalls (suspended, swapping) and then ticks often: one
    // sample when it wakes, then the grid again; never a burst of the missed
    // ones, and none lost on the grid after.
    void aStallIsNotMadeUp_data()
    {
        QTest::addColumn<int>("stallEndMs"); // the first tick after the stall, the grid at every 1000 ms
        QTest::newRow("waking just after a grid point") << 8050;
        QTest::newRow("waking just before one") << 8950;
        QTest::newRow("waking half-way") << 8500;
        QTest::newRow("a long suspend") << 3600050;
    }
    void aStallIsNotMadeUp()
    {
        QFETCH(int, stallEndMs);
        SampleSchedule schedule;
        schedule.restart(0, 1000, false);
        std::vector<std::int64_t> taken;
        const auto tickEvery = [&](std::int64_t from, std::int64_t to) {
            for (std::int64_t t = from; t < to; t += 50)
                if (schedule.tick(t))
                    taken.push_back(t);
        };
        tickEvery(0, 3050); // samples at 1000, 2000, 3000
        tickEvery(stallEndMs, stallEndMs + 10000);
        QCOMPARE(std::vector<std::int64_t>(taken.begin(), taken.begin() + 3),
                 (std::vector<std::int64_t>{1000, 2000, 3000}));
        QCOMPARE(taken[3], std::int64_t(stallEndMs)); // the one the wake is due
        // Then every grid point after the wake, once: no burst of the missed ones.
        const std::int64_t firstGrid = (stallEndMs / 1000 + 1) * 1000;
        for (std::size_t i = 4; i < taken.size(); ++i)
            QCOMPARE(taken[i], firstGrid + 1000 * std::int64_t(i - 4));
        QCOMPARE(taken.size(), std::size_t(4 + (stallEndMs + 10000 - 1 - firstGrid) / 1000 + 1));
    }

    // A session numbers its samples on its grid, stamps them with the wall
    // clock, and a sample off the grid takes no number.
    void sessionNumbersItsGrid()
    {
        struct Manual : Clock {
            std::int64_t mono = 0;
            std::int64_t nowMs() const override { return 1797403500000 + mono; }
            std::int64_t monotonicMs() const override { return mono; }
            CivilTime local(std::int64_t) const override { return CivilTime{2026, 12, 17, 0, 0, 0, 0, 60}; }
        } clock;
        RecordingSession session(clock);
        // A recording's length counts from the grid's origin, which start()
        // gives: a clock that moved between two looks at it loses no sample.
        clock.mono = 7;
        QCOMPARE(session.start(1000, 5), 7); // an earlier log's numbers go on
        QCOMPARE(session.dueMs(), 1007);
        clock.mono = 0;
        session.start(1000, 5);
        session.measured(21.0);
        session.reading(21.1);
        clock.mono = 999;
        QVERIFY(!session.tick());
        clock.mono = 1000;
        const std::optional<TimedSample> first = session.tick();
        QVERIFY(first);
        QCOMPARE(first->number, 5);
        QCOMPARE(first->utcMs, clock.nowMs());
        QCOMPARE(first->utcOffsetMinutes, 60);
        QVERIFY(first->valid && first->temperature == 21.1);
        QCOMPARE(session.sampleNow(0).number, 0); // the hub's state between recordings
        QCOMPARE(session.nextNumber(), 6);
        session.regrid(500, true, 0); // shown again: at once, from 0
        QCOMPARE(session.tick()->number, 0);
        QCOMPARE(session.msUntilDue(), 500);
    }
};

QTEST_APPLESS_MAIN(TestSampler)
#include "tst_sampler.moc"
