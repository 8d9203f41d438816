// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-block road shared by the main window and the headless modes:
// analyse, advance Tlow, test validity, convert, turn the needle, and decide
// whether the running average holds a true reading.
#include "measure/block_analysis.h"
#include "measure/calibration_page.h"
#include "measure/calibration_points.h"
#include "measure/settings_file.h"
#include "measure/temperature.h"
#include "measure/wave_check.h"
#include "measure/wave_timing.h"
#include "platform/format_settings.h"

#include <cstdint>
#include <string>

namespace kivo {

struct BlockOutcome {
    std::uint32_t Samples = 0;
    TBlockStats Stats;
    bool Valid = false;       // the frequency test
    std::int32_t Heading = 0; // set for a valid block only
    BlockFault Fault = BlockFault::Empty;
    WaveShape Shape; // the cycles the check found
    // A true reading: the running average holds nothing worth more than
    // SettleToleranceC that is not the signal's. Only a live reading may be
    // shown as the temperature, handed to the recorder or logged as valid.
    bool Live = false;
    double Reading = 0; // the live reading's temperature
    // What the live reading was converted from: the running average it
    // confirms and the frequency, share and wave frequency averaged alongside
    // (a calibration point's figures).
    ReadingFigures ReadingFrom;
    // The wave's own timing in this block: its whole periods, its edges; and
    // what limits it, averaged as Tlow is.
    PeriodSums Timing;
    EdgeTiming Edges;
    // A steady wave whose average still carries its start value: about this
    // many more blocks until the reading is live.
    std::uint32_t SettleBlocks = 0;
    // For a minute the frequency test has passed the blocks and their ratio
    // has stayed steady, yet none is a steady wave (Fault says why): nothing
    // is read as true, and the user should hear why.
    bool Unreadable = false;
    // The block's samples, inverted when Invert is on; they belong to the
    // capture and hold only while the block is being shown.
    const std::uint8_t* Data = nullptr;
};

// While the start value holds more than this share of the running average,
// every block with samples moves it, as the block figures' average has it.
constexpr double EarlyWeight = 0.9;
// How far from the signal's own average a live reading may be, at most.
constexpr double SettleToleranceC = 0.025;
// How long blocks that pass the frequency test may fail the wave's check,
// with a steady ratio, before the reading is said to be unreadable; and how
// much the ratio may spread then (a standard deviation, in Tlow's unit).
constexpr std::uint64_t UnreadableSamples = 60ULL * SampleRate;
constexpr double UnreadableRatioSpread = 0.01;
// Points that convert the wave's own share owe nothing to the running
// average's start value: the share's average starts from its first block, a
// plain mean until it is as long as the running average. Its reading is live
// from this many blocks on (about 0.4 s).
constexpr std::uint32_t ShareSettleBlocks = 8;

// The one owner of the calibration and the running state: the window and the
// command line change them only through these operations.
class Measurement {
public:
    Measurement(CalibrationPage& page, const FormatSettings& fs) : page_(page), fs_(fs) {}

    // The window's activation: the settings file (where there is one) into the
    // page, the calibration derived from the page and, unless a capture runs,
    // the running state restarted. Raises the file's and the texts' errors.
    void activate(bool capturing, const std::string& settingsPath = SettingsFileName);
    // OK: the calibration derived from the page and written to the settings file.
    void save(const std::string& settingsPath = SettingsFileName);
    // Start: the running state from scratch.
    void resetForStart();
    // The stream broke between two blocks (the input was lost and is back): the
    // next block may hold the break.
    void interrupt()
    {
        trust_.edge = true;
        timing_.restart();
    }

    // Raises the conversion and floating-point errors of a bad PW0 text or an
    // absurd calibration; the block's analysis and Tlow step have happened by then.
    //
    // Beyond the frequency test: a block that holds no wave or a broken one
    // (WaveCheck) does not move Tlow, and takes back the step of the block
    // before it, which may hold the start of the disturbance; the first steady
    // block after it may hold its end and does not move Tlow either. A block
    // too short to judge goes the way of the block before it. So a reading is
    // live only as the next block confirms it, and it settles after Start (and
    // after the Invert box changed) as the start value's weight in the average
    // shrinks. Every other block is a plain step of the running average.
    BlockOutcome HandleBlock(std::uint8_t* samples, std::uint32_t n);

    // Calibration points beside the settings file: fitted, they convert in
    // place of the two-point line. activate() reads them; a file that does not
    // apply is left out, and pointsNote() says why (empty when it applies or
    // there is none).
    const PointCalibration* points() const { return points_ ? &*points_ : nullptr; }
    const std::string& pointsNote() const { return pointsNote_; }
    // The points in use from now on (the guided calibration); none, or points
    // that do not fit, bring the two-point line back.
    void usePoints(const std::optional<PointCalibration>& points);
    // The frequency averaged as Tlow is (what a point's Frequency holds).
    double frequencyAverage() const { return freqAvg_; }
    // The wave's share and frequency over whole periods, averaged as Tlow is (0 before a period).
    double shareAverage() const { return waveAvg_.share(); }
    double waveFrequencyAverage() const { return waveAvg_.frequency(); }
    EdgeTiming edgeTiming() const;

    const TCalibration& calibration() const { return calibration_; }
    const TMeasureState& state() const { return state_; }

private:
    void restartTrust();
    void noteUnreadable(BlockOutcome& out);
    void weigh(const BlockOutcome& out, std::uint32_t n, Extended decay);
    void confirm(BlockOutcome& out, Extended decay);
    std::uint32_t avgCount() const;
    Extended pw0Of();
    double convert(const ReadingFigures& figures);
    double degreesPerTlow(const ReadingFigures& figures) const;
    ReadingFigures figures() const;

    CalibrationPage& page_;
    const FormatSettings& fs_;
    TCalibration calibration_;
    TMeasureState state_;
    WaveCheck check_;
    WaveTiming timing_;
    // The wave's whole periods, averaged per block as Tlow is: the time above
    // the midpoint, the periods' length and their count.
    struct WaveAverage {
        double high = 0, length = 0, periods = 0, shorter = 0, edgeSpan = 0, edgeSlope = 0;
        double harmonic = 0, harmonicWeight = 0;
        std::uint32_t blocks = 0; // taken in, up to the average's length
        // By the edges, or by the harmonics where the shorter phase is too
        // short to time and the input's filter rounds the edges (a wave of
        // bare steps, made by a program, times right by its edges and would
        // alias in its harmonics).
        double share() const
        {
            const bool rounded = edgeSlope > 0 && edgeSpan / (2 * edgeSlope) > BandLimitedEdgeSamples;
            if (periods > 0 && shorter / periods < HarmonicPhaseSamples && rounded && harmonicWeight > 0)
                return harmonic / harmonicWeight;
            return length > 0 ? high / length : 0;
        }
        double frequency() const { return length > 0 ? SampleRate * periods / length : 0; }
        void add(const PeriodSums& block, double keep);
    } waveAvg_;
    std::optional<PointCalibration> points_; // fitted
    std::string pointsNote_;
    double freqAvg_ = 0;
    bool freqStarted_ = false;

    // The blocks in a row that pass the frequency test and fail the check.
    struct Unread {
        std::uint64_t samples = 0;
        std::uint64_t blocks = 0;
        double mean = 0, squares = 0; // of their ratios (Welford)
    } unread_;

    struct Trust {
        Extended startValue = InitialTlow;
        Extended startWeight = 1;  // of the start value in Tlow
        bool pending = false;      // the last block moved Tlow; the next one confirms it
        Extended tlowBefore = 0;   // Tlow before that step
        Extended weightBefore = 1; // and the start value's weight then
        double freqBefore = 0;     // and the frequency's average then
        WaveAverage waveBefore;    // and the wave's
        bool edge = false;         // the next steady block follows a disturbance
        bool invert = false;       // the Invert box the average was built with
    } trust_;

    struct Pw0Cache {
        std::string text;
        std::string separator;
        bool fromFile = false;
        Extended value = 0;
    } pw0Cache_;
};

} // namespace kivo
