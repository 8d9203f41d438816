// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/headless_analyser.h"
#include "app/headless_capture.h"
#include "tests/support/child_process.h"
#include "tests/support/design_road.h"
#include "tests/support/fake_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/wav_maker.h"
#include "tests/support/wave_kinds.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <vector>

#include <cstdio>
#include <random>
#include <sndfile.h>

using namespace kivo;
// Runs the built program on sound files made for the purpose and on simulated inputs, then checks
// its exit code, the comma-separated rows on standard output and the sentences on standard error.
// Most tests write a file into a shared temporary folder, start the program through one helper and
// pick columns out of the rows by position. Expected figures come from the wave's own numbers,
// from a second computation of the same samples, or from another run. Two tests call the code in
// this process instead, for the exact text of the rows and for the loss of an input. The
// declarations let wave descriptions and functions be table columns.
Q_DECLARE_METATYPE(kivo::test::WaveKind)
Q_DECLARE_METATYPE(std::function<short(int)>)

namespace {
// The tests read these 17 columns by index: 8 is BlockRatio, 9 Frequency, 10 Tlow, 11 Valid, 12
// Temp, 13 Heading and 14 Reading. A column put in before the end would shift the later ones and
// break those indexes.
const char* const Header =
    "block,n,InMin,InMax,Avg,Mean,RisingCount,AboveCount,BlockRatio,Frequency,Tlow,Valid,Temp,Heading,Reading,Share,"
    "WaveFrequency";

// The code stays -1 until the program has ended by itself, so a run that hangs fails the
// comparison of its code instead of passing with empty output.
struct Run {
    int code = -1;
    QList<QByteArray> lines;
    QString err;
};
} // namespace

class TestHeadlessAnalyser : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Gives an empty path when the file can't be written. The folder is shared by all tests of the
    // object, so a name used again replaces the earlier file.
    QString makeWav(const QString& name, const kivo::test::SquareWave& w)
    {
        const QString path = dir.filePath(name);
        return kivo::test::WriteSquareWave(path, w) ? path : QString();
    }

    // The working folder matters, because without --settings the program looks for Kivo.txt there.
    // Tests that write one pass a folder of their own, so that it can't change the figures of the
    // others.
    Run kivo(const QStringList& args, const QString& workDir = QString())
    {
        QProcess p;
        p.setWorkingDirectory(workDir.isEmpty() ? dir.path() : workDir);
        StartKivo(p, KIVO_BINARY, args);
        Run r;
        // After a minute the run is given up with its code still -1; the QProcess destructor then
        // kills the program.
        if (!p.waitForFinished(60000))
            return r;
        r.code = p.exitCode();
        r.lines = p.readAllStandardOutput().split('\n');
        // Output that ends in a newline leaves one empty item after the split, and no output at
        // all leaves nothing but that item. Removing it makes the list's size the number of lines
        // and lets the refusal tests ask for isEmpty().
        if (!r.lines.isEmpty() && r.lines.last().isEmpty())
            r.lines.removeLast();
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

private slots:
    // A gap in the signal (silence with a 16-bit dither, as sox leaves it; a DC
    // level; noise; a 50 Hz hum), starting and ending inside blocks: no block
    // that gives a reading is further from the steady value than its spread
    // plus 0.05 degrees, and readings are back within 5 s of the signal.
    void gapsLeaveNoWrongReading_data()
    {
        QTest::addColumn<QString>("fill");
        QTest::addColumn<double>("gapSeconds");
        // The shortest gap, 0.05 s, is 2205 samples, hardly more than a block of 2048; the longest
        // is a minute.
        for (const char* fill : {"silence", "dc", "noise", "hum"})
            for (const double gap : {0.05, 0.3, 1.0, 10.0, 60.0})
                QTest::addRow("%s %g s", fill, gap) << QString(fill) << gap;
        // With a gap of 0 the fill is never used: every sample falls on one side or the other of
        // the empty gap and belongs to the wave.
        QTest::newRow("no gap") << "none" << 0.0;
    }

    void gapsLeaveNoWrongReading()
    {
        QFETCH(QString, fill);
        QFETCH(double, gapSeconds);
        constexpr int rate = 44100;
        // 26 s of wave (settled after about 23 s), the gap, 10 s of wave; 777
        // samples off the block grid so the gap starts and ends inside blocks.
        const long lead = 26L * rate + 777, gap = std::lround(gapSeconds * rate), tail = 10L * rate;
        std::vector<short> samples(static_cast<std::size_t>(lead + gap + tail));
        // A fixed seed gives the same samples at each run, so a failure can be repeated.
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0, 1);
        for (long i = 0; i < long(samples.size()); ++i) {
            // The wave is computed from the sample's index and not from the end of the gap. It
            // comes back in the phase it would have had without the gap.
            double v;
            if (i < lead || i >= lead + gap) // a 700 Hz wave, high 35 %, with a little noise
                v = (std::fmod(i * 700.0 / rate, 1.0) < 0.35 ? 0.45 : -0.45) + 0.004 * noise(random);
            else if (fill == "silence")
                v = (random() % 3 - 1) / 32768.0;
            else if (fill == "dc")
                v = 0.3;
            else if (fill == "noise")
                v = 0.15 * noise(random);
            else
                v = 0.3 * std::sin(2 * M_PI * 50 * i / rate);
            // The noise has no upper bound, so the value is limited before the cast; one beyond 16
            // bits would otherwise turn into a false sample, even of the other sign.
            samples[static_cast<std::size_t>(i)] = short(std::clamp(std::lround(v * 32767), -32768L, 32767L));
        }
        const QString wav = dir.filePath("gap.wav");
        QVERIFY(kivo::test::WriteSamples(wav, samples));
        const Run r = kivo({"--analyse", wav});
        QCOMPARE(r.code, 0);

        // The steady value and its spread: the readings of the 2 s before the gap.
        const double blockSeconds = 2048.0 / rate;
        // The limits start crossed, so the first reading sets both and hi < lo means there was
        // none. -1 in `firstAfter` stands for no reading after the gap yet.
        double lo = 1e9, hi = -1e9, firstAfter = -1;
        struct Reading {
            double at, temp;
        };
        std::vector<Reading> readings;
        for (int i = 1; i < r.lines.size(); ++i) {
            const QList<QByteArray> f = r.lines[i].split(',');
            QCOMPARE(f.size(), 17);
            // An empty Reading column is how the program says it takes no reading as true for this
            // block; Temp may still hold a number.
            if (f[14].isEmpty())
                continue;
            const double end = (f[0].toInt() + 1) * blockSeconds; // when the block is complete
            readings.push_back({end, f[14].toDouble()});
            // The wave's first part lasts 26.02 s, so this takes the readings of blocks that ended
            // between 24 s and the gap. Blocks the gap reaches into are left out, as they would
            // widen the spread and with it what is allowed.
            if (end > 24.0 && end * rate < lead) {
                lo = std::min(lo, readings.back().temp);
                hi = std::max(hi, readings.back().temp);
            }
            // A block counts once it has started after the signal's return: its end must lie more
            // than 2048 samples behind it. The time is then measured from the return to the end of
            // that block.
            if (firstAfter < 0 && end * rate > lead + gap + 2048)
                firstAfter = end - double(lead + gap) / rate;
        }
        QVERIFY2(hi >= lo, "no reading before the gap");
        // The steady value is the middle of the range. Readings from 20.00 to 20.04, for example,
        // give 20.02 and allow 0.02 + 0.05 = 0.07 degrees to either side.
        const double steady = (lo + hi) / 2, allowed = (hi - lo) / 2 + 0.05;
        double worst = 0;
        // All readings of the file are held to the limit, those from before the 24th second too,
        // so one given too early in the settling also fails.
        for (const Reading& x : readings) {
            worst = std::max(worst, std::abs(x.temp - steady));
            QVERIFY2(
                std::abs(x.temp - steady) <= allowed,
                qPrintable(QString("%1 C at %2 s, steady %3 +- %4").arg(x.temp).arg(x.at).arg(steady).arg(allowed)));
        }
        QVERIFY2(firstAfter >= 0 && firstAfter <= 5.0, qPrintable(QString::number(firstAfter)));
        qInfo("largest error %.4f C (spread %.4f), first reading %.2f s after the signal's return", worst,
              (hi - lo) / 2, firstAfter);
    }

    // Waves that are readable but not clean: every figure of every block is
    // the design's own, and a true reading is given for nearly every block
    // once it has settled, within 0.1 C of Temp.
    void imperfectWavesKeepTheDesignsFigures_data()
    {
        using kivo::test::WaveKind;
        QTest::addColumn<WaveKind>("kind");
        const WaveKind clean;
        // Each row starts from a copy of the clean wave and changes the named fields alone, so a
        // row shows the whole of its difference.
        auto with = [&](auto change) {
            WaveKind k = clean;
            change(k);
            return k;
        };
        // clang-format off
        QTest::newRow("clean") << clean;
        QTest::newRow("RC 1 kHz") << with([](WaveKind& k) { k.rcCornerHz = 1000; });
        QTest::newRow("RC 3 kHz") << with([](WaveKind& k) { k.rcCornerHz = 3000; });
        QTest::newRow("AC 5 Hz") << with([](WaveKind& k) { k.acCornerHz = 5; });
        QTest::newRow("AC 40 Hz") << with([](WaveKind& k) { k.acCornerHz = 40; });
        QTest::newRow("noise 20 dB") << with([](WaveKind& k) { k.snrDb = 20; });
        QTest::newRow("noise 30 dB") << with([](WaveKind& k) { k.snrDb = 30; });
        QTest::newRow("noise 40 dB") << with([](WaveKind& k) { k.snrDb = 40; });
        QTest::newRow("RC 1 kHz, 25 dB") << with([](WaveKind& k) { k.rcCornerHz = 1000; k.snrDb = 25; });
        QTest::newRow("RC, AC 20 Hz, 20 dB") << with([](WaveKind& k) { k.rcCornerHz = 3000; k.acCornerHz = 20; k.snrDb = 20; });
        QTest::newRow("FM 3 %") << with([](WaveKind& k) { k.fmShare = 0.03; });
        QTest::newRow("FM 15 %") << with([](WaveKind& k) { k.fmShare = 0.15; });
        QTest::newRow("FM 15 % at 150 Hz") << with([](WaveKind& k) { k.frequency = 150; k.fmShare = 0.15; k.fmHz = 7; });
        QTest::newRow("hum 15 %, 30 dB") << with([](WaveKind& k) { k.humShare = 0.15; k.snrDb = 30; });
        QTest::newRow("clipped x3") << with([](WaveKind& k) { k.rcCornerHz = 3000; k.gain = 3; });
        QTest::newRow("jitter 0.2 %") << with([](WaveKind& k) { k.jitterShare = 0.002; });
        // Samples are 8-bit here with the middle at 128, so an amplitude of 1.5 / 128 is a swing
        // of one and a half levels to each side.
        QTest::newRow("1.5 levels, noise") << with([](WaveKind& k) { k.amplitude = 1.5 / 128; k.snrDb = 20; });
        QTest::newRow("duty 3 %") << with([](WaveKind& k) { k.duty = 0.03; k.frequency = 500; k.snrDb = 40; });
        QTest::newRow("duty 97 %") << with([](WaveKind& k) { k.duty = 0.97; k.frequency = 500; k.snrDb = 40; });
        QTest::newRow("duty 3 %, RC 1 kHz") << with([](WaveKind& k) { k.duty = 0.03; k.rcCornerHz = 1000; });
        QTest::newRow("5 kHz, RC 3 kHz") << with([](WaveKind& k) { k.frequency = 5000; k.rcCornerHz = 3000; k.duty = 0.5; });
        QTest::newRow("120 Hz, 30 dB") << with([](WaveKind& k) { k.frequency = 120; k.snrDb = 30; });
        // Lengths that aren't whole blocks: 2049 is one block and a single sample, 10001 is four
        // blocks and 1809 samples. Both end before the settling time, so these rows test the
        // figures and not the readings.
        QTest::newRow("2049 samples") << with([](WaveKind& k) { k.samples = 2049; });
        QTest::newRow("10001 samples") << with([](WaveKind& k) { k.samples = 10001; });
        // clang-format on
    }

    void imperfectWavesKeepTheDesignsFigures()
    {
        QFETCH(kivo::test::WaveKind, kind);
        // The same bytes go into the file and into DesignRoad(), so both sides work from identical
        // samples.
        const std::vector<std::uint8_t> samples = kivo::test::MakeWave(kind);
        const QString wav = dir.filePath("kind.wav");
        QVERIFY(kivo::test::WriteBytes(wav, samples));
        const Run r = kivo({"--analyse", wav});
        QCOMPARE(r.code, 0);
        const std::vector<kivo::test::RoadRow> road = kivo::test::DesignRoad(samples);
        // One row for each block, the short last one included, and the header.
        QCOMPARE(r.lines.size(), qsizetype(road.size() + 1));
        // 30 s in blocks: 30 x 44100 / 2048 = 645.996, so readings are counted from block 646 on.
        const double settled = 30.0 * 44100 / 2048;
        // The figures to their last bit. Only another build's kivo (an arm64
        // one, whose long double is IEEE quadruple) differs, in the last bits
        // of the ratio, Tlow and Temp: far below the places they are shown to.
        const long double digits = qEnvironmentVariableIsSet("KIVO_TEST_BINARY") ? 1e-12L : 0.0L;
        // With `digits` at 0 this is plain equality. Otherwise the difference allowed grows with
        // the value above 1 and is fixed below it: 1e-12 for a ratio, 2e-11 for a Temp of 20.
        const auto near = [digits](long double a, long double b) {
            return std::abs(a - b) <= digits * std::max(1.0L, std::abs(b));
        };
        // `late` counts the settled blocks and `read` those of them that have a reading.
        int late = 0, read = 0;
        double worst = 0;
        for (std::size_t b = 0; b < road.size(); ++b) {
            const QList<QByteArray> f = r.lines[qsizetype(b + 1)].split(',');
            QCOMPARE(f.size(), 17);
            const kivo::test::RoadRow& w = road[b];
            // Reads at long double precision: rounding to double first would lose the last digits
            // and break the exact comparison where long double is wider.
            const auto ld = [&](int i) { return std::strtold(f[i].constData(), nullptr); };
            // The counts and the frequency have to be equal in either case; the tolerance covers
            // the average, the ratio, Tlow and Temp. Reading, Share and WaveFrequency aren't
            // figures of the design and are left out.
            const bool same = f[1].toUInt() == w.n && f[2].toInt() == w.inMin && f[3].toInt() == w.inMax &&
                              near(ld(4), w.avg) && f[5].toInt() == w.mean && f[6].toUInt() == w.rising &&
                              f[7].toUInt() == w.above && near(ld(8), w.blockRatio) && ld(9) == w.frequency &&
                              near(ld(10), w.tlow) && (f[11] == "1") == w.valid && near(f[12].toDouble(), w.temp) &&
                              f[13].toInt() == w.heading;
            QVERIFY2(same, qPrintable(QString("block %1: %2; the design: Tlow %3, Temp %4")
                                          .arg(b)
                                          .arg(QString(r.lines[qsizetype(b + 1)]))
                                          .arg(double(w.tlow), 0, 'g', 17)
                                          .arg(w.temp, 0, 'g', 17)));
            // Figures are compared from the first block on, but readings are judged after the
            // settling time only.
            if (double(b) < settled)
                continue;
            ++late;
            if (f[14].isEmpty())
                continue;
            ++read;
            worst = std::max(worst, std::abs(f[14].toDouble() - w.temp));
        }
        // One settled block in twenty may lack a reading. A file that ends before that time has 0
        // of 0 and passes.
        QVERIFY2(read >= 0.95 * late, qPrintable(QString("a reading for %1 of %2 blocks").arg(read).arg(late)));
        // A reading is the Temp of the block before; below 200 Hz a block holds
        // few periods, and the design's Temp itself moves up to 0.15 C a block.
        const double within = kind.frequency < 200 ? 0.2 : 0.1;
        QVERIFY2(worst <= within, qPrintable(QString("a reading %1 C from Temp").arg(worst)));
    }

    // A wave with a dropout in every block passes the frequency test with a
    // steady ratio but never gives a reading: after a minute that is said once,
    // with the reason; a shorter stretch, or a clean wave, says nothing.
    void unreadableWaveSaidOnce_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("dropouts");
        QTest::addColumn<int>("said");
        // The lengths lie on both sides of the minute, and the clean wave of 75 s shows that
        // length alone doesn't bring the sentence.
        QTest::newRow("dropouts, 75 s") << 75.0 << true << 1;
        QTest::newRow("dropouts, 50 s") << 50.0 << true << 0;
        QTest::newRow("clean, 75 s") << 75.0 << false << 0;
    }

    void unreadableWaveSaidOnce()
    {
        QFETCH(double, seconds);
        QFETCH(bool, dropouts);
        QFETCH(int, said);
        std::vector<std::uint8_t> samples = kivo::test::MakeWave({.seconds = seconds, .snrDb = 40});
        // Flattens the same 600 of each 2048 samples, so each full block loses an equal stretch
        // and its ratio hardly differs from the next one's.
        if (dropouts)
            for (std::size_t i = 0; i < samples.size(); ++i)
                if (i % 2048 >= 900 && i % 2048 < 1500) // 14 ms of the middle level
                    samples[i] = 128;
        const QString wav = dir.filePath("dropouts.wav");
        QVERIFY(kivo::test::WriteBytes(wav, samples));
        const Run r = kivo({"--analyse", wav});
        QCOMPARE(r.code, 0);
        // Without this the test could pass for the wrong reason: a wave that fails the frequency
        // test would give no reading either.
        QCOMPARE(r.lines.value(1).split(',').value(11), QByteArray("1")); // valid by the frequency test
        // Counts the sentence, so saying it again at each further block fails as surely as not
        // saying it.
        QCOMPARE(int(r.err.count("no reading is taken as true")), said);
        if (said > 0)
            QVERIFY2(r.err.contains("gaps without a period, 13 ms in the last block"), qPrintable(r.err));
    }

    // A compressed file damaged in places: the decoder's own notes stay off
    // standard error, and Kivo says it once in its words.
    void damagedCompressedFileSaidInKivosWords()
    {
        const QString mp3 = dir.filePath("square.mp3");
        // MP3 support depends on how libsndfile was built, so a failure to write one skips the
        // test.
        if (!kivo::test::WriteSquareWave(mp3, {.seconds = 5, .format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}))
            QSKIP("this libsndfile writes no MP3");
        QFile f(mp3);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Spoils 200 bytes in each 3000 and leaves the first and last 2000 alone, so the file is
        // still recognised and the damage lies in the middle of the sound.
        for (qsizetype at = 2000; at + 200 < bytes.size() - 2000; at += 3000)
            for (qsizetype j = 0; j < 200; ++j)
                bytes[at + j] = char(j % 2 ? 0xFF : 0x00);
        // readAll() left the position at the end. Without the seek the damaged bytes would be
        // appended and the good ones kept in front of them.
        QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
        // Closing writes out what is still buffered, before another process reads the file.
        f.close();
        const Run r = kivo({"--analyse", mp3});
        QCOMPARE(r.code, 0);
        // These words belong to the decoder's own messages, which must not reach the user beside
        // the program's sentence.
        QVERIFY2(!r.err.contains("Note:") && !r.err.contains("resync"), qPrintable(r.err));
        QVERIFY2(r.err.contains("' is damaged in ") && r.err.contains("its decoder skipped what it could not read"),
                 qPrintable(r.err));
        // An undamaged one says nothing of the kind.
        QVERIFY(kivo::test::WriteSquareWave(mp3, {.seconds = 5, .format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}));
        // Writing the wave again replaced the damaged file, so the sentence has to come from the
        // damage and not from the format.
        QVERIFY(!kivo({"--analyse", mp3}).err.contains("damaged"));
    }

    // A wave whose shorter phase is too short to time exactly is said once,
    // with its length; a longer one says nothing.
    void shortPhaseSaidOnce_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("duty");
        QTest::addColumn<bool>("said");
        // The samples in the shorter phase are its share x 44100 / frequency: 0.4 x 7.35 = 2.94
        // here and 0.15 x 44.1 = 6.6 in the next row. The last row has 0.3 x 44.1 = 13.2, which is
        // long enough.
        QTest::newRow("6 kHz, 40 %: 2.9 samples") << 6000.0 << 0.4 << true;
        QTest::newRow("1 kHz, 85 %: 6.6 samples") << 1000.0 << 0.85 << true;
        QTest::newRow("1 kHz, 30 %: 13.2 samples") << 1000.0 << 0.3 << false;
    }
    void shortPhaseSaidOnce()
    {
        QFETCH(double, frequency);
        QFETCH(double, duty);
        QFETCH(bool, said);
        const QString wav = dir.filePath("short.wav");
        QVERIFY(kivo::test::WriteBytes(
            wav, kivo::test::MakeWave({.seconds = 3, .frequency = frequency, .duty = duty, .snrDb = 40})));
        const Run r = kivo({"--analyse", wav});
        QCOMPARE(r.code, 0);
        QCOMPARE(int(r.err.count("shorter phase lasts only ")), said ? 1 : 0);
        if (!said)
            return;
        // The figure, within what edges on whole samples allow.
        const QString figure = r.err.section(QStringLiteral("lasts only "), 1).section(' ', 0, 0);
        // Above a duty of one half the low part is the shorter one, so 85 % is measured by its
        // remaining 15 %.
        const double expected = std::min(duty, 1 - duty) * 44100 / frequency;
        QVERIFY2(std::fabs(figure.toDouble() - expected) < 0.2, qPrintable(r.err));
    }

    // A point that would break a calibration in use is refused after it was
    // measured, and the file keeps every byte.
    void takePointRefusesAPointThatBreaksTheFile()
    {
        // The program is given the settings file alone and finds the points beside it, under the
        // same name with .points.csv; the two names have to match.
        const QString settings = dir.filePath("probe.txt"), points = dir.filePath("probe.points.csv");
        // The share rises with the temperature, 0.19, 0.40 and 0.47 at 0, 40 and 80 degrees, and a
        // new point has to fit into that order.
        const QByteArray file = "model,ntc-r1\ntemperature_C,Tlow,Frequency,Share,WaveFrequency\n"
                                "0,0.1864954757,572.460,0.1864954757,572.4598\n"
                                "40,0.3952340019,1213.196,0.3952340019,1213.1960\n"
                                "80,0.4701386669,1443.121,0.4701386669,1443.1207\n";
        {
            QFile out(points);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        }
        // The sensor is simulated at 60 degrees but the point claims 20. Its share of about 0.44
        // lies above the one stored for 40, so the curve would rise and then fall.
        const Run r = kivo({"--take-point", "20", "--input", "simulate-ntc:60", "--settings", settings});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("the point is refused: at 20 \u00b0C the share 0.44"), qPrintable(r.err));
        QVERIFY2(r.err.contains("take it again at its reference temperature"), qPrintable(r.err));
        QFile f(points);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compares all bytes, so a file written again with the same points in another form would
        // fail too.
        QCOMPARE(f.readAll(), file);
    }

    void squareWave()
    {
        const QString wav =
            makeWav("sq.wav", {.seconds = 20, .dutyPercent = 30, .format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8});
        QVERIFY(!wav.isEmpty());
        const Run r = kivo({"--analyse", wav});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.lines.value(0), QByteArray(Header));
        QCOMPARE(r.lines.size(), 1 + 431); // 882000 samples: 430 full blocks and one of 1360
        QCOMPARE(r.lines.last().split(',').value(1), QByteArray("1360"));
        double firstTemp = 0, lastTemp = 0, minLate = 1e9, maxLate = -1e9;
        // Leaves out the header and the last row, whose block of 1360 samples gives a coarser
        // frequency.
        for (int i = 1; i < r.lines.size() - 1; ++i) {
            const QList<QByteArray> f = r.lines[i].split(',');
            QCOMPARE(f.size(), 17);
            QCOMPARE(f[0].toInt(), i - 1);
            // Frequency is a count of crossings x 44100 / 2048, so it moves in steps of 21.5 Hz:
            // 46 crossings give 990.5 and 47 give 1012.1. Hence a tolerance of 25.
            QVERIFY2(qAbs(f[9].toDouble() - 1000) < 25, f[9].constData());
            QCOMPARE(f[11], QByteArray("1"));
            const double temp = f[12].toDouble();
            if (i == 1)
                firstTemp = temp;
            // By row 300 the average has had more than four of its time constants of 64 blocks, so
            // what still moves is small.
            if (i > 300) {
                minLate = qMin(minLate, temp);
                maxLate = qMax(maxLate, temp);
            }
            lastTemp = temp;
            // A Temp that rounds to 18, for example, has the heading 3 x 18 - 120 = -66.
            QCOMPARE(f[13].toInt(), 3 * qRound(temp) - 120); // no halves here
        }
        // Tlow starts at 0.3 and approaches the wave's ratio with a time constant of 64 blocks.
        QVERIFY(lastTemp - firstTemp > 5);
        // The late rows have to lie close together, which shows that the value has settled and
        // isn't still climbing.
        QVERIFY2(maxLate - minLate < 0.5, qPrintable(QString("%1..%2").arg(minLate).arg(maxLate)));
    }

    // Rows that cannot be written (a full disk) are an error, not a success;
    // a live analysis stops there instead of measuring into nothing.
    void writeFailureSaid_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("file") << QStringList{"--analyse", "sq.wav"};
        QTest::newRow("live") << QStringList{"--analyse", "simulate:25"};
        // No row follows here, so the failure has to be noticed when the header is written.
        QTest::newRow("live, header only") << QStringList{"--analyse", "simulate:25", "--blocks", "0"};
    }

    void writeFailureSaid()
    {
        QFETCH(QStringList, args);
        // The device takes no byte and reports a full disk at each write; it isn't there on all
        // systems.
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full here");
        // Made for all rows, though the first alone reads it. The rows use the bare name, which
        // works because the program runs in this folder.
        QVERIFY(!makeWav("sq.wav", {.seconds = 20, .format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8}).isEmpty());
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setStandardOutputFile("/dev/full");
        StartKivo(p, KIVO_BINARY, args);
        // The live row has no --blocks and would run on for ever, so ending within the time limit
        // is itself part of the test.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(p.readAllStandardError().contains("kivo: the analysis cannot be written: "), "no sentence");
    }

    void blocksOption()
    {
        const QString wav = makeWav("short.wav", {.frequency = 500, .channels = 2});
        const Run r = kivo({"--analyse", wav, "--blocks", "3"});
        QCOMPARE(r.code, 0);
        // The header and three rows, although the file is longer; its two channels don't add rows
        // of their own.
        QCOMPARE(r.lines.size(), 4);
    }

    // Each channel of a stereo file is analysed as that channel alone would
    // be, block for block; without --channel the left one, as before.
    void channelOfAStereoFile_data()
    {
        using Channel = std::function<short(int)>;
        // The type has to be the very std::function declared at the top, or the column can't be
        // stored.
        QTest::addColumn<Channel>("left");
        QTest::addColumn<Channel>("right");
        // High for 12 of 40 samples: a share of 0.3 at 44100 / 40 = 1102.5 Hz.
        const Channel wave = [](int i) { return short(i % 40 < 12 ? 12000 : -12000); };
        QTest::newRow("two waves") << wave << Channel([](int i) { return short(i % 57 < 20 ? 9000 : -15000); });
        QTest::newRow("a silent channel") << wave << Channel([](int) { return short(0); });
        QTest::newRow("a clipped channel")
            << wave << Channel([](int i) { return short(i % 40 < 12 ? 32767 : -32768); });
    }
    void channelOfAStereoFile()
    {
        using Channel = std::function<short(int)>;
        QFETCH(Channel, left);
        QFETCH(Channel, right);
        // Twenty full blocks, so each run has 21 lines and no short block at the end.
        constexpr int Frames = 20 * 2048;
        const auto write = [&](const QString& name, const std::vector<Channel>& channels, int bits = SF_FORMAT_PCM_16) {
            SF_INFO info{};
            info.samplerate = 44100;
            info.channels = int(channels.size());
            info.format = SF_FORMAT_WAV | bits;
            SNDFILE* f = sf_open(dir.filePath(name).toLocal8Bit().constData(), SFM_WRITE, &info);
            // libsndfile takes the channels interleaved: the inner loop adds one sample of each
            // channel, left before right, for each moment.
            std::vector<short> frames;
            for (int i = 0; i < Frames; ++i)
                for (const Channel& c : channels)
                    frames.push_back(c(i));
            // sf_writef_short() counts frames and not single samples, so the right answer is the
            // same for one channel and two. `f` is looked at first because the file may not have
            // opened.
            const bool ok = f && sf_writef_short(f, frames.data(), Frames) == Frames;
            sf_close(f);
            return ok;
        };
        QVERIFY(write("stereo.wav", {left, right}) && write("left.wav", {left}) && write("right.wav", {right}));
        // The mono files hold the same samples as the channels and serve as the reference; the
        // rows have to match as text, to the last digit.
        const Run alone[2] = {kivo({"--analyse", "left.wav"}), kivo({"--analyse", "right.wav"})};
        const Run chosen[2] = {kivo({"--analyse", "stereo.wav", "--channel", "left"}),
                               kivo({"--analyse", "stereo.wav", "--channel", "right"})};
        for (int c = 0; c < 2; ++c) {
            QCOMPARE(chosen[c].code, 0);
            QCOMPARE(chosen[c].lines.size(), 21);
            QCOMPARE(chosen[c].lines, alone[c].lines);
        }
        // Guards the default: a command without --channel has to go on giving the left channel's
        // rows.
        QCOMPARE(kivo({"--analyse", "stereo.wav"}).lines, alone[0].lines);

        // Two sensors: each channel's rows are that channel's alone, the
        // first sensor's first, each block's number on both; 8-bit files are
        // read as they lie.
        QVERIFY(write("stereo8.wav", {left, right}, SF_FORMAT_PCM_U8));
        for (const QString& file : {QStringLiteral("stereo.wav"), QStringLiteral("stereo8.wav")}) {
            const Run both = kivo({"--analyse", file, "--sensors", "2"});
            QCOMPARE(both.code, 0);
            // The reference comes from the same file and not from the mono runs, because 8-bit
            // samples are coarser and give other figures.
            const Run apart[2] = {kivo({"--analyse", file, "--channel", "left"}),
                                  kivo({"--analyse", file, "--channel", "right"})};
            // One header and 2 x 20 rows.
            QCOMPARE(both.lines.size(), 41);
            QCOMPARE(both.lines[0], apart[0].lines[0] + ",sensor");
            for (int row = 1; row <= 20; ++row)
                for (int c = 0; c < 2; ++c)
                    QCOMPARE(both.lines[2 * row - 1 + c], apart[c].lines[row] + (c == 0 ? ",1" : ",2"));
            QVERIFY2(both.err.contains("sensor 2: the design calibration: no Kivo.sensor2.txt"), qPrintable(both.err));
        }
    }

    // A simulated pair is two sensors by itself; its first is the simulated sensor alone.
    void simulatedPair()
    {
        // No --sensors is given; the two temperatures alone have to bring both sensors' rows, 2 x
        // 12 and the header.
        const Run pair = kivo({"--analyse", "simulate:20,30", "--blocks", "12"});
        const Run one = kivo({"--analyse", "simulate:20", "--blocks", "12"});
        QCOMPARE(pair.code, 0);
        QCOMPARE(pair.lines.size(), 25);
        for (int row = 1; row <= 12; ++row) {
            QCOMPARE(pair.lines[2 * row - 1], one.lines[row] + ",1");
            QVERIFY(pair.lines[2 * row].endsWith(",2"));
        }
        // The second's ratio is its own: a warmer sensor's wave is high longer.
        const auto shareOf = [](const QByteArray& line) { return line.split(',')[8].toDouble(); };
        QVERIFY(shareOf(pair.lines[24]) > shareOf(pair.lines[23]) + 0.02);
    }

    // --channel asks for what there is.
    void channelRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("a mono file") << QStringList{"--analyse", "mono.wav", "--channel", "right"}
                                     << "'mono.wav' has one channel; --channel right needs a stereo file";
        QTest::newRow("the simulated sensor") << QStringList{"--analyse", "simulate:20", "--channel", "right"}
                                              << "--channel right goes with a stereo sound input or file";
        // The word is wrong in itself, so the sentence is about the word and not about the file's
        // single channel.
        QTest::newRow("neither") << QStringList{"--analyse", "mono.wav", "--channel", "middle"}
                                 << "--channel needs left or right, not 'middle'";
        QTest::newRow("two sensors on a mono file")
            << QStringList{"--analyse", "mono.wav", "--sensors", "2"}
            << "'mono.wav' has one channel; two sensors need a stereo file, a sensor on each channel";
        QTest::newRow("a channel of two sensors")
            << QStringList{"--analyse", "mono.wav", "--sensors", "2", "--channel", "left"}
            << "--channel picks one sensor's channel; --sensors 2 reads both";
        QTest::newRow("a channel of a simulated pair")
            << QStringList{"--analyse", "simulate:20,30", "--channel", "left"}
            << "--channel picks one sensor's channel, and a simulated input with two temperatures is two sensors";
        QTest::newRow("one temperature for two") << QStringList{"--analyse", "simulate:20", "--sensors", "2"}
                                                 << "--sensors 2 with a simulated input needs two temperatures";
        QTest::newRow("a point of two sensors")
            << QStringList{"--take-point", "20", "--input", "simulate:20,30", "--model", "line"}
            << "--take-point takes one sensor's point";
        QTest::newRow("three sensors") << QStringList{"--analyse", "mono.wav", "--sensors", "3"}
                                       << "--sensors needs 1 or 2, not '3'";
        // The second sensor's file is found from the name given: pair.txt leads to
        // pair.sensor2.txt. The first file is good, so the sentence has to name the second and its
        // line.
        QTest::newRow("the second's calibration that does not read")
            << QStringList{"--analyse", "simulate:20,30", "--blocks", "2", "--settings", "pair.txt"}
            << "pair.sensor2.txt, line 4: 'warm' is not a valid floating point value";
        QTest::newRow("a second sensor's alarm of one")
            << QStringList{"--record", "simulate:20", "--every", "0:0:1", "--alarm-above", "2:30"}
            << "an alarm limit of 2:T is the second sensor's, and this input is one sensor";
    }
    void channelRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        // The files are written for each row, though many rows use none of them; a row can then
        // run by itself.
        QVERIFY(!makeWav("mono.wav", {}).isEmpty());
        WriteFile(dir.filePath("pair.txt"), "26\r\n3332\r\n0\r\n2360\r\n4\r\n0\r\nEOF\r\n");
        WriteFile(dir.filePath("pair.sensor2.txt"), "26\r\n3332\r\n0\r\nwarm\r\n4\r\n0\r\nEOF\r\n");
        const Run r = kivo(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        // Refused means nothing on standard output, not even the header, so a script can't take it
        // for an empty analysis.
        QVERIFY(r.lines.isEmpty());
    }

    void errors_data()
    {
        // clang-format off
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "none.wav" << "'%1' does not exist";
        QTest::newRow("missing, no .wav") << "sub/none" << "'%1' does not exist";
        QTest::newRow("folder") << "" << "'%1' is a folder, not a sound file";
        // A device that never ends: it has to be refused before its content is read as sound, or
        // the run would not finish.
        QTest::newRow("device") << "/dev/zero" << "'%1' is not a sound file Kivo can read";
        QTest::newRow("not sound") << "text.wav" << "'%1' is not a sound file Kivo can read";
        QTest::newRow("no data") << "empty.wav" << "'%1' holds no sound";
        QTest::newRow("48000 Hz") << "48k.wav" << "'%1' is sampled at 48000 Hz; Kivo needs 44100 Hz";
        // clang-format on
    }

    void errors()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QFile text(dir.filePath("text.wav"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("RIFF but not really a sound file\n");
        text.close();
        makeWav("48k.wav", {.rate = 48000});
        QFile empty(dir.filePath("empty.wav")); // a header and no samples
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.write(QByteArray::fromHex("52494646240000005741564566"
                                        "6d7420100000000100010044ac000044ac00000100080064617461"
                                        "00000000"));
        empty.close();
        // An absolute path is used as it is, an empty one stands for the folder itself, and the
        // rest are looked for inside it. The sentence is expected to show the full path.
        const QString path = file.startsWith('/') ? file : file.isEmpty() ? dir.path() : dir.filePath(file);
        const Run r = kivo({"--analyse", path});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message.arg(path)), qPrintable(r.err));
        QVERIFY(r.lines.isEmpty());
    }

    // A live analysis always ends: after N blocks, at once for 0, and with one
    // sentence when the calibration fails at every block.
    void liveAnalysisEnds_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("rows");
        QTest::newRow("3 blocks") << QByteArray() << QStringList{"--blocks", "3"} << 0 << 3;
        // Nought still gives the header and succeeds; it isn't treated as \"no limit\".
        QTest::newRow("0 blocks") << QByteArray() << QStringList{"--blocks", "0"} << 0 << 0;
        // These settings can be read. They fail when a block's figures are worked out from them,
        // which is why the sentence speaks of the signal and not of a line.
        const QByteArray failing = "1e20\r\n3332\r\n0\r\n2360\r\n64\r\n0\r\nEOF\r\n";
        QTest::newRow("failing, 3 blocks") << failing << QStringList{"--blocks", "3"} << 2 << 0;
        // Nothing limits this run, so the failure itself has to end it; otherwise it would last
        // until kivo() gives up.
        QTest::newRow("failing, no limit") << failing << QStringList{} << 2 << 0;
        // clang-format on
    }

    void liveAnalysisEnds()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, blocks);
        // A folder for each row, so that the failing Kivo.txt of one isn't found by the next.
        QTemporaryDir work;
        if (!settings.isEmpty()) {
            QFile f(work.filePath("Kivo.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(settings);
        }
        const Run r = kivo(QStringList{"--analyse", "simulate:25"} + blocks, work.path());
        QTEST(r.code, "code");
        // A calibration that fails at the first block leaves standard output empty, not a header alone.
        if (r.code != 0)
            QVERIFY(r.lines.isEmpty());
        else
            QCOMPARE(r.lines.value(0), QByteArray(Header));
        // A failed run has no lines at all, and max() makes that 0 rows instead of -1.
        QTEST(std::max(int(r.lines.size()) - 1, 0), "rows");
        // The sentence that names the calibration comes first in good runs and bad ones. It is
        // taken out so that the count below covers errors alone.
        QStringList errors = r.err.split('\n', Qt::SkipEmptyParts);
        if (!errors.isEmpty() && errors.first().contains(" calibration") && errors.first().endsWith(QLatin1Char('.')))
            errors.removeFirst(); // which calibration it uses, said first
        // Exactly one sentence for a failure: one more for each further block would show up here.
        QCOMPARE(errors.size(), r.code == 0 ? 0 : 1);
        if (r.code != 0)
            QVERIFY2(errors.first().contains(work.filePath("Kivo.txt") + " fails on this signal: "),
                     qPrintable(errors.first()));
    }

    // The settings file: named by --settings or found in the current folder,
    // said which; read under any language; its errors name the file and the line.
    void settingsFileSaidAndItsErrorsNamed_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("option"); // --settings' value; empty: Kivo.txt here
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said"); // %1: the file's full path
        // The first four lines are two pairs of temperature and reading, 26 at 3332 and 0 at 2360;
        // the fifth is the average in blocks. The rows below spoil one line each.
        const QByteArray good = "26\r\n3332\r\n0\r\n2360\r\n64\r\n0\r\nEOF\r\n";
        // clang-format off
        QTest::newRow("here") << good << "" << 0 << "kivo: the calibration of %1.";
        QTest::newRow("--settings") << good << "cellar.txt" << 0 << "kivo: the calibration of %1.";
        // The \\r in the search text ties the change to the end of a line, so the first line
        // becomes 26,5 and is read as a number in spite of the comma.
        QTest::newRow("a decimal comma") << QByteArray(good).replace("26\r", "26,5\r") << "" << 0 << "kivo: the calibration of %1.";
        QTest::newRow("a bad average") << QByteArray(good).replace("64", "sixty") << "" << 2 << "kivo: %1, line 5: 'sixty' is not a valid integer value";
        // Both readings become 2360, and the slope would divide by their difference of 0. The
        // sentence names both lines, as neither is wrong by itself.
        QTest::newRow("equal readings") << QByteArray(good).replace("3332", "2360") << "" << 2 << "kivo: %1, lines 2 and 4: Floating point division by zero";
        QTest::newRow("none") << QByteArray() << "" << 0 << "kivo: the design calibration: no Kivo.txt in %2.";
        // clang-format on
    }

    void settingsFileSaidAndItsErrorsNamed()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, option);
        QFETCH(QString, said);
        QTemporaryDir work;
        const QString path = work.filePath(option.isEmpty() ? "Kivo.txt" : option);
        if (!file.isEmpty())
            WriteFile(path, file);
        const QString wav = makeWav("cal.wav", {.seconds = 1, .dutyPercent = 30});
        QStringList args{"--analyse", wav};
        if (!option.isEmpty())
            args << "--settings" << option;
        const Run r = kivo(args, work.path());
        QTEST(r.code, "code");
        // A good run says its calibration in the first sentence; in a refused one the error is the
        // second. The marks are filled with replace() because one row has %2 alone, and arg()
        // would put its first value there.
        QCOMPARE(r.err.split('\n', Qt::SkipEmptyParts).value(r.code == 0 ? 0 : 1),
                 QString(said).replace("%1", path).replace("%2", work.path()));
    }

    void settingsFileInWorkingDirectory()
    {
        QTemporaryDir work;
        const QString wav = makeWav("cal.wav", {.seconds = 2, .dutyPercent = 30});
        // Runs before Kivo.txt is written, so it uses the design calibration and gives something
        // to compare with.
        const Run design = kivo({"--analyse", wav}, work.path());
        QFile f(work.filePath("Kivo.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("30\r\n3000\r\n10\r\n2000\r\n64\r\n0\r\nEOF\r\n");
        f.close();
        const Run calibrated = kivo({"--analyse", wav}, work.path());
        QCOMPARE(calibrated.code, 0);
        const double tlow = calibrated.lines.last().split(',')[10].toDouble();
        // The calibration turns the ratio into a temperature and must not touch the ratio itself.
        QCOMPARE(design.lines.last().split(',')[10].toDouble(), tlow);
        // From 10 at 2000 to 30 at 3000 is 0.02 degrees for each unit of Tlow x 10000. A Tlow of
        // 0.25 would give 10 + 500 x 0.02 = 20.
        QVERIFY(qAbs(calibrated.lines.last().split(',')[12].toDouble() - (10 + (tlow * 10000 - 2000) * 0.02)) < 1e-9);

        // Truncating matters: what the shorter or longer new text doesn't cover would stay behind
        // it.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("30\r\n2000\r\n10\r\n2000\r\n64\r\n0\r\nEOF\r\n");
        f.close();
        const Run bad = kivo({"--analyse", wav}, work.path());
        QCOMPARE(bad.code, 2);
        QVERIFY(bad.err.contains("Floating point division by zero"));
    }

    void invertAndExactColumns()
    {
        QTemporaryDir work;
        // Called in this process, the analysis would find a Kivo.txt in the folder the tests were
        // started from, and the exact figures would depend on it. A new, empty folder rules that
        // out.
        QVERIFY(QDir::setCurrent(work.path()));
        std::FILE* out = std::tmpfile();
        int calls = 0;
        AnalyseOptions options;
        options.invert = true;
        // The callback fills the buffer, sets the count and returns whether there was a block. Its
        // first call gives four samples, the second a block of none, and the third ends the run;
        // the second is what tests an empty block apart from the end.
        AnalyseBlocks(
            [&](std::uint8_t*& dst, std::uint32_t& n) {
                n = calls == 0 ? 4 : 0;
                const std::uint8_t block[4] = {0, 255, 0, 255};
                std::copy(block, block + 4, dst);
                return calls++ < 2;
            },
            options, out);
        // A stream that was written has to be repositioned before it is read.
        std::rewind(out);
        char buf[4096] = {};
        // One byte less than the buffer, so the text always ends in a zero.
        const size_t len = std::fread(buf, 1, sizeof buf - 1, out);
        std::fclose(out);
        const QList<QByteArray> lines = QByteArray(buf, int(len)).split('\n');
        // Inverted 255,0,255,0: one crossing, one above, ratio (0+1+1)/4, 11025 Hz, valid.
        QCOMPARE(lines.value(1),
                 QByteArray("0,4,0,255,127.5,127,1,1,0.5,11025,0.303125000000000000022,1,17.955246913580247,-66,,,"));
        // An empty block: not valid, Tlow unchanged, the last valid Temp and heading stay.
        QCOMPARE(lines.value(2),
                 QByteArray("1,0,255,0,0,127,0,0,0.5,0,0.303125000000000000022,0,17.955246913580247,-66,,,"));
    }

    // A lost input in the command line's words (Ctrl+C, not the window's
    // Stop), and its return, at once.
    void inputLostAndBackSaid()
    {
        std::FILE* err = std::tmpfile();
        QVERIFY(err);
        const kivo::FormatSettings format; // the capture keeps a reference to it
        {
            kivo::HeadlessCapture probe(kivo::test::fakeSources(), format, err);
            QList<int> news;
            // Keeps the kinds as plain numbers, in the order they arrive, so the whole sequence
            // can be compared at once.
            probe.onInput = [&](const kivo::InputNews& n) { news << int(n.kind); };
            QVERIFY(probe.prepare(false, QDir(dir.path()).filePath("none.txt").toStdString()));
            probe.start();
            // No event loop runs in this test. What the capture posted is delivered by hand after
            // each step, before the next one changes the source.
            QCoreApplication::sendPostedEvents();
            // `last` has to be read after start(): it is the source this capture uses.
            kivo::test::FakeSource::last->loseSound("the sound server went away");
            QCoreApplication::sendPostedEvents();
            kivo::test::FakeSource::last->restore();
            QCoreApplication::sendPostedEvents();
            // The return brings no third item here: it is told in the text on `err` alone, which
            // is checked below.
            QCOMPARE(news, (QList<int>{int(kivo::InputNews::Kind::Opened), int(kivo::InputNews::Kind::Lost)}));
        }
        // Read after the block has closed, so that whatever the capture writes up to its end is in
        // the file.
        std::rewind(err);
        QByteArray said(4096, 0);
        said.resize(static_cast<qsizetype>(std::fread(said.data(), 1, static_cast<size_t>(said.size()), err)));
        std::fclose(err);
        // Compares the whole text, so a sentence said twice or an extra one fails as well.
        QCOMPARE(QString::fromLocal8Bit(said),
                 QString("kivo: Sound input lost: the sound server went away. Kivo tries again by itself; Ctrl+C "
                         "ends them.\nkivo: the sound input is back.\n"));
    }
};

// Gives the tests an application object, which posted events need, but no display, so they also
// run where there is none.
QTEST_GUILESS_MAIN(TestHeadlessAnalyser)
#include "tst_headless_analyser.moc"
