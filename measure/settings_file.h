// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Kivo.txt": the calibration page's texts, seven lines, in the current directory.
#include "measure/calibration_page.h"
#include "measure/temperature.h"
#include "platform/format_settings.h"

#include <string>

namespace kivo {

inline const std::string SettingsFileName = "Kivo.txt";

// The second sensor's file beside the first's: "Kivo.txt" gives
// "Kivo.sensor2.txt" (and so its points "Kivo.sensor2.points.csv"); a saved
// log "log.txt" gives "log.sensor2.txt".
std::string SecondSensorPath(const std::string& settingsPath);

// Copies the file's first six lines into the page if the file exists (a missing
// file is not an error) and shows "Kivo.txt ok". Returns whether it read a file.
bool LoadSettingsFile(CalibrationPage& page, const std::string& path = SettingsFileName);

// DeriveCalibration with the slope shown on the page. Returns true when AvgCount was raised.
bool ApplyCalibration(CalibrationPage& page, TCalibration& cal, const FormatSettings& fs);

// The activation: load, apply, then restart the running state. During a capture
// the running state is left alone, so the reading does not jump.
void ActivateCalibration(CalibrationPage& page, TCalibration& cal, TMeasureState& state, const FormatSettings& fs,
                         bool capturing, const std::string& path = SettingsFileName);

// OK: apply, correct a raised running-average text to "2", write the seven lines.
void SaveCalibration(CalibrationPage& page, TCalibration& cal, const FormatSettings& fs,
                     const std::string& path = SettingsFileName);

} // namespace kivo
