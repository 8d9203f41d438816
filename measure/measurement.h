#pragma once
// The per-block road shared by the main window and the headless analyser:
// analyse, advance Tlow, test validity, convert, turn the needle.
#include "measure/block_analysis.h"
#include "measure/calibration_page.h"
#include "measure/temperature.h"
#include "platform/format_settings.h"

#include <cstdint>

namespace kivo {

struct BlockOutcome {
    std::uint32_t Samples = 0;
    TBlockStats Stats;
    bool Valid = false;
    std::int32_t Heading = 0; // set for a valid block only
};

class Measurement {
public:
    Measurement(CalibrationPage& page, const FormatSettings& fs) : page_(page), fs_(fs) {}

    // Raises the conversion and floating-point errors of a bad PW0/T0 text or an
    // absurd calibration; the block's analysis and Tlow step have happened by then.
    BlockOutcome HandleBlock(std::uint8_t* samples, std::uint32_t n);

    TCalibration Calibration;
    TMeasureState State;

private:
    CalibrationPage& page_;
    const FormatSettings& fs_;
};

} // namespace kivo
