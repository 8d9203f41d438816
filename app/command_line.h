// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Kivo's command line. The window needs no option; the rest is for trying Kivo
// without the circuit and for checking a signal without the window.
#include "app/headless_analyser.h"
#include "app/headless_recorder.h"
#include "app/take_point.h"
#include "capture/input_selection.h"
#include "hub/mqtt_publisher.h"
#include "hub/web_outlets.h"

#include <QStringList>

#include <string>

namespace kivo {

// What the command line asks for: the window unless an option names another way to run.
enum class RunMode { Window, Analyse, Record, TakePoint, Spreadsheet, ListInputs, Help };

struct CommandLine {
    RunMode mode = RunMode::Window;
    bool help = false;
    bool listInputs = false;
    bool start = false;                      // press Start once the window is up
    std::string settings = SettingsFileName; // the calibration file, in every mode
    MqttOptions mqtt;                        // the window and --record
    WebOptions web;                          // --http and --influx, the same
    bool analyse = false;
    AnalyseOptions analyseOptions;
    bool record = false;
    RecordOptions recordOptions;
    TakePointOptions takePointOptions;
    std::string spreadsheetLog, spreadsheetOut; // --spreadsheet LOG OUT
    InputChoice input;                          // --input, or the --analyse or --record source
};

struct CommandLineRead {
    // Read even from a line that does not parse (Qt's own options of the
    // window still among them): which application object to make.
    RunMode mode = RunMode::Window;
    // The options, or the one sentence that refuses the line: an unknown
    // option, a value missing, an option that does not go with the mode, two modes.
    Result<CommandLine> line;
};

// `args` without the program's name.
CommandLineRead ReadCommandLine(const QStringList& args);

// "H:M:S", "M:S" or "S" with any number of hours and minutes and seconds of
// 0 to 59, in milliseconds; false for anything else.
bool ParseDuration(const std::string& text, std::int64_t& ms);

extern const char* const UsageText;

} // namespace kivo
