// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's packed samples read back as they were taken, whatever the
// clock, the offset or the numbering did.
#include "measure/sample_series.h"

#include <QTest>

#include <climits>
#include <cmath>

using namespace kivo;

class TestSampleSeries : public QObject {
    Q_OBJECT
private slots:
    void readsBackWhatWasTaken()
    {
        const std::int64_t t0 = 1797403501003;
        const std::int64_t day = 86400000;
        // clang-format off
        const std::vector<std::pair<TimedSample, double>> taken = {
            {{t0, 0, std::nullopt, 60, false}, 0.0},             // before the first reading
            {{t0 + 1000, 1, 21.4849, 60, true}, 21.45},          // to two places in the log with times
            {{t0 + 2000, 2, 21.495, 120, true}, 21.5},           // daylight saving time begins
            {{t0 + 1500, 3, -18.005, 120, false}, -18.0},        // the clock set back half a second
            {{t0 + 60 * day, 4, 1234.5678, 120, true}, 1234.5},  // past the 49 days of one stretch
            {{t0 + 60 * day + 1, 0, 22.0, 120, true}, 22.0},     // Record pressed again: from 0
            {{t0 + 60 * day + 2, LLONG_MAX, 22.0, -570, false}, 22.0},
            {{t0 + 60 * day + 3, -7, std::nullopt, -570, true}, 3.25},
        };
        // clang-format on
        SampleSeries series;
        for (const auto& [sample, shown] : taken)
            series.push_back(sample, shown);
        QCOMPARE(series.size(), taken.size());
        for (std::size_t i = 0; i < taken.size(); ++i) {
            const TimedSample& want = taken[i].first;
            const TimedSample got = series[i];
            QCOMPARE(got.utcMs, want.utcMs);
            QCOMPARE(got.number, want.number);
            QCOMPARE(got.utcOffsetMinutes, want.utcOffsetMinutes);
            QCOMPARE(got.valid, want.valid);
            QCOMPARE(got.temperature.has_value(), want.temperature.has_value());
            QCOMPARE(TimedLogLine(got), TimedLogLine(want)); // the same text, to the last digit
            QCOMPARE(series.logCelsius(i), taken[i].second); // the log's exactly
        }
    }

    // A second sensor's part reads back as taken, its log temperature beside
    // the first's; a log put back from a journal of one sensor, then recorded
    // with two (or the other way round), keeps what each sample had.
    void secondSensor()
    {
        const auto sample = [](std::int64_t n, std::optional<SensorSample> second) {
            TimedSample s{1797403501003 + n * 1000, n, 21.5, 60, true};
            s.second = second;
            return s;
        };
        const std::vector<TimedSample> taken = {
            sample(0, std::nullopt),                      // from a journal of one sensor
            sample(1, SensorSample{std::nullopt, false}), // the second before its first reading
            sample(2, SensorSample{30.254, true}),
            sample(3, SensorSample{-5.0, false}),
            sample(4, std::nullopt),
        };
        SampleSeries series;
        for (const TimedSample& s : taken)
            series.push_back(s, 21.5, s.second && s.second->temperature ? *s.second->temperature : 0);
        QVERIFY(series.twoSensors());
        for (std::size_t i = 0; i < taken.size(); ++i) {
            QCOMPARE(series[i].second.has_value(), taken[i].second.has_value());
            QCOMPARE(TimedLogLine(series[i]), TimedLogLine(taken[i]));
        }
        QCOMPARE(series.logCelsius2(2), 30.254);
        QVERIFY(std::isnan(series.logCelsius2(0)));
    }

    void sixteenBytesASample()
    {
        SampleSeries series;
        series.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            series.push_back({1797403501003 + i * 1000LL, i, 20 + i % 100 * 0.01, 60, i % 3 != 0}, 20.5);
        QVERIFY2(series.bytes() < 100000 * 16 + 1024, qPrintable(QString::number(series.bytes())));
    }
};

QTEST_APPLESS_MAIN(TestSampleSeries)
#include "tst_sample_series.moc"
