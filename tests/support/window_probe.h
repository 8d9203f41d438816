// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's parts, for the tests and benchmarks that hand it blocks
// and states of their own; the product reaches them only from inside.
#include "ui/main/main_window.h"

namespace kivo {

struct WindowProbe {
    static Measurement& measurement(MainWindow& form) { return form.measure_; }
    static WaveCapture& capture(MainWindow& form) { return form.capture_; }
    // What the capture reports to.
    static CaptureView& captureView(MainWindow& form) { return form.captureSide_; }
};

} // namespace kivo
