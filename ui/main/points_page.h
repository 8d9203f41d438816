// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Points page: a calibration from points, taken one by one. The user picks
// the sensor's model, types the reference temperature and presses Take point;
// the page waits for a settled reading that holds still, adds the point to the
// points file beside the settings file and fits the model at once. Without
// points the two-point calibration of the Calibration page converts.
#include "measure/calibration_points.h"
#include "measure/measurement.h"
#include "measure/point_taker.h"
#include "platform/format_settings.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kivo {

class CircuitPicture;

class PointsPage : public QWidget {
    Q_OBJECT
public:
    PointsPage(const FormatSettings& fs, Measurement& measurement, QWidget* parent = nullptr);

    // The points file of this settings file, read again (at each activation,
    // after the measurement read it).
    void reload(const std::string& settingsPath);
    // Every block the capture measured; a point being taken feeds on them.
    void offer(const BlockOutcome& block);
    // Whether a capture runs: a point is taken from the running signal only.
    void setCapturing(bool on);
    // Two sensors: the page works on the one chosen, with its own points file
    // beside its settings file; a point being taken is not taken.
    void setMeasurement(Measurement& measurement, const std::string& settingsPath);
    // The choice of sensor, in a row of its own under the points.
    void addSensorChoice(QWidget* choice);

    bool taking() const { return taker_ != nullptr; }

private:
    // The constructor's parts.
    void makeControls();
    void layOut();
    void connectControls();
    void takeClicked();
    void removeClicked();
    void modelChosen();
    void finishTaking(const QString& said);
    // The points written, fitted and put in use (or the two points back).
    void store(const PointCalibration& points, const QString& said);
    void showPoints();
    // The model chosen, with ntc-b's B as typed; refused when that is no B.
    Result<ModelChoice> chosenModel() const;
    // The model's name for sentences, whatever its B.
    QString chosenName() const;

    FormatSettings fs_;
    Measurement* measurement_;
    std::string path_;
    std::optional<PointCalibration> points_; // as in the file
    std::unique_ptr<PointTaker> taker_;
    bool capturing_ = false;

    QComboBox* cbModel_ = nullptr;
    QLabel* lblBeta_ = nullptr;
    QLineEdit* edBeta_ = nullptr; // ntc-b's B constant
    CircuitPicture* picture_ = nullptr;
    QLineEdit* edRef_ = nullptr;
    QPushButton* btnTake_ = nullptr;
    QPushButton* btnRemove_ = nullptr;
    QLabel* lblProgress_ = nullptr;
    QTableWidget* tblPoints_ = nullptr;
    QLabel* lblFit_ = nullptr;
};

} // namespace kivo
