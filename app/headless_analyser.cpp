// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/headless_analyser.h"

#include "capture/wav_file.h"
#include "measure/settings_file.h"
#include "measure/stereo_frames.h"
#include "platform/exceptions.h"
#include "platform/general_number.h"
#include "platform/number_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace kivo {

namespace {

// A row is written into a buffer of its own and then in one piece: the text
// of an hour is 77,000 rows, and a string's appends were a tenth of it.
// The library's long-double digits go through multi-precision printf, which
// was half the time of a file's analysis; ours are the same digits.
char* number(char* p, long double v, int precision)
{
    // p is the start of the field's text and the returned pointer is where the next field begins.
    // Nothing here checks for room: row() makes sure of a whole row's worth before it calls this.
    p = WriteGeneral(p, v, precision);
    *p = ',';
    return p + 1;
}

char* integer(char* p, long long v)
{
    // The longest 64-bit number takes 20 characters, sign included, so 24 always hold it and the
    // error code of to_chars needs no check.
    p = std::to_chars(p, p + 24, v).ptr;
    *p = ',';
    return p + 1;
}

} // namespace

// Any count other than 2 is taken as one sensor. The buffer is left unfilled because only its
// first used_ bytes are ever read.
AnalysisCsv::AnalysisCsv(std::FILE* out, int sensors)
    : out_(out), sensors_(sensors == 2 ? 2 : 1), buffer_(std::make_unique_for_overwrite<char[]>(TextBytes))
{}

AnalysisCsv::~AnalysisCsv()
{
    // Hands over the rows still held, also when an exception ends the table early. It cannot
    // report a failed write; only flush() does.
    spill();
}

void AnalysisCsv::spill()
{
    // The result of the write is not looked at here: the stream keeps its error flag, which
    // flush() and the loop of AnalyseBlocks ask for. The rows are dropped from the buffer either
    // way, so nothing is written twice.
    if (used_ > 0)
        std::fwrite(buffer_.get(), 1, used_, out_);
    used_ = 0;
}

// Written with the first row, or by flush(): an analysis whose first block
// fails leaves standard output empty.
void AnalysisCsv::header()
{
    headerDue_ = true;
}

void AnalysisCsv::writeHeader()
{
    // The header goes straight to the stream while rows wait in the buffer, so it has to be
    // written before the first spill. row() and flush() both call this first for that reason.
    if (!headerDue_)
        return;
    headerDue_ = false;
    std::fputs("block,n,InMin,InMax,Avg,Mean,RisingCount,AboveCount,BlockRatio,Frequency,Tlow,Valid,Temp,Heading,"
               "Reading,Share,"
               "WaveFrequency",
               out_);
    std::fputs(sensors_ == 2 ? ",sensor\n" : "\n", out_);
}

void AnalysisCsv::row(const BlockOutcome& o, const TMeasureState& state, double share, double waveFrequency, int sensor)
{
    writeHeader();
    // Sensor 2 counts only in a table of two; in a table of one, every row is the first sensor's.
    const bool second = sensors_ == 2 && sensor == 2;
    Sensor& c = sensor_[second ? 1 : 0];
    // A block that is not valid leaves the heading alone, so its row repeats the last valid one,
    // or 0 before there was any.
    if (o.Valid)
        c.heading = o.Heading;
    const TBlockStats& s = o.Stats;
    // RowBytes is 17 * 66 = 1122, so the buffer is emptied once more than 65536 - 1122 = 64414
    // bytes are used. The writes below rely on this and check nothing themselves: a new column or
    // a longer field must be counted in RowBytes.
    if (TextBytes - used_ < RowBytes)
        spill();
    char* p = buffer_.get() + used_;
    // The first sensor's row takes the number and advances it; the second's then prints the number
    // just used, giving 0, 0, 1, 1. The first sensor's row must therefore come first for each
    // block.
    p = integer(p, second ? index_ - 1 : index_++);
    p = integer(p, o.Samples);
    p = integer(p, s.InMin);
    p = integer(p, s.InMax);
    p = number(p, s.Avg, 21);
    p = integer(p, s.Mean);
    p = integer(p, s.RisingCount);
    p = integer(p, s.AboveCount);
    p = number(p, s.BlockRatio, 21);
    p = number(p, s.Frequency, 21);
    p = number(p, state.Tlow, 21);
    *p++ = o.Valid ? '1' : '0';
    *p++ = ',';
    // Compared as bits: a text stands for one value, and -0 is not 0.
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // Decided before lastTemp is overwritten further down. A length of 0 means no text is held, as
    // on a sensor's first row.
    const bool readingWasTemp = o.Live && c.lastTempLength > 0 && same(o.Reading, c.lastTemp);
    char* const tempText = p;
    p = number(p, state.Temp, 17);
    // The pointer stands after the comma, so one is taken off to get the length of the digits
    // alone.
    const auto tempLength = static_cast<std::size_t>(p - 1 - tempText);
    p = integer(p, c.heading);
    // What a log takes at this block: a true reading, or nothing.
    if (readingWasTemp) {
        // The copied text stands in for a conversion with 17 digits, which is what Temp was
        // written with above. The two precisions have to stay the same, or equal values would
        // print differently.
        std::memcpy(p, c.lastTempText, c.lastTempLength);
        p += c.lastTempLength;
    } else if (o.Live) {
        p = WriteGeneral(p, o.Reading, 17);
    }
    // The wave's own share and frequency, averaged as Tlow is: what a point stores.
    *p++ = ',';
    // Without a share both fields stay empty, but their comma is still written, so every row has
    // the same number of columns.
    if (share > 0) {
        p = WriteGeneral(p, share, 10);
        *p++ = ',';
        p = WriteGeneral(p, waveFrequency, 10);
    } else {
        *p++ = ',';
    }
    c.lastTemp = state.Temp;
    // A text longer than the 40 characters kept is not remembered: the length becomes 0, the copy
    // below moves nothing, and the next row works its digits out anew.
    c.lastTempLength = tempLength <= sizeof c.lastTempText ? static_cast<std::uint8_t>(tempLength) : 0;
    std::memcpy(c.lastTempText, tempText, c.lastTempLength);
    if (sensors_ == 2) {
        *p++ = ',';
        *p++ = second ? '2' : '1';
    }
    *p++ = '\n';
    used_ = static_cast<std::size_t>(p - buffer_.get());
}

Result<> AnalysisCsv::flush()
{
    // Gives a table without rows its header too.
    writeHeader();
    spill();
    // Both are asked: the last flush can succeed although an earlier spill failed, and only the
    // stream's error flag still tells of that.
    if (std::fflush(out_) == 0 && !std::ferror(out_))
        return {};
    // Read at once, before another library call can change it. It can be 0 when the failure was an
    // earlier one, and the sentence then gives no reason.
    const int why = errno;
    return Failure{Fault::Io, std::string("the analysis cannot be written") +
                                  (why != 0 ? ": " + std::string(std::strerror(why)) : "")};
}

std::string PointsSentence(const Measurement& m, const std::string& settingsPath)
{
    // A note on why the points are left out goes before the points themselves. With neither, the
    // text is empty and PrepareAnalysis prints nothing.
    if (!m.pointsNote().empty())
        return m.pointsNote() + "; the points are left out and " +
               std::filesystem::path(settingsPath).filename().string() + "'s two points convert";
    if (const PointCalibration* points = m.points())
        return "the temperature is converted by the calibration points of " +
               std::filesystem::absolute(PointsPathFor(settingsPath)).string() + " (" + ModelText(points->choice()) +
               ", " + CountText(points->points.size(), "point") + ")";
    return {};
}

void PrepareAnalysis(CalibrationTexts& page, Measurement& m, bool invert, const std::string& settingsPath,
                     std::FILE* err)
{
    try {
        m.activate(false, settingsPath);
        if (const std::string points = PointsSentence(m, settingsPath); !points.empty() && err != nullptr)
            std::fprintf(err, "kivo: %s.\n", points.c_str());
    } catch (const EListError& e) {
        // The file ends before its last line.
        throw Exception(std::filesystem::absolute(settingsPath).string() + ", line " + std::to_string(e.index() + 1) +
                        ": the file ends there; a settings file has seven lines (T1, its reading, T0, its reading, "
                        "the running average, Invert, EOF)");
    } catch (const Exception& e) {
        if (page.SettingsStatus.empty())
            throw; // the file was not read: it is not one of its lines
        // The line whose text does not convert, in the order they are derived;
        // a slope that cannot be formed is the two readings' lines.
        const std::pair<CalField, int> lines[] = {
            {CalField::T1, 1}, {CalField::T0, 3}, {CalField::PW1, 2}, {CalField::PW0, 4}, {CalField::Avg, 5}};
        std::string where = ", lines 2 and 4";
        for (const auto& [field, line] : lines) {
            // The conversion is repeated only to see whether it raises; its value is not used.
            try {
                if (field == CalField::Avg)
                    AvgCountOf(page.text(field));
                else
                    CalibrationNumber(page.text(field), FormatSettings{});
            } catch (const Exception&) {
                where = ", line " + std::to_string(line);
                break;
            }
        }
        // The text is that of the first exception, not of the one caught in the loop.
        throw Exception(std::filesystem::absolute(settingsPath).string() + where + ": " + e.what());
    }
    // The option can only switch inversion on; without it the page keeps the setting it has.
    if (invert)
        page.Invert = true;
}

std::string CalibrationFailure(const std::string& settingsPath, const std::string& what)
{
    return CalibrationSource(settingsPath) + " fails on this signal: " + what +
           "; check its numbers (T1, T0 and their readings)";
}

std::string CalibrationSource(const std::string& settingsPath)
{
    // The forms that take an error code do not raise, so an unusable path ends in the second
    // sentence. So does a directory of that name, not being a regular file.
    std::error_code ec;
    const auto path = std::filesystem::absolute(settingsPath, ec);
    if (std::filesystem::is_regular_file(path, ec))
        return "the calibration of " + path.string();
    return "the design calibration: no " + path.filename().string() + " in " + path.parent_path().string();
}

void SayCalibrationSources(const std::string& settingsPath, bool twoSensors, std::FILE* err)
{
    if (!twoSensors) {
        std::fprintf(err, "kivo: %s.\n", CalibrationSource(settingsPath).c_str());
        return;
    }
    std::fprintf(err, "kivo: sensor 1: %s.\n", CalibrationSource(settingsPath).c_str());
    std::fprintf(err, "kivo: sensor 2: %s.\n", CalibrationSource(SecondSensorPath(settingsPath)).c_str());
}

std::string UnreadableSentence(const BlockOutcome& block)
{
    std::string why;
    switch (block.Fault) {
    case BlockFault::Slow: why = "its rises are noise on a wave of 100 Hz or less"; break;
    case BlockFault::Gap:
        // From samples to milliseconds: a gap of SampleRate samples is 1000 ms.
        why = "gaps without a period, " + std::to_string(block.Shape.longest * 1000 / SampleRate) +
              " ms in the last block";
        break;
    case BlockFault::Noise: why = "its periods are irregular, as noise's are"; break;
    default: why = "it is not a steady wave"; break;
    }
    return "for a minute the signal has passed the frequency test with a steady ratio, but no block is a steady "
           "wave (" +
           why + "): no reading is taken as true until it is. Check the wiring and the input's level.";
}

std::string ShortPhaseSentence(const EdgeTiming& timing)
{
    return "the wave's shorter phase lasts only " + FixedText(timing.shorterPhase, 1) + " samples (" +
           FixedText(timing.shorterPhase * 1e6 / SampleRate, 0) +
           " \u00b5s; the input's edges have a time constant of " + FixedText(timing.edgeTimeConstant, 1) +
           " samples): under " + FixedText(ShortPhaseSamples, 0) +
           " samples a calibrated reading is less exact, by tenths of a kelvin at 4 to 7 samples (under 4, where the "
           "input rounds the edges, Kivo reads the share from the wave's harmonics: within a tenth of a kelvin on a "
           "line input, about two tenths behind a microphone input's filter). A larger timing capacitor (a lower "
           "frequency) makes it longer; a line input rounds the edges "
           "less than a microphone input.";
}

namespace {

// One sensor's analysis: its calibration, its measurement, what it said once.
struct SensorAnalysis {
    SensorAnalysis(const AnalyseOptions& options, const std::string& settingsPath, std::FILE* err)
        : m(page, options.format), settings(settingsPath)
    {
        // Raises out of the constructor when the settings do not apply. AnalyseBlocks builds its
        // sensors before the table, so standard output is still empty then.
        PrepareAnalysis(page, m, options.invert, settingsPath, err);
        m.resetForStart();
    }
    void block(std::uint8_t* samples, std::uint32_t n, AnalysisCsv& csv, int sensor, const char* who, std::FILE* err)
    {
        BlockOutcome o;
        try {
            o = m.HandleBlock(samples, n);
        } catch (const Exception& e) {
            // The rows before it stay (the buffer goes out as the table ends).
            throw Exception(who + CalibrationFailure(settings, e.what()));
        }
        // The state and the averages are those this block has just left behind, so the row has to
        // be written before the next block is handled.
        csv.row(o, m.state(), m.shareAverage(), m.waveFrequencyAverage(), sensor);
        if (o.Unreadable && !unreadableSaid && err != nullptr) {
            std::fprintf(err, "kivo: %s%s\n", who, UnreadableSentence(o).c_str());
            unreadableSaid = true;
        }
        if (o.Edges.tooShort() && !shortSaid && err != nullptr) {
            std::fprintf(err, "kivo: %s%s\n", who, ShortPhaseSentence(o.Edges).c_str());
            shortSaid = true;
        }
    }
    // Members are built in the order declared, and m is built from page, so page must stay above
    // it.
    CalibrationTexts page;
    Measurement m;
    std::string settings;
    bool unreadableSaid = false, shortSaid = false;
};

} // namespace

void AnalyseBlocks(const BlockSource& source, const AnalyseOptions& options, std::FILE* out, std::FILE* err)
{
    const bool two = options.channel == BothChannels;
    SensorAnalysis first(options, options.settings, err);
    std::unique_ptr<SensorAnalysis> second;
    if (two)
        second = std::make_unique<SensorAnalysis>(options, SecondSensorPath(options.settings), err);
    AnalysisCsv csv(out, two ? 2 : 1);
    csv.header();
    // Large enough for one block of two-sensor frames, at a byte a sample. A source that brings
    // its own samples points block elsewhere and leaves this unused.
    std::array<std::uint8_t, 2 * BufferBytes> spare{};
    std::array<std::uint8_t, BufferBytes> left{}, right{};
    // The limit counts blocks, not lines: with two sensors, 10 blocks give 20 lines. A limit of 0
    // gives the header alone.
    while (options.blocks < 0 || csv.rows() < options.blocks) {
        std::uint8_t* block = spare.data();
        std::uint32_t n = 0;
        if (!source(block, n))
            break;
        if (!two) {
            first.block(block, n, csv, 1, "", err);
        } else {
            // A frame is the two sensors' samples of one moment.
            n = std::min<std::uint32_t>(n / 2, BufferBytes);
            // n now counts frames, not bytes: 5 bytes make 2 frames and the odd byte is dropped.
            // The cap keeps the split within left and right.
            SplitFrames(block, n, left.data(), right.data());
            first.block(left.data(), n, csv, 1, "sensor 1: ", err);
            second->block(right.data(), n, csv, 2, "sensor 2: ", err);
        }
        // A write that failed stops the analysis there, not at the end of the file.
        if (csv.rows() % 1024 == 0 && std::ferror(out))
            break;
    }
    if (const auto flushed = csv.flush(); !flushed)
        throw Exception(flushed.why());
}

int RunFileAnalysis(const AnalyseOptions& options, std::FILE* out, std::FILE* err)
{
    try {
        const auto opened = WavFile::Open(options.source, options.channel);
        if (!opened) {
            std::fprintf(err, "kivo: %s\n", opened.why().c_str());
            return 2;
        }
        WavFile& wav = **opened;
        // A sample is one byte, so the samples of a frame are also its bytes.
        const auto frameBytes = static_cast<std::size_t>(wav.samplesPerFrame());
        SayCalibrationSources(options.settings, options.channel == BothChannels, err);
        // Read in large pieces and handed out a block at a time, where they
        // lie: a read per block was a quarter of the time.
        constexpr std::size_t ChunkBytes = 512 * BufferBytes;
        // The size is a whole number of blocks, 512 with one byte a frame or 256 with two, so no
        // block is cut at the end of a full chunk.
        const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(ChunkBytes); // the reads fill it
        // The bytes read into the chunk, and how many of them have been handed out.
        std::size_t have = 0, at = 0;
        AnalyseBlocks(
            [&](std::uint8_t*& block, std::uint32_t& n) {
                if (at == have) {
                    have = 0, at = 0;
                    // A short read ends the file only when nothing more comes.
                    while (have < ChunkBytes) {
                        const std::size_t got = wav.read(chunk.get() + have, ChunkBytes - have);
                        if (got == 0)
                            break;
                        have += got;
                    }
                }
                // Only the last block of the file can be shorter. With nothing read n is 0, which
                // tells AnalyseBlocks that the source has ended.
                n = static_cast<std::uint32_t>(std::min<std::size_t>(BufferBytes * frameBytes, have - at));
                // The analysis may change these bytes in place, which does no harm: each is handed
                // out once, and the chunk is refilled only when the next block is asked for.
                block = chunk.get() + at;
                at += n;
                return n > 0;
            },
            options, out, err);
        // Asked after the analysis, since the damage is met while reading. It is a warning only:
        // the exit code stays 0.
        if (const std::size_t places = wav.damagedPlaces(); places > 0)
            std::fprintf(err,
                         "kivo: '%s' is damaged in %s: its decoder skipped what it could not read there, and the "
                         "blocks there may not read true.\n",
                         options.source.c_str(), CountText(places, "place").c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(err, "kivo: %s\n", e.what());
        return 2;
    }
}

} // namespace kivo
