// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/measurement.h"
#include "measure/temperature.h"
#include "platform/exceptions.h"
#include "tests/support/test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <limits>
#include <random>

using namespace kivo;

// Takes calibration texts through to a temperature and a dial angle, first step by step and then
// through a Measurement fed with made-up blocks. DeriveCalibration turns the texts into
// differences, a slope and an averaging length; AdvanceTlow moves the running average Tlow, and
// ConvertTemperature turns it into degrees with that slope. PW0 is read again at conversion, while
// the other texts wait until the calibration is derived, so several tests change a text between
// two calls and look at what moved. The Measurement tests need activate and then resetForStart
// before the first block, and their steps build on the state left by the blocks before.
Q_DECLARE_METATYPE(Extended)

class TestTemperature : public QObject {
    Q_OBJECT
    FormatSettings fs;

private slots:
    // 0.3 to the running type's own precision, not a double's 0.3 widened.
    void initialTlowIsNearestExtended()
    {
        QVERIFY(InitialTlow == 0.3L);
        QVERIFY(InitialTlow != Extended(0.3));
        // The bit pattern is compared just where the type has a 64-bit significand. Ten bytes are
        // copied because the value fills ten; the rest of its storage is padding with no defined
        // content.
        if constexpr (std::numeric_limits<Extended>::digits == 64) { // x87: its exact pattern
            unsigned char bytes[16] = {};
            const Extended v = InitialTlow;
            std::memcpy(bytes, &v, 10);
            std::uint64_t significand;
            std::memcpy(&significand, bytes, 8);
            // Sign and exponent sit in the last two bytes, low byte first. 0x3FFD is 16381, less
            // the bias 16383 gives -2, and the significand stands for 1.2, so the value is 1.2 / 4
            // = 0.3.
            const unsigned exponent = bytes[8] | (bytes[9] << 8);
            QCOMPARE(significand, Q_UINT64_C(0x999999999999999A));
            QCOMPARE(exponent, 0x3FFDu);
        }
    }

    void designCalibration()
    {
        CalibrationTexts page;
        TCalibration cal;
        double shown = 0;
        // False means that the averaging length was taken as typed, not raised. The callback
        // receives the slope for display, here 26 / (3332 - 2360) = 26 / 972.
        QVERIFY(!DeriveCalibration(page, cal, fs, [&](double s) { shown = s; }));
        QCOMPARE(cal.DeltaT, 26.0);
        QCOMPARE(cal.DeltaPW, 972.0);
        QCOMPARE(cal.Slope, 0.026748971193415638);
        QCOMPARE(shown, cal.Slope);
        QCOMPARE(int(cal.AvgCount), 64);

        TMeasureState st;
        st.Tlow = InitialTlow;
        ConvertTemperature(st, cal, page, fs);
        // Tlow 0.3 times 10000 is 3000; less PW0 2360 leaves 640, and 640 * 26 / 972 = 17.119. The
        // dial rounds that to 17 and turns three degrees for each one, from -120 at zero: 17 * 3 -
        // 120 = -69.
        QCOMPARE(st.Temp, 17.11934156378601);
        QCOMPARE(DialHeading(st.Temp), -69);
    }

    // The reading must include T0: a 10..30 degree calibration read midway is 20.
    void offsetCalibrationAddsT0_data()
    {
        // clang-format off
        QTest::addColumn<QString>("t0");
        QTest::addColumn<Extended>("tlow");
        QTest::addColumn<double>("temp");
        // 0.25 gives 2500, which is 500 above PW0; 500 * 0.02 = 10, and T0 adds the other 10.
        QTest::newRow("midway") << "10" << Extended(0.25) << 20.0;
        QTest::newRow("at PW0 reads T0") << "10" << Extended(0.2) << 10.0;
        QTest::newRow("at PW1 reads T1") << "10" << Extended(0.3) << 30.0;
        // clang-format on
    }

    void offsetCalibrationAddsT0()
    {
        QFETCH(QString, t0);
        QFETCH(Extended, tlow);
        CalibrationTexts page;
        page.T0 = t0.toStdString();
        page.T1 = "30";
        page.PW0 = "2000";
        page.PW1 = "3000";
        TCalibration cal;
        DeriveCalibration(page, cal, fs);
        // (30 - 10) / (3000 - 2000). Were T0 left out of the difference, the slope would be 0.03.
        QCOMPARE(cal.Slope, 0.02);
        TMeasureState st;
        st.Tlow = tlow;
        ConvertTemperature(st, cal, page, fs);
        QTEST(st.Temp, "temp");
    }

    // The count is kept modulo 65536 and then raised to 2 if it is lower; "raised" is the
    // function's return value. A count of -1 in a row stands for a refusal by exception.
    void avgCount_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("raised");
        QTest::newRow("design") << "64" << 64 << false;
        QTest::newRow("one") << "1" << 2 << true;
        QTest::newRow("zero") << "0" << 2 << true;
        QTest::newRow("two") << "2" << 2 << false;
        // The wrap comes before the lower bound: 65536 becomes 0, and 0 is raised to 2. In the
        // same way 70000 - 65536 = 4464 passes as it is.
        QTest::newRow("65536 wraps to 0") << "65536" << 2 << true;
        QTest::newRow("65538 wraps to 2") << "65538" << 2 << false;
        QTest::newRow("70000") << "70000" << 4464 << false;
        QTest::newRow("minus one is refused") << "-1" << -1 << false;
        // clang-format on
    }

    void avgCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        CalibrationTexts page;
        page.Avg = text.toStdString();
        TCalibration cal;
        if (count < 0) { // it would wrap to 65535 blocks, a reading that never settles
            QVERIFY_THROWS_EXCEPTION(Exception, DeriveCalibration(page, cal, fs));
            return;
        }
        QTEST(DeriveCalibration(page, cal, fs), "raised");
        QTEST(int(cal.AvgCount), "count");
    }

    // A failing step leaves the earlier steps' values changed and the later ones as they were.
    void partialFailure_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("texts"); // T1, PW1, T0, PW0, Avg
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("deltaT");
        QTest::addColumn<double>("deltaPW");
        QTest::addColumn<double>("slope");
        QTest::addColumn<bool>("slopeShown");
        QTest::newRow("bad T1") << QStringList{"x", "3332", "0", "2360", "64"} << "'x' is not a valid floating point value"
                                << 1.0 << 2.0 << 0.5 << false;
        // T1 and T0 were read, so the temperature difference is already 26, while the width
        // difference and the slope keep their starting values.
        QTest::newRow("bad PW0") << QStringList{"26", "3332", "0", "?", "64"} << "'?' is not a valid floating point value"
                                 << 26.0 << 2.0 << 0.5 << false;
        QTest::newRow("PW1 = PW0") << QStringList{"26", "2360", "0", "2360", "64"} << "Floating point division by zero"
                                   << 26.0 << 0.0 << 0.5 << false;
        // Zero divided by zero is a different floating point error from 26 divided by zero in the
        // row above, so the two messages differ.
        QTest::newRow("both equal") << QStringList{"5", "2360", "5", "2360", "64"} << "Invalid floating point operation"
                                    << 0.0 << 0.0 << 0.5 << false;
        // The average is read last. By then the slope is stored and has been shown, and neither is
        // taken back.
        QTest::newRow("bad average") << QStringList{"26", "3332", "0", "2360", "6 4"} << "'6 4' is not a valid integer value"
                                     << 26.0 << 972.0 << 26.0 / 972.0 << true;
        // clang-format on
    }

    void partialFailure()
    {
        QFETCH(QStringList, texts);
        CalibrationTexts page;
        page.T1 = texts[0].toStdString();
        page.PW1 = texts[1].toStdString();
        page.T0 = texts[2].toStdString();
        page.PW0 = texts[3].toStdString();
        page.Avg = texts[4].toStdString();
        // Starting values that no successful step here would give, so an untouched field can be
        // told from a written one. The 10 is the averaging length, which stays in all five rows
        // because none gets past the last text.
        TCalibration cal{10, 1.0, 2.0, 0.5};
        bool shown = false;
        QFETCH(QString, error);
        KIVO_EXPECT_ERROR(DeriveCalibration(page, cal, fs, [&](double) { shown = true; }), error);
        QTEST(cal.DeltaT, "deltaT");
        QTEST(cal.DeltaPW, "deltaPW");
        QTEST(cal.Slope, "slope");
        QTEST(shown, "slopeShown");
        QCOMPARE(int(cal.AvgCount), 10);
    }

    void advanceTlow()
    {
        TMeasureState st{0.25L, 0.3L, 0};
        TCalibration cal;
        cal.AvgCount = 64;
        AdvanceTlow(st, cal);
        // The old average weighs 63 and the new value 1: (63 * 0.3 + 0.25) / 64 = 0.29921875. The
        // tolerance is far below a double's precision at this size, so the step must be computed
        // in Extended.
        QVERIFY(qAbs(double(st.Tlow - 0.29921875L)) < 1e-18);

        st = {0.5L, 0.3L, 0};
        cal.AvgCount = 2;
        AdvanceTlow(st, cal);
        QVERIFY(st.Tlow == (0.3L + 0.5L) / 2);

        // Never applied: the design length, not a division by zero.
        st = {0.25L, 0.3L, 0};
        // A calibration that was not derived has no length yet; the result matches the one for 64
        // above.
        cal.AvgCount = 0;
        AdvanceTlow(st, cal);
        QVERIFY(qAbs(double(st.Tlow - 0.29921875L)) < 1e-18);
    }

    void validity_data()
    {
        // clang-format off
        QTest::addColumn<Extended>("frequency");
        QTest::addColumn<bool>("valid");
        // The limit itself is out: a frequency must lie above 100.
        QTest::newRow("exactly 100") << Extended(100) << false;
        QTest::newRow("just above") << Extended(100.000001L) << true;
        // At 44100 samples a second, a block of 2048 gives 44100 / 2048 = 21.533 Hz per crossing.
        // Four make 86.13 and five 107.67, so the limit falls between them.
        QTest::newRow("4 crossings") << Extended(86.1328125L) << false;
        QTest::newRow("5 crossings") << Extended(107.666015625L) << true;
        QTest::newRow("none") << Extended(0) << false;
        // clang-format on
    }

    void validity()
    {
        QFETCH(Extended, frequency);
        QTEST(IsValidBlock(frequency), "valid");
    }

    void heading_data()
    {
        // clang-format off
        QTest::addColumn<double>("temp");
        QTest::addColumn<int>("heading");
        // Halves go to the even neighbour: 2.5 becomes 2 and gives 2 * 3 - 120 = -114, while 3.5
        // becomes 4 and gives -108.
        QTest::newRow("2.5 to even") << 2.5 << -114;
        QTest::newRow("3.5 to even") << 3.5 << -108;
        QTest::newRow("-0.5") << -0.5 << -120;
        QTest::newRow("-1.5") << -1.5 << -126;
        QTest::newRow("0 mark") << 0.0 << -120;
        QTest::newRow("top") << 40.0 << 0;
        QTest::newRow("40.5") << 40.5 << 0;
        QTest::newRow("41.5") << 41.5 << 6;
        QTest::newRow("80 mark") << 80.0 << 120;
        QTest::newRow("-10") << -10.0 << -150;
        QTest::newRow("100") << 100.0 << 180;
        QTest::newRow("-50") << -50.0 << -270;
        // Nothing is clamped. The low 32 bits of 1e10 are 1410065408; times 3, less 120, that is
        // 4230196104, which as a signed 32-bit number is -64771192.
        QTest::newRow("low 32 bits wrap") << 1e10 << -64771192;
        // clang-format on
    }

    void heading()
    {
        QFETCH(double, temp);
        QTEST(int(DialHeading(temp)), "heading");
    }

    void conversionErrors()
    {
        CalibrationTexts page;
        TCalibration cal;
        DeriveCalibration(page, cal, fs);
        TMeasureState st{0, InitialTlow, 5.0};
        page.PW0 = "23 60";
        KIVO_EXPECT_ERROR(ConvertTemperature(st, cal, page, fs), "'23 60' is not a valid floating point value");
        // The error comes before the result is stored, so the earlier reading stands.
        QCOMPARE(st.Temp, 5.0);
        page.PW0 = "2360";
        page.T0 = ""; // read when the calibration is derived, not here
        ConvertTemperature(st, cal, page, fs);

        // The difference is about 1e300 and the slope 1e300, so the product of about 1e600 is
        // beyond a double's range. It must be reported, not stored as infinity.
        page.PW0 = "-1e300";
        cal.Slope = 1e300;
        KIVO_EXPECT_ERROR(ConvertTemperature(st, cal, page, fs), "Floating point overflow");
        KIVO_EXPECT_ERROR(DialHeading(1e300), "Invalid floating point operation");
    }

    // The live texts act at once: PW0 at the next valid block, T1 only when applied.
    void liveTextsInTheRoad()
    {
        CalibrationTexts page;
        Measurement m(page, fs);
        m.activate(false, "no-settings-file-here");
        m.resetForStart();
        std::vector<std::uint8_t> block(2048);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = i % 40 < 12 ? 200 : 50; // 1102.5 Hz
        // HandleBlock takes a pointer it may write through, so each run gets a fresh copy and the
        // signal stays the same from run to run.
        auto run = [&] {
            auto copy = block;
            return m.HandleBlock(copy.data(), std::uint32_t(copy.size()));
        };
        QVERIFY(run().Valid);
        page.T1 = "99";
        run();
        // T1 is typed but not applied: the slope still comes from 26, not 99.
        QCOMPARE(m.calibration().Slope, 26.0 / 972.0);
        const Extended tlow = m.state().Tlow;
        page.PW0 = "2000";
        run();
        // Temp follows from the average after this block's step, with the new PW0 and the old
        // slope. The sum is done in Extended and narrowed once, as a double along the way could
        // round differently.
        const double expected = double(0 + (m.state().Tlow * 10000 - 2000) * Extended(m.calibration().Slope));
        QCOMPARE(m.state().Temp, expected);
        QVERIFY(m.state().Tlow != tlow);

        // T0 typed acts only when the calibration is derived (OK, an activation).
        page.T0 = "5";
        run();
        const double withoutT0 = double((m.state().Tlow * 10000 - 2000) * Extended(m.calibration().Slope));
        QCOMPARE(m.state().Temp, withoutT0);
        QTemporaryDir dir;
        // Saving derives the calibration anew, so T1 99 and T0 5 now act together: the slope
        // becomes (99 - 5) / (3332 - 2000) = 94 / 1332, and 5 is added to the reading.
        m.save(dir.filePath("Kivo.txt").toStdString()); // OK
        run();
        QCOMPARE(m.state().Temp, double(5 + (m.state().Tlow * 10000 - 2000) * Extended(m.calibration().Slope)));

        // An empty block leaves Tlow alone and is not valid.
        const Extended before = m.state().Tlow;
        const double tempBefore = m.state().Temp;
        BlockOutcome empty = m.HandleBlock(nullptr, 0);
        QVERIFY(!empty.Valid);
        QVERIFY(m.state().Tlow == before);
        QCOMPARE(m.state().Temp, tempBefore);
    }

    // Around a block that is no steady wave the running average keeps what
    // the wave gave, and a reading is live only as the next block confirms it.
    void readingsAroundADisturbance()
    {
        CalibrationTexts page;
        Measurement m(page, fs);
        m.activate(false, "no-settings-file-here");
        m.resetForStart();
        std::vector<std::uint8_t> wave(2048), noise(2048);
        // A fixed seed gives the same noise at each run. Its values lie from 118 to 138, close
        // around the middle of the byte range.
        std::mt19937 random(1);
        for (size_t i = 0; i < wave.size(); ++i) {
            wave[i] = i % 40 < 12 ? 200 : 50;
            noise[i] = std::uint8_t(118 + random() % 21);
        }
        auto run = [&](const std::vector<std::uint8_t>& block) {
            auto copy = block;
            return m.HandleBlock(copy.data(), std::uint32_t(copy.size()));
        };
        // After Start: settling, the blocks left counting down, until live.
        BlockOutcome o = run(wave);
        QVERIFY(!o.Live && o.SettleBlocks > 100);
        const std::uint32_t first = o.SettleBlocks;
        // The first block above counts as one, and the block that turns live is not counted, so
        // this is the number of settling blocks. The cap of 2000 ends the loop if the reading
        // never turns live.
        int blocks = 1;
        while (!(o = run(wave)).Live && blocks < 2000)
            ++blocks;
        QVERIFY2(std::abs(blocks - int(first)) <= 2, qPrintable(QString("%1 %2").arg(blocks).arg(first)));

        // Live: the reading is the average before this block's own step.
        const Extended before = m.state().Tlow;
        o = run(wave);
        QVERIFY(o.Live);
        QCOMPARE(o.Reading, TemperatureOf(before, m.calibration(), 2360));

        // Noise (valid by its frequency): it leaves Tlow alone and takes back the step before it.
        o = run(noise);
        QVERIFY(o.Valid && !o.Live);
        QVERIFY(o.Fault == BlockFault::Gap || o.Fault == BlockFault::Noise);
        QVERIFY(m.state().Tlow == before);
        // The first wave block after it may hold its edge: no step, yet live.
        o = run(wave);
        QVERIFY(o.Live && m.state().Tlow == before);
        QCOMPARE(o.Reading, TemperatureOf(before, m.calibration(), 2360));
        QVERIFY(run(wave).Live && m.state().Tlow != before);

        // The wave turned upside down: settling again.
        page.Invert = true;
        o = run(wave);
        QVERIFY(!o.Live && o.Fault == BlockFault::None && o.SettleBlocks > 0);
    }
};

QTEST_APPLESS_MAIN(TestTemperature)
#include "tst_temperature.moc"
