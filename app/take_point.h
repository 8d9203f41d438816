// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kivo --take-point: one calibration point from the command line, for a box
// without a screen. It waits for a settled reading that holds still, prints
// the point and adds it to the points file beside the settings file.
#include "capture/input_selection.h"
#include "measure/calibration_points.h"
#include "measure/settings_file.h"
#include "platform/format_settings.h"

#include <cstdio>
#include <optional>
#include <string>

namespace kivo {

struct TakePointOptions {
    double celsius = 0;                      // the reference temperature
    std::optional<ModelChoice> model;        // --model: needed for a new file, else it changes the file's
    std::string settings = SettingsFileName; // --settings: the points go beside it
    FormatSettings format;
};

// The points and what the model makes of them, a line each, for a terminal.
std::string PointsTable(const PointCalibration& points);

// Returns the exit code: 0 with the point written, 1 when the reading never
// held still, 2 for an error said on `err`.
int RunTakePoint(const TakePointOptions& options, const InputChoice& input, std::FILE* out, std::FILE* err);

} // namespace kivo
