// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/headless_analyser.h"
#include "capture/input_selection.h"
#include "capture/simulated_sensor.h"
#include "capture/wav_file_source.h"
#include "tests/support/test_support.h"
#include "tests/support/wav_maker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdio>
#include <limits>

using namespace kivo;

// Lets the test tables hold the kind as a column, since their cells are stored as QVariant.
Q_DECLARE_METATYPE(InputChoice::Kind)

namespace {
// The analyser's CSV lines for the blocks a source gives.
QList<QByteArray> analyse(const BlockSource& source, int blocks = -1)
{
    // The analyser writes to a C stream, so its text is caught in an unnamed file that vanishes on
    // close.
    std::FILE* out = std::tmpfile();
    AnalyseOptions options;
    options.blocks = blocks;
    AnalyseBlocks(source, options, out);
    std::fflush(out);
    // The file began empty, so the position after the last write is its length. It has to be taken
    // before the rewind.
    const long size = std::ftell(out);
    std::rewind(out);
    QByteArray text(int(size), '\0');
    const size_t got = std::fread(text.data(), 1, size_t(size), out);
    std::fclose(out);
    text.resize(int(got));
    // Trimming drops the final line end; without it the split would give an empty last element,
    // and callers use last() as the newest block's line.
    return text.trimmed().split('\n');
}

QList<QByteArray> analyseSignal(SensorSignal& signal, int blocks)
{
    // This source never reports an end, so only the block count stops the run.
    return analyse(
        [&](std::uint8_t*& block, std::uint32_t& n) {
            signal.generate(block, 2048);
            n = 2048;
            return true;
        },
        blocks);
}

QList<QByteArray> analyseFile(const QString& path)
{
    auto opened = WavFile::Open(path.toStdString());
    // On a refusal the reason comes back as the only line, in place of CSV.
    if (!opened)
        return {QByteArray::fromStdString(opened.why())};
    WavFile& wav = **opened;
    return analyse([&](std::uint8_t*& block, std::uint32_t& n) {
        // The last read may give fewer than 2048 samples and is still passed on; only a read of
        // nothing ends the run.
        n = static_cast<std::uint32_t>(wav.read(block, 2048));
        return n > 0;
    });
}

// Writes mono samples at 44100 Hz; libsndfile converts them from 16 bits to the format asked for.
// False means the file could not be opened, took too few frames or failed to close.
bool writeSamples(const QString& path, int format, const std::vector<short>& samples)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    const sf_count_t written = sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    // The close stands first so that it also runs after a short write; the other way round the
    // handle would leak.
    return sf_close(f) == 0 && written == static_cast<sf_count_t>(samples.size());
}

// Five seconds of the simulated sensor at 23 degrees as 16-bit samples, with
// noise below the top byte.
std::vector<short> sensorSamples()
{
    SensorSignal signal(23);
    std::vector<std::uint8_t> top(5 * 44100);
    signal.generate(top.data(), top.size());
    std::vector<short> samples(top.size());
    // The fixed seed gives the same low bytes in each call, so a file and its reference carry the
    // same noise.
    std::uint32_t rng = 1;
    for (std::size_t i = 0; i < top.size(); ++i) {
        rng = rng * 1664525 + 1013904223;
        // The byte moves to the top half and noise of 0 to 255 fills the low half. A byte of 192
        // gives 64 * 256 = 16384 plus noise, at most 16639, and its top byte still reduces to 192.
        samples[i] = static_cast<short>(((top[i] - 128) << 8) | (rng >> 24));
    }
    return samples;
}

// A file's samples as its codec decodes them to 16 bits.
std::vector<short> decoded(const QString& path)
{
    // libsndfile wants the structure zeroed before it opens a file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    std::vector<short> samples(f ? static_cast<std::size_t>(info.frames) : 0);
    if (f) {
        // The header's frame count only sets the room; the vector is cut to the frames really
        // decoded. One short a frame is enough because writeSamples makes mono files.
        samples.resize(static_cast<std::size_t>(sf_readf_short(f, samples.data(), info.frames)));
        sf_close(f);
    }
    return samples;
}
} // namespace

class TestSources : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(QDir::setCurrent(dir.path())); } // no Kivo.txt: design calibration

    // With the design calibration the simulated sensor reads what it was set to.
    void simulatedSensorReadsItsTemperature_data()
    {
        // clang-format off
        QTest::addColumn<double>("celsius");
        QTest::newRow("-10") << -10.0;
        QTest::newRow("0") << 0.0;
        QTest::newRow("21.5") << 21.5;
        QTest::newRow("25") << 25.0;
        QTest::newRow("60") << 60.0;
        // clang-format on
    }

    void simulatedSensorReadsItsTemperature()
    {
        QFETCH(double, celsius);
        SensorSignal signal(celsius);
        // 600 blocks of 2048 samples are about 28 seconds of signal. Frequency is the mean of the
        // last 100 lines, about 4.6 seconds, while temperature and validity come from the last
        // line alone.
        const QList<QByteArray> lines = analyseSignal(signal, 600);
        double frequency = 0;
        for (int i = lines.size() - 100; i < lines.size(); ++i)
            frequency += lines[i].split(',')[9].toDouble() / 100;
        const double temp = lines.last().split(',')[12].toDouble();
        QVERIFY2(qAbs(temp - celsius) < 0.3, qPrintable(QString::number(temp)));
        QVERIFY2(qAbs(frequency - SensorSignal::Frequency) < 10, qPrintable(QString::number(frequency)));
        QCOMPARE(lines.last().split(',')[11], QByteArray("1"));
    }

    void inputChoice_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<InputChoice::Kind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("celsius");
        QTest::addColumn<double>("swing");
        QTest::newRow("empty") << "" << true << InputChoice::Kind::System << "" << 25.0 << 0.0;
        QTest::newRow("default") << "default" << true << InputChoice::Kind::System << "" << 25.0 << 0.0;
        QTest::newRow("simulate") << "simulate" << true << InputChoice::Kind::Simulate << "" << 25.0 << 0.0;
        QTest::newRow("simulate:23.4") << "simulate:23.4" << true << InputChoice::Kind::Simulate << "" << 23.4 << 0.0;
        QTest::newRow("swing") << "simulate:20~5" << true << InputChoice::Kind::Simulate << "" << 20.0 << 5.0;
        QTest::newRow("negative") << "simulate:-5" << true << InputChoice::Kind::Simulate << "" << -5.0 << 0.0;
        QTest::newRow("not a number") << "simulate:warm" << false << InputChoice::Kind::Simulate << "" << 0.0 << 0.0;
        // A comma parts two sensors' temperatures (a decimal comma is no number here).
        QTest::newRow("two sensors") << "simulate:23,4" << true << InputChoice::Kind::Simulate << "" << 23.0 << 0.0;
        QTest::newRow("three sensors") << "simulate:1,2,3" << false << InputChoice::Kind::Simulate << "" << 0.0 << 0.0;
        QTest::newRow("a second sensor not a number")
            << "simulate:20,warm" << false << InputChoice::Kind::Simulate << "" << 0.0 << 0.0;
        QTest::newRow("too hot") << "simulate:1000" << false << InputChoice::Kind::Simulate << "" << 0.0 << 0.0;
        QTest::newRow("wav name") << "x.WAV" << true << InputChoice::Kind::File << "x.WAV" << 25.0 << 0.0;
        QTest::newRow("input name") << "Built-in Audio" << true << InputChoice::Kind::System << "Built-in Audio"
                                    << 25.0 << 0.0;
        // Names of sound server sources have dots too.
        const QString source = "alsa_input.pci-0000_00_1f.3.analog-stereo";
        QTest::newRow("source name") << source << true << InputChoice::Kind::System << source << 25.0 << 0.0;
        // Anything that exists or looks like a path is a file, so a wrong one
        // gets the file's own sentence.
        QTest::newRow("device") << "/dev/zero" << true << InputChoice::Kind::File << "/dev/zero" << 25.0 << 0.0;
        QTest::newRow("folder") << "." << true << InputChoice::Kind::File << "." << 25.0 << 0.0;
        QTest::newRow("missing path") << "sub/none" << true << InputChoice::Kind::File << "sub/none" << 25.0 << 0.0;
        QTest::newRow("flac name") << "x.flac" << true << InputChoice::Kind::File << "x.flac" << 25.0 << 0.0;
        // clang-format on
    }

    void inputChoice()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        const Result<InputChoice> parsed = ParseInputChoice(text.toStdString());
        QCOMPARE(bool(parsed), ok);
        if (!ok) {
            // The reason must quote the text it refuses. The return keeps the code below from
            // reading a value that a failed result does not hold.
            QVERIFY(q(parsed.why()).contains(text));
            return;
        }
        const InputChoice& c = *parsed;
        QTEST(c.kind, "kind");
        QTEST(q(c.name), "name");
        QTEST(c.celsius, "celsius");
        QTEST(c.swing, "swing");
    }

    // Every sample format is the same signal to Kivo as the 16-bit file it was
    // made from: float files too, which libsndfile would hand over unscaled.
    void sampleFormats_data()
    {
        // clang-format off
        QTest::addColumn<int>("format");
        // ADPCM cannot follow a square wave's edges (sox's decoder reads the
        // same): its reference is the 16-bit file of what its codec decodes.
        QTest::addColumn<bool>("againstDecoded");
        QTest::newRow("8-bit") << (SF_FORMAT_WAV | SF_FORMAT_PCM_U8) << false;
        QTest::newRow("24-bit") << (SF_FORMAT_WAV | SF_FORMAT_PCM_24) << false;
        QTest::newRow("32-bit") << (SF_FORMAT_WAV | SF_FORMAT_PCM_32) << false;
        QTest::newRow("float") << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << false;
        QTest::newRow("double") << (SF_FORMAT_WAV | SF_FORMAT_DOUBLE) << false;
        QTest::newRow("u-law") << (SF_FORMAT_WAV | SF_FORMAT_ULAW) << false;
        QTest::newRow("FLAC") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << false;
        QTest::newRow("IMA ADPCM") << (SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM) << true;
        QTest::newRow("MS ADPCM") << (SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM) << true;
        // clang-format on
    }

    void sampleFormats()
    {
        QFETCH(int, format);
        QFETCH(bool, againstDecoded);
        const QString reference = dir.filePath("ref16.wav");
        // The neutral ending shows that the format is found from the content, not from the name.
        const QString path = dir.filePath(QTest::currentDataTag() + QString(".snd"));
        // This file has to be written first, because the ADPCM rows decode it to make their
        // reference.
        QVERIFY(writeSamples(path, format, sensorSamples()));
        QVERIFY(writeSamples(reference, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                             againstDecoded ? decoded(path) : sensorSamples()));
        const QList<QByteArray> want = analyseFile(reference).last().split(',');
        const QList<QByteArray> got = analyseFile(path).last().split(',');
        QCOMPARE(got[11], want[11]); // validity
        // Without this check two readings that are both invalid would pass as equal.
        QCOMPARE(want[11], QByteArray("1"));
        QVERIFY2(qAbs(got[12].toDouble() - want[12].toDouble()) < 0.05, got[12] + " against " + want[12]);
    }

    void floatReduction_data()
    {
        // clang-format off
        QTest::addColumn<float>("x");
        QTest::addColumn<int>("byte");
        QTest::newRow("zero") << 0.0f << 128;
        QTest::newRow("half") << 0.5f << 192;
        QTest::newRow("-half") << -0.5f << 64;
        // Half scale gives 0.5 * 128 + 128 = 192, but full scale would give 256, so it is held at
        // 255.
        QTest::newRow("full") << 1.0f << 255;
        QTest::newRow("-full") << -1.0f << 0;
        QTest::newRow("over full") << 3.0f << 255;
        QTest::newRow("under -full") << -3.0f << 0;
        // The smallest 16-bit step below zero must land on 127, as it does for a short of -1;
        // rounding to the nearest byte would give 128.
        QTest::newRow("one step below 0") << -1.0f / 32768 << 127;
        // NaN has no place on the scale and becomes the middle level, which is silence.
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 128;
        // clang-format on
    }

    void floatReduction()
    {
        QFETCH(float, x);
        QTEST(int(floatToUnsigned8(x)), "byte");
    }

    // A 16-bit sample keeps its top byte, as a sound driver reduces it.
    void shortReduction_data()
    {
        // clang-format off
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("byte");
        QTest::newRow("zero") << 0 << 128;
        QTest::newRow("low byte ignored") << 255 << 128;
        QTest::newRow("one step up") << 256 << 129;
        // The shift rounds downwards: -1 becomes -1 and so 127, and -257 becomes -2 and so 126. A
        // division by 256 would round towards zero and give 128 and 127.
        QTest::newRow("just below zero") << -1 << 127;
        QTest::newRow("one step down") << -256 << 127;
        QTest::newRow("below one step down") << -257 << 126;
        QTest::newRow("full") << 32767 << 255;
        QTest::newRow("-full") << -32768 << 0;
        // clang-format on
    }

    void shortReduction()
    {
        QFETCH(int, sample);
        QTEST(int(toUnsigned8(static_cast<short>(sample))), "byte");
    }

    // A 16-bit file read sixteen samples at a time gives every value as one at
    // a time does, in any piece of any length.
    void shortFileReadsEveryValue()
    {
        std::vector<short> all;
        for (int v = -32768; v <= 32767; ++v)
            all.push_back(static_cast<short>(v));
        all.push_back(5); // not a whole step of sixteen
        const QString path = dir.filePath("all.wav");
        QVERIFY(writeSamples(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, all));
        auto wav = WavFile::Open(path.toStdString());
        QVERIFY(wav);
        std::vector<std::uint8_t> got(all.size());
        std::size_t at = 0;
        for (std::size_t piece = 1; at < got.size(); piece = piece % 37 + 1) {
            const std::size_t n = (*wav)->read(got.data() + at, std::min(piece * 7, got.size() - at));
            QVERIFY(n > 0);
            at += n;
        }
        for (std::size_t i = 0; i < all.size(); ++i)
            QCOMPARE(int(got[i]), int(toUnsigned8(all[i])));
    }

    // The samples due at 44100 Hz stay exact however long Kivo runs; after a
    // stall a paced source skips ahead to one second's worth, never floods.
    void pacedSourceKeepsTime_data()
    {
        // clang-format off
        QTest::addColumn<qint64>("startNs");
        QTest::newRow("at start") << qint64(0);
        // 59 hours are 212400 seconds; that time in nanoseconds times 44100 is about 9.37e18, just
        // over what a signed 64-bit number holds. A plain product would overflow here.
        QTest::newRow("after 59 hours") << qint64(59) * 3600 * 1000000000;
        QTest::newRow("after 10 years") << qint64(10) * 366 * 86400 * 1000000000;
        // clang-format on
    }

    void pacedSourceKeepsTime()
    {
        QFETCH(qint64, startNs);
        QCOMPARE(PacedSource::samplesDue(1000000000), qint64(44100));
        QCOMPARE(PacedSource::samplesDue(startNs + 1000000000) - PacedSource::samplesDue(startNs), qint64(44100));
        SimulatedSensor source(25, 0);
        qint64 now = 0;
        // The source reads its time from this variable, so the test moves time by assignment and
        // calls pump itself.
        source.setClock([&] { return now; });
        std::size_t got = 0;
        source.onData = [&](const std::uint8_t*, std::size_t n) { got += n; };
        QVERIFY(source.start());
        now = startNs; // a stall of that long: one second's worth, no flood
        source.pump();
        QCOMPARE(got, std::size_t(startNs == 0 ? 0 : 44100));
        got = 0;
        // Each step is worth 1764 samples, and 25 of them make 44100. The exact sum also shows
        // that the skipped part of the stall is not made up later.
        for (int i = 1; i <= 25; ++i) { // one second in 40 ms steps
            now = startNs + i * 40000000LL;
            source.pump();
        }
        source.stop();
        QCOMPARE(got, std::size_t(44100));
    }

    // A file plays on past its end from the start again, in real time.
    void fileSourceLoopsInRealTime()
    {
        const QString path = dir.filePath("ramp.wav");
        // At 44100 Hz this file holds 441 samples, the loop length compared below.
        QVERIFY(kivo::test::WriteSquareWave(path, {.seconds = 0.01, .format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8}));
        WavFileSource source(path.toStdString());
        QVERIFY(source.available());
        std::vector<std::uint8_t> got;
        source.onData = [&](const std::uint8_t* p, std::size_t n) { got.insert(got.end(), p, p + n); };
        QVERIFY(source.start());
        QElapsedTimer clock;
        clock.start();
        // The wait runs the event loop, which lets the source deliver while the test polls.
        QTRY_VERIFY_WITH_TIMEOUT(got.size() >= 4410, 5000); // 0.1 s: ten times the file
        source.stop();
        // The clock starts just after the source, so it may show slightly less than the 100 ms
        // that 4410 samples last.
        QVERIFY(clock.elapsed() >= 90);
        // The second 441 samples must repeat the first: no gap and no lost sample where the file
        // starts over.
        QVERIFY(std::equal(got.begin(), got.begin() + 441, got.begin() + 441));
    }

    // What cannot be played is refused by kind, so callers decide on the code
    // and not on the words; the words name the file.
    void unusableFilesRefusedByKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Fault>("fault");
        QTest::newRow("missing") << "none.wav" << Fault::NotFound;
        QTest::newRow("a folder") << "folder.wav" << Fault::NotPlain;
        QTest::newRow("a pipe") << "fifo.wav" << Fault::NotPlain;
        QTest::newRow("text") << "text.wav" << Fault::Unreadable;
        QTest::newRow("48 kHz") << "48k.wav" << Fault::Unreadable;
        // This file has no bytes at all, not even a header.
        QTest::newRow("no frames") << "empty.wav" << Fault::Unreadable;
    }
    void unusableFilesRefusedByKind()
    {
        QFETCH(QString, name);
        QFETCH(Fault, fault);
        const QString path = dir.filePath(name);
        // Each row makes just the file it needs; "none.wav" has no branch and so stays missing.
        if (name == "folder.wav")
            QVERIFY(QDir(dir.path()).mkpath(name));
        // Opening a pipe for reading waits for a writer, and none ever comes here, so the source
        // has to refuse it by its type without such an open.
        if (name == "fifo.wav")
            QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        if (name == "text.wav")
            WriteFile(path, "not a sound");
        if (name == "48k.wav")
            QVERIFY(kivo::test::WriteSquareWave(path, {.seconds = 0.01, .rate = 48000}));
        if (name == "empty.wav")
            QVERIFY(kivo::test::WriteBytes(path, {}));
        WavFileSource source(path.toStdString());
        const auto refused = source.available();
        QVERIFY(!refused);
        QCOMPARE(refused.fault(), fault);
        QVERIFY2(q(refused.why()).contains(path), refused.why().c_str());
    }
};

// The playback test needs an event loop but no display, which a core application provides.
QTEST_GUILESS_MAIN(TestSources)
#include "tst_sources.moc"
