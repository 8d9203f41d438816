// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's second sensor, of two: its calibration and measurement,
// and the controls that show it.
#include "measure/calibration_page.h"
#include "measure/measurement.h"
#include "ui/main/main_window.h"

#include <QElapsedTimer>

class QComboBox;
class QLabel;
class QRadioButton;

namespace kivo {

struct MainWindow::SecondSensor {
    explicit SecondSensor(const FormatSettings& fs) : measurement(page, fs) {}
    CalibrationTexts page; // the second's texts, read from and saved to its own file
    Measurement measurement;
    CalibrationTexts kept; // the first's texts while the Calibration page shows the second's
    // Under the buttons: each sensor's reading, live or not; the one chosen is on the dial.
    QRadioButton* firstDial = nullptr;
    QRadioButton* secondDial = nullptr;
    QLabel* firstReading = nullptr;
    QLabel* secondReading = nullptr;
    QComboBox* chooser = nullptr;       // on the Calibration page: whose calibration it shows
    QComboBox* pointsChooser = nullptr; // the same on the Points page
    QString caption;                    // the second's reading, for the window's title
    QElapsedTimer captioned;            // since the second's reading last set the title
};

} // namespace kivo
