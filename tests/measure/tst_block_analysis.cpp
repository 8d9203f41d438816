// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/block_analysis.h"
#include "tests/support/test_support.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace kivo;

// Checks AnalyseBlock in two ways: against rows whose results are worked out by hand, and against
// reference(), which applies the definition sample by sample to random blocks. Both compare the
// Extended results with ==, so a difference in the last bit fails. AnalyseBlock inverts the
// samples in its caller's buffer, which is why the tests hand it a buffer of their own and look at
// that buffer afterwards. Extended is declared as a metatype so that it can travel through the
// data rows.
Q_DECLARE_METATYPE(Extended)

namespace {
// The definition, literally: extended sum, extended comparisons.
TBlockStats reference(std::vector<std::uint8_t> s, bool invert, Extended prev)
{
    // Takes the samples by value, so inverting them here leaves the caller's block as it was. An
    // empty block keeps InMin and InMax as TBlockStats sets them, 255 and 0, which gives a Mean of
    // (255 + 0) >> 1 = 127.
    TBlockStats r;
    Extended sum = 0;
    for (auto& x : s) {
        if (invert)
            x = static_cast<std::uint8_t>(255 - x);
        r.InMax = std::max(r.InMax, x);
        r.InMin = std::min(r.InMin, x);
        sum += x;
    }
    // The midpoint of the extremes, rounded down, not the average of the samples: 0 and 255 give
    // 127 here while Avg is 127.5.
    r.Mean = static_cast<std::uint8_t>((unsigned(r.InMin) + r.InMax) >> 1);
    const auto n = static_cast<std::uint32_t>(s.size());
    if (n > 0)
        r.Avg = sum / n;
    // Starts at 1, since the first sample has none before it. It is left out of AboveCount too: FF
    // 00 FF 00 has two samples above 127.5, but only the one at index 2 counts, so above and
    // rising are both 1.
    for (std::uint32_t i = 1; i < n; ++i) {
        if (s[i - 1] <= r.Avg && s[i] > r.Avg)
            ++r.RisingCount;
        if (s[i] > r.Avg)
            ++r.AboveCount;
    }
    r.BlockRatio = prev;
    if (n > 0) {
        // The previous ratio goes into the sum before the division, so it fades by the block's
        // length: 0.3 before a block of 4 with 2 rises and 2 above gives (0.3 + 2 + 2) / 4 =
        // 1.075. An empty block hands the previous ratio on undivided.
        r.BlockRatio = (prev + r.AboveCount + r.RisingCount) / n;
        // Rises per second at 44100 samples a second: 2 rises in 4 samples are 2 * 44100 / 4 =
        // 22050.
        r.Frequency = static_cast<Extended>(r.RisingCount) * 44100 / n;
    }
    return r;
}
} // namespace

class TestBlockAnalysis : public QObject {
    Q_OBJECT
private slots:
    void cases_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("samples");
        QTest::addColumn<bool>("invert");
        QTest::addColumn<Extended>("prev");
        QTest::addColumn<int>("inMin");
        QTest::addColumn<int>("inMax");
        QTest::addColumn<Extended>("avg");
        QTest::addColumn<int>("mean");
        QTest::addColumn<int>("rising");
        QTest::addColumn<int>("above");
        QTest::addColumn<Extended>("ratio");
        QTest::addColumn<Extended>("frequency");
        QTest::addColumn<QByteArray>("after");

        const QByteArray alt("\x00\xff\x00\xff", 4);
        const QByteArray altInv("\xff\x00\xff\x00", 4);
        QTest::newRow("empty") << QByteArray() << false << Extended(0.3L) << 255 << 0 << Extended(0) << 127 << 0
                               << 0 << Extended(0.3L) << Extended(0) << QByteArray();
        QTest::newRow("empty inverted") << QByteArray() << true << Extended(0) << 255 << 0 << Extended(0) << 127 << 0
                                        << 0 << Extended(0) << Extended(0) << QByteArray();
        QTest::newRow("one sample") << QByteArray("\x50") << false << Extended(0.3L) << 80 << 80 << Extended(80) << 80
                                    << 0 << 0 << Extended(0.3L) << Extended(0) << QByteArray("\x50");
        QTest::newRow("all equal") << QByteArray(4, '\x80') << false << Extended(0.3L) << 128 << 128 << Extended(128)
                                   << 128 << 0 << 0 << Extended(0.3L) / 4 << Extended(0) << QByteArray(4, '\x80');
        QTest::newRow("0/255") << alt << false << Extended(0) << 0 << 255 << Extended(127.5) << 127 << 2 << 2
                               << Extended(1.0) << Extended(22050) << alt;
        QTest::newRow("0/255 previous 0.3") << alt << false << Extended(0.3L) << 0 << 255 << Extended(127.5) << 127
                                            << 2 << 2 << (Extended(0.3L) + 4) / 4 << Extended(22050) << alt;
        QTest::newRow("0/255 inverted") << alt << true << Extended(0) << 0 << 255 << Extended(127.5) << 127 << 1 << 1
                                        << Extended(0.5) << Extended(11025) << altInv;
        // Avg is 400 / 3, about 133.3, so 200 is the one sample above it and the one rise. The
        // expected values are written as Extended divisions, since a rounded decimal would not
        // compare equal.
        QTest::newRow("100 200 100") << QByteArray("\x64\xc8\x64") << false << Extended(0) << 100 << 200
                                     << Extended(400) / 3 << 150 << 1 << 1 << Extended(2) / 3 << Extended(14700)
                                     << QByteArray("\x64\xc8\x64");
        // A previous sample equal to Avg still starts a rising crossing; one equal is not above.
        QTest::newRow("prev equal to avg") << QByteArray("\x0a\x14\x1e\x14", 4) << false << Extended(0) << 10 << 30
                                           << Extended(20) << 20 << 1 << 1 << Extended(0.5)
                                           << Extended(11025) << QByteArray("\x0a\x14\x1e\x14", 4);
        QTest::newRow("sample equal to avg not above") << QByteArray("\x00\x01\x02", 3) << false << Extended(0) << 0
                                                       << 2 << Extended(1) << 1 << 1 << 1 << Extended(2) / 3
                                                       << Extended(14700) << QByteArray("\x00\x01\x02", 3);
        // clang-format on
    }

    void cases()
    {
        QFETCH(QByteArray, samples);
        QFETCH(bool, invert);
        QFETCH(Extended, prev);
        std::vector<std::uint8_t> buf(samples.begin(), samples.end());
        // An empty block goes in as a null pointer with length 0, so AnalyseBlock must not read
        // through the pointer then.
        const TBlockStats s = AnalyseBlock(buf.empty() ? nullptr : buf.data(), std::uint32_t(buf.size()), invert, prev);
        QTEST(int(s.InMin), "inMin");
        QTEST(int(s.InMax), "inMax");
        QFETCH(Extended, avg);
        QVERIFY(s.Avg == avg);
        QTEST(int(s.Mean), "mean");
        QTEST(int(s.RisingCount), "rising");
        QTEST(int(s.AboveCount), "above");
        QFETCH(Extended, ratio);
        QVERIFY2(s.BlockRatio == ratio, qPrintable(QString::number(double(s.BlockRatio), 'g', 20)));
        QFETCH(Extended, frequency);
        QVERIFY(s.Frequency == frequency);
        // The buffer after the call: inverted in place where the row asks for it, otherwise
        // unchanged.
        QTEST(QByteArray(reinterpret_cast<const char*>(buf.data()), int(buf.size())), "after");
    }

    void fullBlockCrossingsStepBy21Hz()
    {
        // A square of period 400 samples: five rising crossings in 2048 samples.
        std::vector<std::uint8_t> buf(2048);
        // High for samples 0 to 199, low for 200 to 399, and so on. The high start is no rise, so
        // the rises are at 400, 800, 1200, 1600 and 2000.
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = (i + 200) % 400 < 200 ? 40 : 220;
        const TBlockStats s = AnalyseBlock(buf.data(), 2048, false, 0);
        QCOMPARE(int(s.RisingCount), 5);
        // 5 * 44100 / 2048. One crossing more or less moves the frequency by 44100 / 2048 =
        // 21.533203125, the finest step a block of this length can show.
        QVERIFY(s.Frequency == Extended(107.666015625L));
        QVERIFY(s.Frequency == 5 * Extended(21.533203125L));
    }

    // The analysis uses an integer form of the Avg tests; it must agree with the
    // extended definition on every block, above all where samples sit at Avg,
    // and so must its map of where the rises are.
    void agreesWithDefinition()
    {
        // A fixed seed, so a round that fails does so again on the next run.
        QRandomGenerator rng(1234);
        for (int round = 0; round < 3000; ++round) {
            // Now and then a block far longer than the capture's, so the byte
            // counters are emptied more than once (every 4080 samples).
            const int n = round % 20 == 0 ? 4080 * 2 + int(rng.bounded(9000)) : int(rng.bounded(2049));
            const int lo = int(rng.bounded(256));
            // One round in four draws from at most three neighbouring values, which puts many
            // samples right at Avg. The wide spread is cut off at 255, so a high lo gives long
            // runs of 255.
            const int spread = int(rng.bounded(4)) == 0 ? 3 : 256;
            std::vector<std::uint8_t> buf(static_cast<size_t>(n));
            for (auto& x : buf)
                x = std::uint8_t(std::min(255, lo + int(rng.bounded(spread))));
            const bool invert = rng.bounded(2) == 1;
            const Extended prev = Extended(rng.bounded(1000)) / 997;
            const TBlockStats want = reference(buf, invert, prev);
            std::vector<std::uint8_t> copy = buf;
            // Dirty words: the map is written whole, not added to.
            std::vector<std::uint64_t> rises(RiseWords(std::uint32_t(n)), ~std::uint64_t{0});
            const TBlockStats got = AnalyseBlock(copy.data(), std::uint32_t(n), invert, prev, rises.data());
            for (int i = 0; i < int(rises.size()) * 64; ++i) { // past the end too: nothing there
                // Samples are read from the copy AnalyseBlock has already inverted, the form
                // want.Avg belongs to. The checks on i come first, since they keep the index
                // inside the block.
                const bool rise = i > 0 && i < n && copy[size_t(i - 1)] <= want.Avg && copy[size_t(i)] > want.Avg;
                // Sample i is bit i % 64 of word i / 64, lowest bit first: sample 70 is bit 6 of
                // word 1.
                if (((rises[size_t(i / 64)] >> (i % 64)) & 1) != rise)
                    QFAIL(qPrintable(
                        QStringLiteral("round %1: the map is wrong at sample %2 of %3").arg(round).arg(i).arg(n)));
            }
            QVERIFY(got.InMin == want.InMin && got.InMax == want.InMax && got.Mean == want.Mean);
            QVERIFY(got.Avg == want.Avg);
            QCOMPARE(got.RisingCount, want.RisingCount);
            QCOMPARE(got.AboveCount, want.AboveCount);
            QVERIFY(got.BlockRatio == want.BlockRatio);
            QVERIFY(got.Frequency == want.Frequency);
        }
    }
};

QTEST_APPLESS_MAIN(TestBlockAnalysis)
#include "tst_block_analysis.moc"
