// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kivo --analyse: the measurement's command-line face. No window, no display.
#include "measure/measurement.h"
#include "platform/result.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace kivo {

struct InputChoice;

struct AnalyseOptions {
    std::string source;
    int channel = 0;       // --channel: of a stereo file, the one analysed (0: the first); BothChannels: two sensors
    long long blocks = -1; // all
    bool invert = false;
    // How the settings file's numbers are read: the user's locale, as in the window.
    FormatSettings format;
    std::string settings = SettingsFileName; // --settings
};

// One CSV line per block, "." decimals whatever the locale. Two sensors give
// two lines a block, the first sensor's first, with the same block number and
// a last column `sensor` (1 or 2).
class AnalysisCsv {
public:
    explicit AnalysisCsv(std::FILE* out, int sensors = 1);
    // Rows not yet handed to the stream go out, as they did when a block failed.
    ~AnalysisCsv();
    AnalysisCsv(const AnalysisCsv&) = delete;
    AnalysisCsv& operator=(const AnalysisCsv&) = delete;
    // The header goes out with the first row, or at flush().
    void header();
    // `sensor` 1 or 2 (two sensors only).
    void row(const BlockOutcome& block, const TMeasureState& state, double share, double waveFrequency, int sensor = 1);
    // Blocks written (of two sensors: the first's).
    long long rows() const { return index_; }
    // Flushes the rows; refused when they could not all be written (a full
    // disk, a closed pipe).
    Result<> flush();

private:
    // Rows are written in place into a buffer of their own and handed to the
    // stream when it fills, or at flush(): a call into the stream per row,
    // with its lock and its copy, was a tenth of the rows' cost.
    static constexpr std::size_t TextBytes = 64 * 1024;
    static constexpr std::size_t RowBytes = 17 * 66; // 17 fields of at most 64 characters and a comma
    void spill();
    void writeHeader();

    std::FILE* out_;
    int sensors_ = 1;
    bool headerDue_ = false;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    long long index_ = 0;
    struct Sensor {
        std::int32_t heading = 0; // the needle stays where the last valid block put it
        // The last Temp and its text: a block's Reading is mostly the Temp of the
        // block before, and its 17 digits are then copied, not worked out again.
        double lastTemp = 0;
        char lastTempText[40] = {};
        std::uint8_t lastTempLength = 0;
    } sensor_[2];
};

// Sets up the page and the calibration as after the window's first activation
// (Start, which restarts the running state, comes after it). Raises
// kivo::Exception for a settings file that does not apply, naming the file
// and the line where a line is to blame. Where calibration points convert, or
// a points file is left out, that is said on `err`.
void PrepareAnalysis(CalibrationTexts& page, Measurement& m, bool invert,
                     const std::string& settingsPath = SettingsFileName, std::FILE* err = nullptr);

// The calibration points in use, or why a points file is left out, in a
// sentence; empty when there is no points file.
std::string PointsSentence(const Measurement& m, const std::string& settingsPath);

// Which calibration a headless run uses, in a sentence for standard error.
std::string CalibrationSource(const std::string& settingsPath);
// Which calibration each sensor uses, a line each on `err`.
void SayCalibrationSources(const std::string& settingsPath, bool twoSensors, std::FILE* err);
// A block's conversion failed: the calibration named, and what failed.
std::string CalibrationFailure(const std::string& settingsPath, const std::string& what);

// The next block and its length; false at the end. The source fills the
// block `at` points to, or points `at` at samples of its own (which the
// analysis may change: it inverts in place).
using BlockSource = std::function<bool(std::uint8_t*& at, std::uint32_t& n)>;

// Raises kivo::Exception when the rows cannot be written. A wave that stays
// unreadable (BlockOutcome::Unreadable) is said once on `err`, where given.
void AnalyseBlocks(const BlockSource& source, const AnalyseOptions& options, std::FILE* out, std::FILE* err = nullptr);

// For the command line: the blocks pass the frequency test with a steady
// ratio and none is a steady wave (`block` the latest, its fault the reason).
std::string UnreadableSentence(const BlockOutcome& block);
// Why the calibrated reading is less exact on this wave: its shorter phase.
std::string ShortPhaseSentence(const EdgeTiming& timing);

// A sound file read directly, as fast as it goes. Returns the exit code.
int RunFileAnalysis(const AnalyseOptions& options, std::FILE* out, std::FILE* err);

// A live source through the wave-input layer, in real time. Returns the exit code.
int RunLiveAnalysis(const AnalyseOptions& options, const InputChoice& input, std::FILE* out, std::FILE* err);

} // namespace kivo
