// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/recorder/recorder_window.h"

#include "measure/settings_file.h"

#include "platform/number_text.h"
#include "ui/error_display.h"
#include "ui/fonts.h"
#include "ui/keyboard.h"
#include "ui/recorder/memo.h"
#include "ui/recorder/recorder_chart.h"
#include "ui/screen_fit.h"

#include "measure/timed_log_sheet.h"
#include "platform/date_time_text.h"
#include "platform/exceptions.h"
#include "platform/text_file.h"
#include "platform/time_text.h"
#include "ui/recorder/up_down.h"
#include "ui/status_panels.h"
#include "ui/widget_kit.h"
#include <qcustomplot.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kivo {

namespace {
// The interval's three fields are joined with a colon, so it is read with one,
// whatever the locale's time separator is.
const std::string IntervalSeparator = ":";
} // namespace

RecorderWindow::RecorderWindow(const FormatSettings& fs, const Clock& clock, QWidget* parent)
    : QWidget(parent), recorder_(clock, fs), fs_(fs), clock_(clock)
{
    recorder_.addSink(series_);
    recorder_.addSink(journal_);
    setWindowTitle(QStringLiteral("Recorder"));
    setFont(WindowFont());
    move(524, 114);
    resize(605, 366); // the client area of the 613 x 400 design window

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    outer->addLayout(row, 1);

    setupLeftPanel(row);

    chart_ = new RecorderChart(this, QString::fromLocal8Bit(fs_.DecimalSeparator.c_str()));
    chart_->setObjectName(QStringLiteral("recorderChart"));
    row->addWidget(chart_->widget(), 1);

    setupStatusBar(outer);

    sampleTimer_ = new QTimer(this);
    sampleTimer_->setInterval(1000);
    sampleTimer_->setTimerType(Qt::PreciseTimer); // a tick never comes early, or samples would be skipped
    connect(sampleTimer_, &QTimer::timeout, this, [this] { tickErrors_.run([this] { sampleTimerTick(); }); });
    connect(btnStart_, &QPushButton::clicked, this, [this] { guarded([this] { btnStartClick(); }); });
    connect(btnSv_, &QPushButton::clicked, this, [this] { guarded([this] { btnSvClick(); }); });
    // Ctrl+S saves, F5 starts and stops, Ctrl+E saves the chart as a picture;
    // the chart takes the focus, and its menu opens with the menu key too.
    for (const auto& binding :
         {std::pair{QKeySequence(QKeySequence::Save), btnSv_}, std::pair{QKeySequence(Qt::Key_F5), btnStart_}}) {
        QPushButton* target = binding.second; // a plain name: a lambda may capture it
        auto* shortcut = new QShortcut(binding.first, this);
        connect(shortcut, &QShortcut::activated, target, [target] { target->animateClick(); });
    }
    auto* exportKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    connect(exportKeys, &QShortcut::activated, this, [this] { chart_->askExport(); });
    auto* fitKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(fitKeys, &QShortcut::activated, this, [this] { guarded([this] { fitScale(); }); });
    chart_->widget()->setFocusPolicy(Qt::StrongFocus);

    nameControls();

    chart_->addMenuAction(QStringLiteral("Save log with times…"), [this] { guarded([this] { saveTimedLog(); }); });
    chart_->addMenuAction(QStringLiteral("Fit the scale to the log"), [this] { guarded([this] { fitScale(); }); });
    chart_->setExportTitle([this] { return chartTitle(); });

    setupDialogs();
    PressButtonsWithEnter(this);
    // Every control shows at the smallest size; a larger window gives the
    // chart the room, and the lower scale field stays at the chart's foot.
    setMinimumSize(scaleBox_->width() + 250, 366);
    scaleBox_->installEventFilter(this);
    FitIntoScreen(this);
}

RecorderWindow::~RecorderWindow() = default;

bool RecorderWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == scaleBox_ && e->type() == QEvent::Resize)
        edYmin_->move(edYmin_->x(), std::max(320, scaleBox_->height() - 24));
    return QWidget::eventFilter(watched, e);
}

QString RecorderWindow::chartTitle() const
{
    if (series_.series.empty())
        return QStringLiteral("Kivo recorder: no samples");
    auto when = [this](const TimedSample& t, const char* pattern) {
        const CivilTime c = UtcMsToCivil(t.utcMs, t.utcOffsetMinutes);
        return QString::fromLocal8Bit(FormatDateTime(pattern, c, fs_).c_str());
    };
    const QString from = when(series_.series.front(), "yyyy-mm-dd hh:nn:ss");
    QString to = when(series_.series.back(), "yyyy-mm-dd hh:nn:ss");
    if (to.left(10) == from.left(10))
        to = to.mid(11); // the same day: its time only
    return QStringLiteral("Kivo recorder: %1 samples, %2 to %3").arg(series_.series.size()).arg(from, to);
}

bool RecorderWindow::recording() const
{
    return sampleTimer_->isActive();
}

void RecorderWindow::setCurrentTemp(double celsius)
{
    recorder_.measured(celsius);
}

void RecorderWindow::setReading(double celsius)
{
    recorder_.reading(celsius);
}

QString RecorderWindow::timeText(qint64 ms) const
{
    return QString::fromLocal8Bit(TimeToStr(clock_.local(ms), fs_).c_str());
}

QString RecorderWindow::fixed1(double v) const
{
    return QString::fromLocal8Bit(FormatFixed(v, 1, fs_).c_str());
}

qint64 RecorderWindow::intervalMs() const
{
    return std::llround(StrToTime(recordInterval_, IntervalSeparator) * 86400000.0);
}

void RecorderWindow::readYLimits()
{
    yMax_ = StrToInt(Trim(toText(edYmax_->text())));
    yMin_ = StrToInt(Trim(toText(edYmin_->text())));
}

void RecorderWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // From hidden to shown; a window restored from the task bar is no new show.
    if (!e->spontaneous())
        guarded([this] { FormShow(); });
}

void RecorderWindow::closeEvent(QCloseEvent* e)
{
    guarded([this] { FormClose(); });
    tickErrors_.close();
    e->accept(); // hidden, not destroyed: the log and the chart stay
}

void RecorderWindow::FormShow()
{
    startTime_ = clock_.nowMs();
    nextTime_ = startTime_;
    // A running recorder takes a sample at the next tick, on a new grid.
    recorder_.regrid(recorder_.intervalMs(), true, 0); // the numbers from 0 again
    panels_[0]->setText(QStringLiteral("Start ") + timeText(startTime_));
    panels_[1]->setText(timeText(nextTime_));
    panels_[2]->setText(QStringLiteral("QM V 0.96"));
    // Chart reset on show.
    xMax_ = 100;
    readYLimits();
    chart_->SetAxisRange(ChartAxis::Bottom, 0, xMax_);
    chart_->SetAxisRange(ChartAxis::Left, yMin_, yMax_);
    // A log that was kept while the window was closed is still on the chart:
    // an empty chart beside a full log, and a question about its samples,
    // looked as if the samples were gone. A running recorder starts anew.
    if (sampleTimer_->isActive())
        chart_->ClearSeries();
    else
        drawLog();
    showBeyond();
}

void RecorderWindow::showBeyond()
{
    const int above = chart_->pointsAbove(), below = chart_->pointsBelow();
    QStringList said;
    if (above > 0)
        said << QStringLiteral("%1 above the scale").arg(above);
    if (below > 0)
        said << QStringLiteral("%1 below it").arg(below);
    beyondPanel_->setText(said.join(QStringLiteral(", ")));
}

void RecorderWindow::fitScale()
{
    double low = 0, high = 0;
    if (!chart_->dataRange(low, high))
        return;
    // Whole degrees, as the fields take them, a degree beyond the log's extremes.
    yMin_ = static_cast<std::int32_t>(std::floor(low)) - 1;
    yMax_ = static_cast<std::int32_t>(std::ceil(high)) + 1;
    edYmin_->setText(QString::number(yMin_));
    edYmax_->setText(QString::number(yMax_));
    chart_->SetAxisRange(ChartAxis::Left, yMin_, yMax_);
    showBeyond();
}

// The log's samples on the chart, its window where the recording had slid it.
void RecorderWindow::drawLog()
{
    chart_->SetPoints(series_.series.size(), [this](std::size_t i) {
        return std::pair{static_cast<double>(series_.series[i].number), series_.series.logCelsius(i)};
    });
    if (series_.series.twoSensors())
        chart_->SetSecondPoints(series_.series.size(), [this](std::size_t i) {
            return std::pair{static_cast<double>(series_.series[i].number), series_.series.logCelsius2(i)};
        });
    showBeyond();
    if (series_.series.empty())
        return;
    xMax_ = 100;
    while (xMax_ < series_.series.back().number + 1)
        xMax_ += 25;
    chart_->SetAxisRange(ChartAxis::Bottom, xMax_ - 100.0, xMax_);
}

QString RecorderWindow::unsavedQuestion(const QString& action) const
{
    return action +
           QStringLiteral(" the recorder's log, which holds %1 not saved yet. Save %2 first, as the log with times?")
               .arg(unsaved_ == 1 ? QStringLiteral("1 sample") : QStringLiteral("%1 samples").arg(unsaved_),
                    unsaved_ == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

bool RecorderWindow::mayDiscardLog(const QString& action)
{
    if (unsaved_ == 0)
        return true;
    askedAction_ = action;
    switch (askUnsaved_ ? askUnsaved_(unsavedQuestion(action)) : Unsaved::Cancel) {
    case Unsaved::Discard: return true;
    case Unsaved::Cancel: return false;
    case Unsaved::Save: break;
    }
    try {
        return saveTimedLog();
    } catch (...) {
        showCurrentException();
        return false;
    }
}

void RecorderWindow::btnStartClick()
{
    if (!sampleTimer_->isActive() && !mayDiscardLog(QStringLiteral("Start empties")))
        return;
    if (sampleTimer_->isActive()) {
        sampleTimer_->stop();
        btnStart_->setText(QStringLiteral("&Start"));
        setWindowTitle(QStringLiteral("Stop ") + timeText(clock_.nowMs()));
        return;
    }
    // The fields Start reads come first: one that does not read ("24" hours,
    // "60" minutes, nothing) is said, and the recorder stays as it was, its
    // log kept and its button at Start; a Stop over a recorder that never
    // records would say it records.
    const std::string interval = Trim(toText(edHrs_->text())) + IntervalSeparator + Trim(toText(edMin_->text())) +
                                 IntervalSeparator + Trim(toText(edSec_->text()));
    try {
        StrToTime(interval, IntervalSeparator);
        readYLimits();
    } catch (const std::exception&) {
        showCurrentException();
        return;
    }
    // A later step that fails ends Start; the timer then stays off and the
    // next press tries again.
    try {
        btnStart_->setText(QStringLiteral("St&op"));
        setWindowTitle(QStringLiteral("Start ") +
                       QString::fromLocal8Bit(
                           FormatDateTime("dd. mmmm yyyy hh:nn:ss", clock_.local(clock_.nowMs()), fs_).c_str()));
        readYLimits();
        chart_->SetAxisRange(ChartAxis::Left, yMin_, yMax_);
        logMemo_->Clear();
        series_.series.clear();
        unsaved_ = 0;
        if (!journalUnavailable_.isEmpty())
            tickErrors_.report(QStringLiteral("The recorder cannot keep a journal (") + journalUnavailable_ +
                               QStringLiteral("); the log is kept in this window only until it is saved"));
        if (!journal_.path().empty()) {
            if (auto begun = journal_.begin(); !begun)
                tickErrors_.report(QStringLiteral("The recorder's journal cannot be written (") +
                                   fromText(begun.why()) +
                                   QStringLiteral("); the log is kept in this window only until it is saved"));
        }
        chart_->ClearSeries();
        xMax_ = 100;
        chart_->SetAxisRange(ChartAxis::Bottom, 0, 100);
        startTime_ = clock_.nowMs();
        recordInterval_ = interval;
        recorder_.start(intervalMs(), 0);
        nextTime_ = startTime_ + recorder_.msUntilDue();
        panels_[0]->setText(QStringLiteral("Start ") + timeText(startTime_));
        panels_[1]->setText(QStringLiteral("Next ") + timeText(nextTime_));
        showBeyond();
        sampleTimer_->start();
    } catch (const std::exception&) {
        btnStart_->setText(QStringLiteral("&Start"));
    }
}

void RecorderWindow::sampleTimerTick()
{
    panels_[2]->setText(QStringLiteral("Time ") + timeText(clock_.nowMs()));
    lblT1_->setText(fixed1(recorder_.currentTemp()) + QStringLiteral(" C"));
    // The sample goes to the series and the journal, and to the hub; the window shows it.
    const std::optional<Recorder::Taken> taken = recorder_.tick();
    if (taken) {
        nextTime_ = clock_.nowMs() + recorder_.msUntilDue();
        panels_[1]->setText(QStringLiteral("Next ") + timeText(nextTime_));
        chart_->AddPoint(static_cast<double>(taken->recorded.sample.number), taken->recorded.currentTemp);
        if (taken->recorded.sample.second)
            chart_->AddSecondPoint(static_cast<double>(taken->recorded.sample.number), taken->recorded.currentTemp2);
        ++unsaved_;
        logMemo_->AddMade(series_.series.size() - 1); // the line is made from the sample when it is shown or saved
    }
    panels_[3]->setText(QStringLiteral("Count ") + QString::number(recorder_.nextNumber()));
    slideWindow();
    showBeyond();
    // Last: a journal that cannot be written is reported, the tick's work is done.
    if (taken) {
        emit sampleTaken(taken->recorded.sample);
        tellJournal(*taken);
    }
}

void RecorderWindow::tellJournal(const Recorder::Taken& taken)
{
    if (!taken.refused)
        throw Exception(taken.refused.why());
    // A full disk: said when the journal starts holding its lines, and when it takes them again.
    for (const std::string& news : taken.news) {
        if (journal_.holding())
            tickErrors_.report(fromText(news), QStringLiteral("journal"));
        else
            tickErrors_.resolve(QStringLiteral("journal"), fromText(news));
    }
}

std::optional<double> RecorderWindow::madeLineTemperature(const JournalEntry& e) const
{
    // The log's temperature as its line shows it; a line that is not what
    // the sample makes (edited, another locale's) stays as it stood.
    const std::size_t semicolon = e.logLine.find(';');
    if (semicolon == std::string::npos || e.logLine.compare(0, semicolon, std::to_string(e.sample.number)) != 0)
        return std::nullopt;
    try {
        const auto shown = static_cast<double>(StrToFloat(e.logLine.substr(semicolon + 1), fs_));
        if (recorder_.logLine(e.sample.number, shown) == e.logLine)
            return shown;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

Result<> RecorderWindow::restoreJournals(const QStringList& journals, std::size_t expected,
                                         const std::function<void(std::size_t, std::size_t)>& progress)
{
    logMemo_->Clear();
    series_.series.clear();
    series_.series.reserve(expected);
    Result<> written = journal_.begin();
    bool journaled = !journal_.path().empty() && written;
    // In batches: a million lines go into the log and the journal in seconds.
    std::vector<std::string> lines;
    std::string journalText;
    std::size_t done = 0;
    // Lines made from the samples, as one run: the log scrolls once for them.
    std::size_t madeFrom = 0, madeCount = 0;
    auto flushMade = [&] {
        logMemo_->AddMade(madeFrom, madeCount);
        madeCount = 0;
    };
    auto flushTyped = [&] {
        flushMade();
        logMemo_->AddLines(lines);
    };
    auto flush = [&] {
        flushTyped();
        if (journaled && !journalText.empty()) {
            written = journal_.journal.addLines(journalText);
            journaled = bool(written); // if not, the rest in the window only; the old journals stay
        }
        journalText.clear();
        if (progress)
            progress(done, expected);
    };
    for (const QString& journal : journals) {
        // Each was read moments ago, when they were counted; one that cannot
        // be read now adds nothing.
        static_cast<void>(RecorderJournal::Read(toText(journal), [&](const JournalEntry& e) {
            const std::optional<double> shown = madeLineTemperature(e);
            const bool made = shown.has_value();
            series_.series.push_back(e.sample, shown.value_or(e.sample.temperature.value_or(0)),
                                     e.sample.second ? e.sample.second->temperature.value_or(0) : 0);
            if (made) {
                logMemo_->AddLines(lines); // what was typed before it, first
                if (madeCount == 0)
                    madeFrom = series_.series.size() - 1;
                ++madeCount;
            } else {
                flushMade();
                lines.push_back(e.logLine);
            }
            if (journaled)
                journalText += TimedLogLine(e.sample) + '\t' + e.logLine + '\n';
            if (++done % 20000 == 0)
                flush();
        }));
    }
    flush();
    unsaved_ = series_.series.size();
    if (!sampleTimer_->isActive())
        drawLog();
    return written;
}

void RecorderWindow::slideWindow()
{
    if (xMax_ < recorder_.nextNumber()) {
        xMax_ += 25;
        chart_->SetAxisRange(ChartAxis::Bottom, xMax_ - 100.0, xMax_);
    }
}

void RecorderWindow::FormClose()
{
    sampleTimer_->stop();
    btnStart_->setText(QStringLiteral("&Start"));
}

void RecorderWindow::btnSvClick()
{
    const SaveChoice choice = saveDialog_ ? saveDialog_() : SaveChoice{};
    if (choice.name.isEmpty())
        return;
    saveFolder_ = QFileInfo(choice.name).absolutePath();
    saveWithTimes_ = choice.withTimes;
    saveSheet_ = choice.spreadsheet;
    if (choice.spreadsheet)
        writeSheet(choice.name);
    else if (choice.withTimes)
        writeTimedLog(choice.name);
    else
        savePlainLogs(choice.name);
    unsaved_ = 0;
}

// The log's sensors: the recorder's, or two where a journal of two was put back.
int RecorderWindow::logSensors() const
{
    return recorder_.sensors() == 2 || series_.series.twoSensors() ? 2 : 1;
}

// Every line of a log of two sensors has the second's fields, empty where a sample has none.
TimedSample RecorderWindow::withSensors(TimedSample sample, int sensors)
{
    if (sensors == 2 && !sample.second)
        sample.second = SensorSample{};
    return sample;
}

void RecorderWindow::setSensors(int sensors)
{
    if (sensors != 2)
        return;
    recorder_.setSensors(2);
    chart_->showSecondSeries();
}

// The "n;temp" lines as the memo shows them; of two sensors, the second's
// lines beside them in a file of their own ("log.sensor2.txt"), the same form.
void RecorderWindow::savePlainLogs(const QString& name)
{
    SaveLinesFrom(toText(name),
                  [this](const std::function<void(const std::string&)>& put) { logMemo_->forEachLine(put); });
    if (!series_.series.twoSensors())
        return;
    SaveLinesFrom(SecondSensorPath(toText(name)), [this](const std::function<void(const std::string&)>& put) {
        for (std::size_t i = 0; i < series_.series.size(); ++i)
            put(recorder_.logLine(series_.series[i].number, series_.series.logCelsius2(i)));
    });
}

bool RecorderWindow::saveTimedLog()
{
    const QString name = timedSaveDialog_ ? timedSaveDialog_() : QString();
    if (name.isEmpty())
        return false;
    saveFolder_ = QFileInfo(name).absolutePath();
    writeTimedLog(name);
    return true;
}

void RecorderWindow::writeSheet(const QString& name)
{
    std::size_t i = 0;
    const auto written = WriteTimedLogSheet(
        toText(name), series_.series.size(),
        [&](TimedSample& s) {
            if (i == series_.series.size())
                return false;
            s = withSensors(series_.series[i++], logSensors());
            return true;
        },
        logSensors());
    if (!written)
        throw EFCreateError(toText(name));
    unsaved_ = 0;
}

void RecorderWindow::writeTimedLog(const QString& name)
{
    const int sensors = logSensors();
    std::string text(TimedLogHeaderFor(sensors));
    text += '\n';
    for (std::size_t i = 0; i < series_.series.size(); ++i)
        text += TimedLogLine(withSensors(series_.series[i], sensors)) + '\n';
    // Written whole or not at all, like the plain log.
    QSaveFile file(name);
    file.setDirectWriteFallback(true); // a folder that refuses new files: the file itself, in place
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !file.commit())
        throw EFCreateError(toText(name));
    unsaved_ = 0;
}

} // namespace kivo
