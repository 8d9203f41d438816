// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Kivo with its windows: the main window, the recorder and its journal, until
// the main window closes.
#include "capture/input_source.h"
#include "hub/mqtt_publisher.h"
#include "hub/web_outlets.h"

#include <functional>
#include <string>

class QApplication;

namespace kivo {

class MainWindow;
class RecorderWindow;

struct WindowOptions {
    SourceFactory source; // what Start records from
    bool start = false;   // press Start once the window is up
    std::string settings; // the calibration file; empty: Kivo.txt here
    MqttOptions mqtt;     // no url: no publishing
    WebOptions web;       // --http, --influx
    int sensors = 1;      // two: a sensor on each channel of a stereo input
    // Runs once both windows exist and the event loop is about to run (tests).
    std::function<void(MainWindow&, RecorderWindow&)> ready;
};

// Returns the program's exit code. Closing the main window ends the program,
// whatever other window or box is still up.
int RunWindows(QApplication& app, const WindowOptions& options);

} // namespace kivo
