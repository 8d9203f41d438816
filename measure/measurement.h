#pragma once
// The per-block road shared by the main window and the headless analyser:
// analyse, advance Tlow, test validity, convert, turn the needle.
#include "measure/block_analysis.h"
#include "measure/calibration_page.h"
#include "measure/settings_file.h"
#include "measure/temperature.h"
#include "platform/format_settings.h"

#include <cstdint>

namespace kivo {

struct BlockOutcome {
    std::uint32_t Samples = 0;
    TBlockStats Stats;
    bool Valid = false;
    std::int32_t Heading = 0; // set for a valid block only
    // The block's samples, inverted when Invert is on; they belong to the
    // capture and hold only while the block is being shown.
    const std::uint8_t* Data = nullptr;
};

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

    // Raises the conversion and floating-point errors of a bad PW0/T0 text or an
    // absurd calibration; the block's analysis and Tlow step have happened by then.
    BlockOutcome HandleBlock(std::uint8_t* samples, std::uint32_t n);

    const TCalibration& calibration() const { return calibration_; }
    const TMeasureState& state() const { return state_; }
    // Tests and benchmarks put in a running state to see what it shows.
    void setState(const TMeasureState& state) { state_ = state; }

private:
    CalibrationPage& page_;
    const FormatSettings& fs_;
    TCalibration calibration_;
    TMeasureState state_;
};

} // namespace kivo
