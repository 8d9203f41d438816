// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument's face: the dial, Start/Record/Stop, the calibration page and
// the status bar. It owns the capture and the measurement, and is the window
// the capture events are posted to.
#include "capture/wave_capture.h"
#include "measure/alarm_rules.h"
#include "measure/calibration_page.h"
#include "measure/measurement.h"
#include "platform/format_settings.h"
#include "ui/main/compass.h"
#include "ui/repeating_error.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;

namespace kivo {

class AlarmPage;
class PointsPage;
class RecorderWindow;
class SignalPage;
class WindowAlarms;

class MainWindow : public QMainWindow {
    Q_OBJECT
    FormatSettings fs_; // before the measurement, which keeps a reference
    // Tests and benchmarks reach the measurement and the capture through it;
    // controls they find by their design names (findChild<QPushButton*>("btnStart")).

public:
    // `source` makes the sound input at each Start.
    MainWindow(const FormatSettings& fs, SourceFactory source, QWidget* parent = nullptr);
    ~MainWindow() override;
    Q_DISABLE_COPY_MOVE(MainWindow)

    // The recorder window, created after this one: shown by Record, hidden by
    // a block that is not valid and by the capture's end, and given every
    // valid temperature.
    void setRecorder(RecorderWindow* recorder);
    // The calibration file the activation reads and OK writes (--settings).
    void setSettingsPath(std::string path) { settingsPath_ = std::move(path); }
    // Two sensors: the input's right channel is the second, calibrated by its
    // own file beside the first's (SecondSensorPath). Before the first Start.
    void setSensors(int sensors);
    int sensors() const { return second_ ? 2 : 1; }

    // Handlers.
    void FormActivate();
    void btnOKClick();
    void btnRecordClick();
    void btnStartClick();
    void btnStopClick();

    // The window paints at most this often; every block is still measured,
    // and the paint shows the latest.
    static constexpr int MinPaintIntervalMs = 100;
    const AlarmWatch& alarms() const;
    // The second sensor's, of two; nullptr with one.
    const AlarmWatch* secondAlarms() const;
    // The hub's connection in words, on the Alarm page.
    void showHubStatus(const QString& text);
    void showWebStatus(const QString& text);

signals:
    // The temperature of every valid block, unrounded: the recorder's CurrentTemp.
    void temperatureMeasured(double celsius);
    // A true reading (settled, a steady wave confirmed by the next block).
    void readingConfirmed(double celsius);
    // No true reading from now on: a block that is not valid or not settled,
    // a failing block, a lost input, the capture's end.
    void signalLost();
    // The sound input went away (signalLost follows).
    void inputLost();
    // The window has closed: the program ends.
    void closed();
    // An alarm started or ended (alarms() tells which are on).
    void alarmsChanged();
    // A valid block's figures (its frequency, its levels).
    void signalFigures(const kivo::TBlockStats& stats);
    // The same of the second sensor, of two.
    void secondMeasured(double celsius);
    void secondConfirmed(double celsius);
    void secondLost();
    void secondFigures(const kivo::TBlockStats& stats);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // The constructor's parts, page by page.
    void setupStatusBar();
    void setupTemperaturePage();
    void setupCalibrationPage();
    void nameControls();
    // The calibration's texts are the page's edits and its check box.
    class CalibrationSide : public CalibrationPage {
    public:
        explicit CalibrationSide(MainWindow& form) : form_(form) {}
        std::string text(CalField field) const override;
        void setText(CalField field, const std::string& text) override;
        bool invert() const override;
        void setInvert(bool on) override;
        void settingsFileRead(const std::string& text) override;
        void slopeChanged(const std::string& caption) override;
        // While the page shows the second sensor's calibration, the first's
        // texts are kept here, and its measurement reads them from here.
        CalibrationTexts* kept = nullptr;

    private:
        MainWindow& form_;
    };

    // The capture's view: its two calls, handed to the window's parts below.
    class CaptureSide : public CaptureView {
    public:
        explicit CaptureSide(MainWindow& form) : form_(form) {}
        void blockMeasured(const BlockOutcome& block) override;
        void secondMeasured(const BlockOutcome& block) override;
        void captureNews(const CaptureNews& news) override;

    private:
        MainWindow& form_;
    };

    // What every block shows, and the capture's news.
    void captureOpened();
    void captureClosed();
    void setHeading(std::int32_t heading, double temp);
    void showValidBlock(const BlockOutcome& block);
    void showInvalidBlock(const BlockOutcome& block);
    void showBlockFigures(const BlockOutcome& block);
    void showOpenReport(const std::string& text, const std::string& reason);
    void showCaptureFailure(const std::string& sentence);
    void showInputLost(const std::string& reason);
    void showInputRestored();
    void showBlockError(const std::string& text);
    void blockHandled();
    // The second sensor: its reading under the buttons, its calibration on
    // the Calibration page when chosen there.
    struct SecondSensor;
    void setupSecondSensor();
    void showSecondBlock(const BlockOutcome& block);
    void showCalibrationFigures(const BlockOutcome& block, const TMeasureState& state);
    void showOnDial(const BlockOutcome& block, const TMeasureState& state);
    bool dialShowsSecond() const;
    void chooseCalibrationSensor(int sensor);
    void showCalibrationTexts(const CalibrationTexts& texts);
    void takeCalibrationTexts(CalibrationTexts& texts) const;
    bool calibratingSecond() const;
    QString sensorText(const BlockOutcome& block, const TMeasureState& state) const;

    // The fifth panel: whether the reading shown is live, in a word, and why in its tip.
    void showReadingState(const QString& word, const QString& why);
    // An alarm started or ended: the dial, the reading and the caption say so.
    void showAlarms();
    void setCaption(const QString& reading);
    QLineEdit* edit(CalField field) const;
    QString fixed(Extended v, int digits) const;
    void setLabel(QLabel* label, const QString& text);
    void fitReading();

    // The controls, named after what they hold.
    QTabWidget* pages_ = nullptr;
    QWidget* temperaturePage_ = nullptr;
    QWidget* calibrationPage_ = nullptr;
    SignalPage* signalPage_ = nullptr; // the Signal page
    AlarmPage* alarmPage_ = nullptr;   // the Alarm page
    PointsPage* pointsPage_ = nullptr; // the Points page
    QLabel* lblAlarm_ = nullptr;       // the alarm in words, on the dial
    std::unique_ptr<SecondSensor> second_;
    QStatusBar* statusPanels_ = nullptr;
    std::array<QLabel*, 5> panels_{};
    QLabel* dialImage_ = nullptr;
    TCompass* compass_ = nullptr;
    QLabel* lblT_ = nullptr;
    QPushButton* btnStart_ = nullptr;
    QPushButton* btnRecord_ = nullptr;
    QPushButton* btnStop_ = nullptr;
    QLabel *tempLabel_ = nullptr, *avgLabel_ = nullptr, *meanLabel_ = nullptr, *tlowLabel_ = nullptr,
           *calibrateCaption_ = nullptr, *temperatureCaption_ = nullptr, *lowCycleCaption_ = nullptr,
           *averageCaption_ = nullptr;
    QLabel* lblMul_ = nullptr;
    QLineEdit *edT1_ = nullptr, *edPW1_ = nullptr, *edT0_ = nullptr, *edPW0_ = nullptr, *edAvg_ = nullptr;
    QCheckBox* ckInv_ = nullptr;
    QPushButton* btnOK_ = nullptr;

    CalibrationSide calibrationSide_{*this};
    Measurement measure_;
    CaptureSide captureSide_{*this};
    WaveCapture capture_;
    QPointer<RecorderWindow> recorder_;
    QPointer<QObject> recorderObject_; // the same window, for its events

    QObject* lastActiveForm_ = nullptr;
    std::string settingsPath_ = SettingsFileName;
    WindowAlarms* alarms_ = nullptr;
    QString readingCaption_; // the caption without the alarm
    // Errors of the per-block road and of a broken input: never a modal box.
    RepeatingErrorBox blockErrors_{this};
};

} // namespace kivo
