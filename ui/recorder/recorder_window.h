// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recorder window: takes the current temperature at a fixed interval,
// logs it as "n;temp" lines in an editable memo, plots it, and saves the log.
// It runs exactly while its timer runs; hiding the window does not stop it.
// Beside the memo it keeps each sample's time and validity, for the log with
// times, and a journal on disk that outlives a crash.
#include "measure/timed_log.h"
#include "platform/clock.h"
#include "platform/format_settings.h"
#include "record/record_sinks.h"
#include "record/recorder.h"
#include "ui/repeating_error.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;

class QHBoxLayout;
class QVBoxLayout;

namespace kivo {

class RecorderChart;
class TMemo;
class TUpDown;

class RecorderWindow : public QWidget {
    Q_OBJECT
public:
    RecorderWindow(const FormatSettings& fs, const Clock& clock, QWidget* parent = nullptr);
    ~RecorderWindow() override;
    Q_DISABLE_COPY_MOVE(RecorderWindow)

    // Handlers.
    void FormShow();
    void btnStartClick();
    void sampleTimerTick();
    void FormClose();
    void btnSvClick();
    // "Save log with times…" of the chart's menu. True when the log was saved.
    bool saveTimedLog();
    void writeTimedLog(const QString& name);

    // Before something empties the log (Start, the program's end): when it
    // holds samples not saved yet, asks whether to save them, discard them or
    // cancel. True when the caller may go on. `action` words what empties it.
    enum class Unsaved { Save, Discard, Cancel };
    // What Save's dialog answers: the file (empty when cancelled), and whether
    // the user chose the log with times (CSV) rather than the plain log.
    struct SaveChoice {
        QString name;
        bool withTimes = false;
        bool spreadsheet = false; // the log with times as .xlsx, with a chart
    };
    bool mayDiscardLog(const QString& action);
    bool hasUnsavedSamples() const { return unsaved_ > 0; }

    // The recording below the window: its numbers, CurrentTemp, the road of
    // a sample; and its log, every sample once. What the window shows is
    // found by name like its controls (findChild<QLineEdit*>("edHrs"), the
    // chart "recorderChart", the panels "startPanel" …).
    Recorder& recorder() { return recorder_; }
    const Recorder& recorder() const { return recorder_; }
    const SampleSeries& series() const { return series_.series; }

    // Each sample also goes to a journal at `path` from the next Start on;
    // empty: no journal.
    void setJournalPath(const std::string& path) { journal_.setPath(path); }
    // The program ends as it should: the journal goes.
    void endJournal() { journal_.journal.end(); }
    // Journals that a crashed run left: their lines into the log as they
    // stood, their times for the log with times, and into this run's journal
    // again. `expected` lines in all; `progress` hears how far it got. Refused,
    // with the reason, when this run's journal could not take them all: the
    // old journals must then be kept, or a second crash would lose them.
    Result<> restoreJournals(const QStringList& journals, std::size_t expected,
                             const std::function<void(std::size_t done, std::size_t all)>& progress);
    // A journal that cannot be kept (no folder for it): said at Start.
    void setJournalUnavailable(const QString& why) { journalUnavailable_ = why; }

    // The recorder's dialogs, each replaceable by whoever drives the window
    // without a person (the tests): Save's, with the file type the user
    // chose; the log with times' own; the question about unsaved samples.
    void setSaveChoice(std::function<SaveChoice()> dialog) { saveDialog_ = std::move(dialog); }
    void setTimedSaveDialog(std::function<QString()> dialog) { timedSaveDialog_ = std::move(dialog); }
    void setUnsavedQuestion(std::function<Unsaved(const QString&)> ask) { askUnsaved_ = std::move(ask); }

    // Running: its timer takes samples.
    bool recording() const;
    // An exported chart's title: how many samples, from when to when.
    QString chartTitle() const;

signals:
    // Each sample as it is taken, with its time and validity.
    void sampleTaken(const kivo::TimedSample& sample);

public slots:
    // The main window's temperature of each valid block (CurrentTemp); read at every tick.
    void setCurrentTemp(double celsius);
    // A true reading: the samples taken while it lasts are valid and hold it.
    void setReading(double celsius);
    // No true reading from now on (a block that is not valid or not settled, a
    // failing block, a lost input, the capture's end): the samples say so in
    // the log with times.
    void setSignalLost() { recorder_.notLive(); }
    // The same of the second sensor, of two.
    void setCurrentTemp2(double celsius) { recorder_.measured(celsius, 2); }
    void setReading2(double celsius) { recorder_.reading(celsius, 2); }
    void setSignalLost2() { recorder_.notLive(2); }

public:
    // Two sensors: each sample holds both, the chart draws both, and the log
    // of "n;temp" lines has a second file for the second sensor. Before the first Start.
    void setSensors(int sensors);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The constructor's parts.
    void setupLeftPanel(QHBoxLayout* row);
    void savePlainLogs(const QString& name);
    int logSensors() const;
    static TimedSample withSensors(TimedSample sample, int sensors);
    void setupStatusBar(QVBoxLayout* outer);
    void nameControls();
    void setupDialogs();
    void readYLimits();
    void slideWindow();
    void showBeyond(); // says how many samples lie beyond the chart's scale
    void fitScale();   // the scale fitted to the log's lowest and highest samples
    void drawLog();
    qint64 intervalMs() const;
    QString timeText(qint64 ms) const;
    QString fixed1(double v) const;

    void tellJournal(const Recorder::Taken& taken);
    // The temperature of a journal's line when it is the line its sample makes.
    std::optional<double> madeLineTemperature(const JournalEntry& entry) const;

    // Every sample, once: the log's lines are made from them, and the log with times.
    SeriesSink series_;
    JournalSink journal_;
    Recorder recorder_; // the grid, CurrentTemp, whether a sample is valid, the numbers, the road of a sample
    // Wall-clock times (ms since 1970 UTC), for the panels only: the samples
    // are due on the schedule's monotonic grid.
    qint64 startTime_ = 0;
    qint64 nextTime_ = 0;
    std::string recordInterval_;
    // The chart's window and limits. 32 bits wide: the window keeps following
    // a recording of any length, and a thermometer's limits can be negative.
    std::int32_t xMax_ = 0;
    std::int32_t yMax_ = 0;
    std::int32_t yMin_ = 0;

    QGroupBox* scaleBox_ = nullptr;
    QGroupBox* intervalBox_ = nullptr;
    QLineEdit *edYmax_ = nullptr, *edYmin_ = nullptr, *edHrs_ = nullptr, *edMin_ = nullptr, *edSec_ = nullptr;
    QLabel *hoursCaption_ = nullptr, *minutesCaption_ = nullptr, *secondsCaption_ = nullptr;
    TUpDown *hoursUpDown_ = nullptr, *minutesUpDown_ = nullptr, *secondsUpDown_ = nullptr;
    QPushButton* btnStart_ = nullptr;
    QLabel* lblT1_ = nullptr;
    QPushButton* btnSv_ = nullptr;
    TMemo* logMemo_ = nullptr;
    RecorderChart* chart_ = nullptr; // sp_XYPlot1 with its series
    QStatusBar* statusPanels_ = nullptr;
    std::array<QLabel*, 4> panels_{};
    QLabel* beyondPanel_ = nullptr;
    QTimer* sampleTimer_ = nullptr;
    // Save's dialog: the chosen file name, empty when cancelled, and its type.
    std::function<SaveChoice()> saveDialog_;
    // The log with times: a CSV file, and an existing one is only replaced when the user says so.
    std::function<QString()> timedSaveDialog_;

    std::function<Unsaved(const QString&)> askUnsaved_;
    QString askedAction_;        // the question's action while it is up
    QString saveFolder_;         // where the last save went, while Kivo runs (empty: the current folder)
    bool saveWithTimes_ = false; // and whether it was the log with times
    bool saveSheet_ = false;     // or the spreadsheet
    void writeSheet(const QString& name);
    QString unsavedQuestion(const QString& action) const;
    QString journalUnavailable_;
    std::size_t unsaved_ = 0; // samples taken or restored since the log was last saved

    FormatSettings fs_;
    const Clock& clock_;
    RepeatingErrorBox tickErrors_{this}; // a tick's error would otherwise come back every second
};

} // namespace kivo
