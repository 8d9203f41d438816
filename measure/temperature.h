// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// From block ratios to degrees Celsius: the running average Tlow, the validity
// test, the two-point calibration and the needle heading.
#include "measure/block_analysis.h"
#include "measure/calibration_page.h"
#include "platform/format_settings.h"

#include <cstdint>
#include <functional>

namespace kivo {

constexpr int PwScale = 10000;
constexpr int MinFrequency = 100;
constexpr Extended InitialTlow = 0.3L;
// Used while no calibration has been applied yet, so Tlow never divides by zero.
constexpr std::uint16_t DesignAvgCount = DesignCalibration::Avg;

struct TCalibration {
    std::uint16_t AvgCount = 0;
    double DeltaT = 0;
    double DeltaPW = 0;
    double Slope = 0;
    // Added back to the conversion; taken from its text when the calibration
    // is derived, like T1 and PW1, so typing it acts only through OK.
    Extended T0 = 0;
};

struct TMeasureState {
    Extended BlockRatio = 0;
    Extended Tlow = 0;
    double Temp = 0;
};

// Sets T0 and DeltaT, DeltaPW, Slope and AvgCount from the page's texts, in that order;
// a failing step leaves the earlier ones changed and the later ones as they were.
// `slopeFormed` runs as soon as Slope is set. Returns true when AvgCount was raised to 2.
bool DeriveCalibration(const CalibrationPage& page, TCalibration& cal, const FormatSettings& fs,
                       const std::function<void(double slope)>& slopeFormed = {});

// A calibration text as a number in the user's settings, or with the other
// decimal separator (a Kivo.txt from a machine with another language).
Extended CalibrationNumber(const std::string& text, const FormatSettings& fs);
// A field of the page as a number: by the user's separator alone, or either
// while it holds the settings file's text (CalibrationPage::holdsFileText).
Extended PageNumber(const CalibrationPage& page, CalField field, const FormatSettings& fs);

// The running average's length as the page's text gives it; raises the
// conversion's error, and refuses a negative number.
std::uint32_t AvgCountOf(const std::string& text);

void ResetOnActivation(TMeasureState& state);
void ResetForStart(TMeasureState& state);
void AdvanceTlow(TMeasureState& state, const TCalibration& cal);
bool IsValidBlock(Extended frequency);

// Temp := T0 + (Tlow * 10000 - PW0) * Slope, with PW0 read from the page now.
void ConvertTemperature(TMeasureState& state, const TCalibration& cal, const CalibrationPage& page,
                        const FormatSettings& fs);
// The same conversion of any running value, with PW0 already read.
double TemperatureOf(Extended tlow, const TCalibration& cal, Extended pw0);

std::int32_t DialHeading(double temp);

} // namespace kivo
