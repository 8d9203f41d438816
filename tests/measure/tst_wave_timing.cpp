// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/wave_timing.h"
#include "tests/support/wave_kinds.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kivo;

namespace {

struct Timed {
    double share = 0, frequency = 0, shorter = 0;
    std::uint32_t periods = 0;
};

// The wave fed in blocks of `block` samples (the last one shorter), its sums added up.
Timed Feed(WaveTiming& timing, const std::vector<std::uint8_t>& wave, std::size_t block, std::size_t from = 0)
{
    Timed t;
    double high = 0, length = 0, shorter = 0;
    std::vector<std::uint8_t> copy;
    for (std::size_t at = from; at < wave.size(); at += block) {
        const auto n = static_cast<std::uint32_t>(std::min(block, wave.size() - at));
        copy.assign(wave.begin() + static_cast<std::ptrdiff_t>(at), wave.begin() + static_cast<std::ptrdiff_t>(at + n));
        const PeriodSums& s = timing.feed(copy.data(), n);
        high += s.high;
        length += s.length;
        shorter += s.shorter;
        t.periods += s.periods;
    }
    if (length > 0) {
        t.share = high / length;
        t.frequency = SampleRate * t.periods / length;
        t.shorter = shorter / t.periods;
    }
    return t;
}

test::WaveKind Kind(double frequency, double duty)
{
    test::WaveKind k;
    k.seconds = 4;
    k.frequency = frequency;
    k.duty = duty;
    k.acCornerHz = 20;
    k.snrDb = 40;
    return k;
}

// A rectangle high from 0 to `share` of each period as a codec passes it: its
// harmonics up to 20 kHz, through a first-order low-pass where `lowPassHz` is
// set. Cut off sharply, it rings a tenth of its swing past each edge for
// many samples; where `taperFromHz` is set, the harmonics fade out from there
// to 20 kHz, as through a gentler filter, and it rings for a few.
// A coupling capacitor of corner `couplingHz` turns each harmonic ahead.
std::vector<std::uint8_t> BandLimited(double share, double frequency, double lowPassHz, int n, double taperFromHz = 0,
                                      double couplingHz = 0)
{
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(n));
    const double f = frequency / SampleRate;
    for (int k = 0; k < n; ++k) {
        double x = share - 0.5;
        for (int m = 1; m * frequency < 20000; ++m) {
            double amplitude = 2 * std::sin(M_PI * m * share) / (M_PI * m), phase = -M_PI * m * share;
            if (taperFromHz > 0 && m * frequency > taperFromHz)
                amplitude *= 0.5 * (1 + std::cos(M_PI * (m * frequency - taperFromHz) / (20000 - taperFromHz)));
            if (lowPassHz > 0) {
                const double u = m * frequency / lowPassHz;
                amplitude /= std::sqrt(1 + u * u);
                phase -= std::atan(u);
            }
            if (couplingHz > 0) {
                const double a = couplingHz / (m * frequency);
                amplitude /= std::sqrt(1 + a * a);
                phase += std::atan(a);
            }
            x += amplitude * std::cos(2 * M_PI * m * f * (k + 0.3) + phase);
        }
        samples[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::lround(128 + 90 * x));
    }
    return samples;
}

} // namespace

class TestWaveTiming : public QObject {
    Q_OBJECT

private slots:
    // Whatever the blocks, a period split by a block's edge is one period:
    // the share and the frequency do not depend on where the blocks end (blocks
    // shorter than the first phase may lose the first periods).
    void blocksDoNotMatter_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("duty");
        QTest::newRow("1 kHz, 30 %") << 1000.0 << 0.3;
        QTest::newRow("1043 Hz, 86 %: a short phase, timed by the swing") << 1043.4 << 0.86;
        QTest::newRow("101 Hz, 90 %: a phase over a block") << 101.0 << 0.9;
        QTest::newRow("6.5 kHz, 47 %: phases of three samples") << 6500.0 << 0.47;
    }
    void blocksDoNotMatter()
    {
        QFETCH(double, frequency);
        QFETCH(double, duty);
        const std::vector<std::uint8_t> wave = test::MakeWave(Kind(frequency, duty));
        WaveTiming whole, small, odd;
        const Timed a = Feed(whole, wave, wave.size()), b = Feed(small, wave, 2048), c = Feed(odd, wave, 333);
        QVERIFY2(std::fabs(a.share - duty) < 2e-3, qPrintable(QString::number(a.share)));
        QVERIFY(std::fabs(a.frequency - frequency) < 1e-3 * frequency);
        for (const Timed& t : {b, c}) {
            QVERIFY2(std::abs(int(t.periods) - int(a.periods)) <= 4,
                     qPrintable(QStringLiteral("%1 against %2 periods").arg(t.periods).arg(a.periods)));
            QVERIFY2(std::fabs(t.share - a.share) < 1e-6, qPrintable(QString::number(t.share - a.share, 'g', 3)));
        }
        // Edges on whole samples: a phase of 3.2 samples is one of 3 or of 4.
        const double shorter = std::min(duty, 1 - duty) * SampleRate / frequency;
        QVERIFY2(std::fabs(a.shorter - shorter) < 0.25, qPrintable(QString::number(a.shorter)));
    }

    // Silence, a level, a wave too slow to be one, then the wave: no period
    // spans the break, and the wave is timed again at once.
    void breaksSpanNoPeriod()
    {
        std::vector<std::uint8_t> wave(SampleRate, 128);
        std::fill(wave.begin() + SampleRate / 2, wave.end(), 200);
        const std::vector<std::uint8_t> after = test::MakeWave(Kind(1000, 0.3));
        const std::size_t gap = wave.size();
        wave.insert(wave.end(), after.begin(), after.end());
        WaveTiming timing;
        const Timed before = Feed(timing, std::vector<std::uint8_t>(wave.begin(), wave.begin() + gap), 2048);
        QCOMPARE(before.periods, 0u);
        const Timed back = Feed(timing, wave, 2048, gap);
        QVERIFY(std::fabs(back.share - 0.3) < 2e-3);
        QVERIFY(back.periods + 2 >= std::uint32_t(4 * 1000));
        // The same after the stream is said to have broken.
        timing.restart();
        QVERIFY(std::fabs(Feed(timing, after, 2048).share - 0.3) < 2e-3);
    }

    // A phase of a few samples behind a codec's filter never reaches its
    // level: timed against a threshold from its own samples, it read a share
    // 4e-4 to 2.5e-3 off here (tenths of a kelvin on a thermistor); from the
    // swing its area gives, within the figures below. Under six samples the
    // edges' own responses overlap at the crossings.
    void shortPhaseTimedByTheSwing_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("within");
        QTest::newRow("a low phase of 7.8 samples") << 0.8307 << 954.1 << 1.5e-4;
        QTest::newRow("a high phase of 6.8") << 0.1532 << 1000.7 << 1.5e-4;
        QTest::newRow("a low phase of 5.8") << 0.8616 << 1043.4 << 1e-3;
    }
    void shortPhaseTimedByTheSwing()
    {
        QFETCH(double, share);
        QFETCH(double, frequency);
        QFETCH(double, within);
        const std::vector<std::uint8_t> wave = BandLimited(share, frequency, 0, SampleRate * 2, 12000);
        WaveTiming timing;
        const Timed t = Feed(timing, wave, 2048);
        QVERIFY2(std::fabs(t.share - share) < within, qPrintable(QString::number(t.share - share, 'g', 3)));
    }

    // The share from the harmonics: a rectangle as a codec passes it (its
    // harmonics up to 20 kHz), with or without a microphone's low-pass,
    // either side of one half, read within a few ten-thousandths.
    void harmonicShare_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("lowPassHz"); // 0: none
        QTest::newRow("3 samples of 6.6, a line input") << 0.4705 << 6778.0 << 0.0;
        QTest::newRow("3 samples of 16, a line input") << 0.19 << 2739.0 << 0.0;
        QTest::newRow("above one half") << 0.81 << 2739.0 << 0.0;
        QTest::newRow("3 samples of 6.6, behind 10 kHz") << 0.4705 << 6778.0 << 10000.0;
        QTest::newRow("3 samples of 9, behind 5 kHz") << 0.33 << 4900.0 << 5000.0;
    }
    void harmonicShare()
    {
        QFETCH(double, share);
        QFETCH(double, frequency);
        QFETCH(double, lowPassHz);
        constexpr int N = 2048;
        std::vector<std::uint8_t> samples = BandLimited(share, frequency, lowPassHz, N);
        const double f = frequency / SampleRate;
        const std::optional<double> got = HarmonicShare(samples.data(), N, f);
        QVERIFY(got);
        QVERIFY2(std::fabs(*got - share) < 5e-4, qPrintable(QString::number(*got - share)));
        // Silence has no harmonics to read.
        std::fill(samples.begin(), samples.end(), 128);
        QVERIFY(!HarmonicShare(samples.data(), N, f));
    }

    // A microphone input's coupling turns the harmonics' phases against its
    // low-pass: one block's two phases took the low-pass for less than it
    // is, and read the share a hundredth high. Block after block the third
    // harmonic tells the two apart (behind 5 kHz it is weak, and the
    // coupling is drawn toward none); on a line input (coupling, no
    // low-pass) nothing changes.
    void harmonicsTellCouplingFromLowPass_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("lowPassHz");
        QTest::addColumn<double>("couplingHz");
        QTest::addColumn<double>("within");
        QTest::newRow("a microphone input, 10 kHz and 20 Hz") << 0.19 << 2739.0 << 10000.0 << 20.0 << 5e-4;
        QTest::newRow("5 kHz and 20 Hz") << 0.19 << 2739.0 << 5000.0 << 20.0 << 1.5e-3;
        QTest::newRow("a line input, 10 Hz") << 0.19 << 2739.0 << 0.0 << 10.0 << 5e-4;
        QTest::newRow("above one half") << 0.81 << 2739.0 << 10000.0 << 20.0 << 5e-4;
    }
    void harmonicsTellCouplingFromLowPass()
    {
        QFETCH(double, share);
        QFETCH(double, frequency);
        QFETCH(double, lowPassHz);
        QFETCH(double, couplingHz);
        QFETCH(double, within);
        constexpr int N = 2048, Blocks = 40;
        const std::vector<std::uint8_t> wave = BandLimited(share, frequency, lowPassHz, N * Blocks, 0, couplingHz);
        const double f = frequency / SampleRate;
        HarmonicReader reader;
        double got = 0;
        for (int b = 0; b < Blocks; ++b) {
            const std::optional<double> s = reader.share(wave.data() + b * N, N, f);
            QVERIFY(s);
            got = *s;
        }
        QVERIFY2(std::fabs(got - share) < within, qPrintable(QString::number(got - share, 'g', 3)));
    }
};

QTEST_APPLESS_MAIN(TestWaveTiming)
#include "tst_wave_timing.moc"
