// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with two sensors, one on each channel of a stereo input:
// the second's reading beside the first's, its own calibration on the
// Calibration page, its blocks handed on to the recorder and the hub.
#include "ui/main/second_sensor.h"

#include "measure/settings_file.h"
#include "ui/error_display.h"
#include "ui/main/points_page.h"
#include "ui/main/window_alarms.h"
#include "ui/widget_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

namespace kivo {

namespace {
// The page's texts and Invert box, all of them.
constexpr CalField Fields[] = {CalField::T1, CalField::PW1, CalField::T0, CalField::PW0, CalField::Avg};
} // namespace

void MainWindow::setSensors(int sensors)
{
    if (sensors != 2 || second_)
        return;
    second_ = std::make_unique<SecondSensor>(fs_);
    capture_.setSecond(&second_->measurement);
    setupSecondSensor();
}

void MainWindow::setupSecondSensor()
{
    // A line under the buttons: the dial is the first sensor's.
    constexpr int Strip = 26;
    // Each sensor's reading, and which of them the dial, the status bar and the Signal page show.
    // The choice's captions stay as they are and the readings beside them
    // change: a button repainted at each new reading cost more than the dial.
    second_->firstDial = new QRadioButton(QStringLiteral("1:"), temperaturePage_);
    second_->secondDial = new QRadioButton(QStringLiteral("2:"), temperaturePage_);
    second_->firstDial->setGeometry(20, 316, 36, 22);
    second_->secondDial->setGeometry(168, 316, 36, 22);
    second_->firstDial->setChecked(true);
    second_->firstReading = label(temperaturePage_, 56, 319, QStringLiteral("no reading"));
    second_->secondReading = label(temperaturePage_, 204, 319, QStringLiteral("no reading"));
    for (QLabel* l : {second_->firstReading, second_->secondReading})
        l->setFixedWidth(108);
    for (QRadioButton* b : {second_->firstDial, second_->secondDial})
        b->setToolTip(QStringLiteral("The dial, the status bar and the Signal page show the sensor chosen here."));
    second_->firstDial->setObjectName(QStringLiteral("sensor1Dial"));
    second_->secondDial->setObjectName(QStringLiteral("sensor2Dial"));
    second_->firstReading->setObjectName(QStringLiteral("sensor1Reading"));
    second_->secondReading->setObjectName(QStringLiteral("sensor2Reading"));
    second_->chooser = new QComboBox(calibrationPage_);
    second_->chooser->setObjectName(QStringLiteral("calibrationSensor"));
    second_->chooser->addItems({QStringLiteral("Sensor 1 (left)"), QStringLiteral("Sensor 2 (right)")});
    second_->chooser->setGeometry(104, 16, 150, 24);
    second_->chooser->setToolTip(QStringLiteral("Whose calibration this page shows; OK saves it to %1.")
                                     .arg(fromText(SecondSensorPath(settingsPath_))));
    // The same choice on the Points page, whose points are the chosen sensor's.
    second_->pointsChooser = new QComboBox;
    second_->pointsChooser->setObjectName(QStringLiteral("pointsSensor"));
    second_->pointsChooser->addItems(
        {QStringLiteral("Points of sensor 1 (left)"), QStringLiteral("Points of sensor 2 (right)")});
    pointsPage_->addSensorChoice(second_->pointsChooser);
    for (QComboBox* box : {second_->chooser, second_->pointsChooser})
        connect(box, &QComboBox::currentIndexChanged, this,
                [this](int index) { guarded([this, index] { chooseCalibrationSensor(index + 1); }); });
    alarms_->setTwoSensors();
    setWindowTitle(QStringLiteral("Kivo / 44100 Hz 8bit stereo, two sensors"));
    readingCaption_ = windowTitle();
    setFixedSize(width(), height() + Strip);
}

bool MainWindow::dialShowsSecond() const
{
    return second_ && second_->secondDial->isChecked();
}

bool MainWindow::calibratingSecond() const
{
    return calibrationSide_.kept != nullptr;
}

// The Calibration page's fields, box and slope from `texts`.
void MainWindow::showCalibrationTexts(const CalibrationTexts& texts)
{
    for (const CalField f : Fields)
        edit(f)->setText(fromText(texts.text(f)));
    ckInv_->setChecked(texts.Invert);
    setLabel(lblMul_, fromText(texts.SlopeCaption));
}

// The page's fields and box as they stand, into `texts`.
void MainWindow::takeCalibrationTexts(CalibrationTexts& texts) const
{
    for (const CalField f : Fields)
        texts.setText(f, toText(edit(f)->text()));
    texts.Invert = ckInv_->isChecked();
}

void MainWindow::chooseCalibrationSensor(int sensor)
{
    for (QComboBox* box : {second_->chooser, second_->pointsChooser}) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(sensor - 1);
    }
    if (sensor == 2)
        pointsPage_->setMeasurement(second_->measurement, SecondSensorPath(settingsPath_));
    else
        pointsPage_->setMeasurement(measure_, settingsPath_);
    CalibrationTexts& kept = second_->kept;
    if (sensor == 2 && !calibratingSecond()) {
        // The first's texts stay in force for its measurement while the page shows the second's.
        takeCalibrationTexts(kept);
        kept.SlopeCaption = toText(lblMul_->text());
        calibrationSide_.kept = &kept;
        showCalibrationTexts(second_->page);
    } else if (sensor == 1 && calibratingSecond()) {
        calibrationSide_.kept = nullptr;
        showCalibrationTexts(kept);
    }
}

void MainWindow::showSecondBlock(const BlockOutcome& block)
{
    const Measurement& m = second_->measurement;
    const TMeasureState& st = m.state();
    second_->secondReading->setText(sensorText(block, st));
    if (calibratingSecond()) {
        showCalibrationFigures(block, st);
        pointsPage_->offer(block);
    }
    if (dialShowsSecond()) {
        if (block.Valid)
            setHeading(block.Heading, st.Temp);
        showOnDial(block, st);
    }
    if (block.Valid) {
        second_->caption = fixed(st.Temp, 1) + QStringLiteral(" C");
        // The title's second reading at most once a second: a new title is a
        // trip to the window system, and the first's reading sets it too.
        if (!second_->captioned.isValid() || second_->captioned.elapsed() >= 1000) {
            second_->captioned.start();
            setCaption(readingCaption_);
        }
        emit secondMeasured(st.Temp);
        emit secondFigures(block.Stats);
    }
    if (block.Live) {
        emit secondConfirmed(block.Reading);
        alarms_->reading2(block.Reading);
    } else {
        emit secondLost();
    }
}

QString MainWindow::sensorText(const BlockOutcome& block, const TMeasureState& state) const
{
    const QString reading = fixed(state.Temp, 1) + QStringLiteral(" C");
    if (block.Live)
        return reading + QStringLiteral(", live");
    if (block.Valid && block.Fault == BlockFault::None)
        return reading + QStringLiteral(", settling");
    return reading + QStringLiteral(", not live");
}

} // namespace kivo
