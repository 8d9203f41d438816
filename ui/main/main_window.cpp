// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/main_window.h"

#include "measure/settings_file.h"
#include "platform/number_text.h"
#include "ui/error_display.h"
#include "ui/figure_label.h"
#include "ui/fonts.h"
#include "ui/keyboard.h"
#include "ui/main/alarm_page.h"
#include "ui/main/dial_picture.h"
#include "ui/main/points_page.h"
#include "ui/main/second_sensor.h"
#include "ui/main/signal_page.h"
#include "ui/main/window_alarms.h"
#include "ui/paint_pacer.h"
#include "ui/recorder/recorder_window.h"
#include "ui/screen_fit.h"
#include "ui/status_panels.h"
#include "ui/widget_kit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTime>

namespace kivo {

namespace {

// The error box's topic for a lost input, which the input's return resolves.
const QString InputLostTopic = QStringLiteral("input lost");

} // namespace

MainWindow::MainWindow(const FormatSettings& fs, SourceFactory source, QWidget* parent)
    : QMainWindow(parent), fs_(fs), measure_(calibrationSide_, fs_), capture_(std::move(source), measure_, captureSide_)
{
    setWindowTitle(QStringLiteral("Kivo / 44100 Hz 8bit mono"));
    setFont(WindowFont());
    move(192, 114);
    resize(325, 366); // the client area of the 333 x 400 design window
    new PaintPacer(this, MinPaintIntervalMs);

    pages_ = new QTabWidget(this);
    setCentralWidget(pages_);
    temperaturePage_ = new QWidget;
    calibrationPage_ = new QWidget;
    // The tabs' captions, each with a letter of its own for
    // Alt (shown underlined); the Points page has M, R, T, P and V.
    pages_->addTab(temperaturePage_, QStringLiteral("Temperat&ure"));
    pages_->addTab(calibrationPage_, QStringLiteral("&Calibration"));
    pointsPage_ = new PointsPage(fs_, measure_);
    pages_->addTab(pointsPage_, QStringLiteral("Poi&nts"));
    signalPage_ = new SignalPage(fs_);
    pages_->addTab(signalPage_, QStringLiteral("Si&gnal"));
    alarmPage_ = new AlarmPage(fs_);
    pages_->addTab(alarmPage_, QStringLiteral("A&larm"));
    // The pages in the form's own colour, as the status bar beneath them.
    for (QWidget* page : {temperaturePage_, calibrationPage_, static_cast<QWidget*>(pointsPage_),
                          static_cast<QWidget*>(signalPage_), static_cast<QWidget*>(alarmPage_)}) {
        page->setAutoFillBackground(true);
        QPalette p = page->palette();
        p.setColor(QPalette::Window, palette().color(QPalette::Window));
        page->setPalette(p);
    }

    // Where the system's font makes the five tabs wider than the window's
    // standard width, the window widens rather than hide a tab behind arrows.
    if (const int tabs = pages_->tabBar()->sizeHint().width() + 8; tabs > width())
        resize(tabs, height());

    setupStatusBar();
    setupTemperaturePage();
    setupCalibrationPage();
    nameControls();

    alarms_ = new WindowAlarms(*alarmPage_, fs_, this);
    connect(alarms_, &WindowAlarms::changed, this, &MainWindow::showAlarms);
    readingCaption_ = windowTitle();

    connect(btnStart_, &QPushButton::clicked, this, [this] { guarded([this] { btnStartClick(); }); });
    connect(btnStop_, &QPushButton::clicked, this, [this] { guarded([this] { btnStopClick(); }); });
    connect(btnRecord_, &QPushButton::clicked, this, [this] { guarded([this] { btnRecordClick(); }); });
    connect(btnOK_, &QPushButton::clicked, this, [this] { guarded([this] { btnOKClick(); }); });

    PressButtonsWithEnter(this);
    // The controls have fixed places: a larger window would
    // only add empty space around the dial.
    setFixedSize(size());
    FitIntoScreen(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::setRecorder(RecorderWindow* recorder)
{
    recorder_ = recorder;
    recorderObject_ = recorder;
    if (!recorder_)
        return;
    recorder_->installEventFilter(this);
    connect(this, &MainWindow::temperatureMeasured, recorder_, &RecorderWindow::setCurrentTemp);
    connect(this, &MainWindow::readingConfirmed, recorder_, &RecorderWindow::setReading);
    connect(this, &MainWindow::signalLost, recorder_, &RecorderWindow::setSignalLost);
    connect(this, &MainWindow::secondMeasured, recorder_, &RecorderWindow::setCurrentTemp2);
    connect(this, &MainWindow::secondConfirmed, recorder_, &RecorderWindow::setReading2);
    connect(this, &MainWindow::secondLost, recorder_, &RecorderWindow::setSignalLost2);
}

// --- handlers ---------------------------------------------------------------

void MainWindow::FormActivate()
{
    // During a capture the running average goes on: restarting it at 0.3 would
    // make the reading jump for seconds each time the user comes back here.
    // The Points page shows the points file as the measurement read it, also
    // when Kivo.txt then raised.
    const std::string pointsFor = calibratingSecond() ? SecondSensorPath(settingsPath_) : settingsPath_;
    try {
        measure_.activate(capture_.running(), settingsPath_);
    } catch (...) {
        pointsPage_->reload(pointsFor);
        throw;
    }
    if (!calibratingSecond())
        pointsPage_->reload(pointsFor);
    if (second_) {
        second_->measurement.activate(capture_.running(), SecondSensorPath(settingsPath_));
        if (calibratingSecond()) { // the page shows the file as it was read
            showCalibrationTexts(second_->page);
            pointsPage_->reload(pointsFor);
        }
    }
}

void MainWindow::btnOKClick()
{
    if (!calibratingSecond()) {
        measure_.save(settingsPath_);
        return;
    }
    // The second sensor's texts as the page shows them, into its own file.
    takeCalibrationTexts(second_->page);
    second_->measurement.save(SecondSensorPath(settingsPath_));
    showCalibrationTexts(second_->page);
}

void MainWindow::btnRecordClick()
{
    if (!recorder_)
        return;
    recorder_->show();
    recorder_->raise();
    recorder_->activateWindow();
}

void MainWindow::btnStartClick()
{
    // The calibration is applied at the first activation, before any capture;
    // where no activation ever came (a display without a window manager), do it now.
    if (!lastActiveForm_) {
        lastActiveForm_ = this;
        FormActivate();
    }
    capture_.start();
}

void MainWindow::btnStopClick()
{
    capture_.stop();
}

bool MainWindow::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && lastActiveForm_ != this) {
        // The first activation, or coming back from the recorder window.
        lastActiveForm_ = this;
        const bool handled = QMainWindow::event(e);
        guarded([this] { FormActivate(); });
        return handled;
    }
    return QMainWindow::event(e);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e)
{
    // Compared as a plain object: while the recorder is being destroyed it is no
    // RecorderWindow any more, and its events still pass here.
    if (watched == recorderObject_ && e->type() == QEvent::WindowActivate)
        lastActiveForm_ = watched;
    return QMainWindow::eventFilter(watched, e);
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Samples not saved are not thrown away without a question.
    if (recorder_ && !recorder_->mayDiscardLog(QStringLiteral("Closing Kivo ends"))) {
        e->ignore();
        return;
    }
    // Stop first: nothing ever disables it, so a close always stops the capture.
    btnStop_->click();
    blockErrors_.close();
    e->accept();
    QMainWindow::closeEvent(e);
    // The program ends with this window, whatever other window or box is still up.
    emit closed();
}

// --- the calibration page ------------------------------------------------------

QLineEdit* MainWindow::edit(CalField field) const
{
    switch (field) {
    case CalField::T1: return edT1_;
    case CalField::PW1: return edPW1_;
    case CalField::T0: return edT0_;
    case CalField::PW0: return edPW0_;
    case CalField::Avg: break;
    }
    return edAvg_;
}

std::string MainWindow::CalibrationSide::text(CalField field) const
{
    return kept ? kept->text(field) : toText(form_.edit(field)->text());
}

void MainWindow::CalibrationSide::setText(CalField field, const std::string& text)
{
    if (kept)
        kept->setText(field, text);
    else
        form_.edit(field)->setText(fromText(text));
}

bool MainWindow::CalibrationSide::invert() const
{
    return kept ? kept->invert() : form_.ckInv_->isChecked();
}

void MainWindow::CalibrationSide::setInvert(bool on)
{
    if (kept)
        kept->setInvert(on);
    else
        form_.ckInv_->setChecked(on);
}

void MainWindow::CalibrationSide::settingsFileRead(const std::string& text)
{
    form_.panels_[1]->setText(fromText(text));
}

void MainWindow::CalibrationSide::slopeChanged(const std::string& caption)
{
    if (kept)
        kept->slopeChanged(caption);
    else
        form_.setLabel(form_.lblMul_, fromText(caption));
}

// --- what each block shows ------------------------------------------------------

QString MainWindow::fixed(Extended v, int digits) const
{
    return fromText(FormatFixed(v, digits, fs_));
}

void MainWindow::setLabel(QLabel* l, const QString& text)
{
    // Measuring a label's text is the dearest part of a block's display: do
    // it only when the text's length changes or it grows past the label.
    if (l->text() == text)
        return;
    const bool otherLength = l->text().size() != text.size();
    l->setText(text);
    // The live figures have room enough from the start.
    if (l == tempLabel_ || l == avgLabel_ || l == meanLabel_ || l == tlowLabel_)
        return;
    // The reading's white box is as wide as its text, after a wide reading too
    // (its digits are all of one width, so the length tells: a text of the
    // same length needs no measuring).
    if (l == lblT_) {
        if (otherLength)
            fitReading();
        return;
    }
    const QSize need = l->sizeHint();
    if (need.width() > l->width() || need.height() > l->height())
        l->resize(need.expandedTo(l->size()));
}

// Fixed: a new text asks no layout. Centred under the hub at every width.
void MainWindow::fitReading()
{
    lblT_->setMinimumSize(0, 0); // a label's size hint never falls below its minimum
    // The text clear of its white box's edges (margins outside the frame would
    // leave white beyond it).
    const QSize size = lblT_->sizeHint() + QSize(10, 2);
    lblT_->setFixedSize(size);
    lblT_->move(dial::ReadingCentreX - size.width() / 2, dial::ReadingTop);
}

void MainWindow::CaptureSide::blockMeasured(const BlockOutcome& block)
{
    if (!form_.calibratingSecond())
        form_.pointsPage_->offer(block);
    if (block.Valid) {
        if (!form_.dialShowsSecond())
            form_.setHeading(block.Heading, form_.measure_.state().Temp);
        form_.showValidBlock(block);
    } else {
        form_.showInvalidBlock(block);
    }
    form_.showBlockFigures(block);
}

void MainWindow::CaptureSide::secondMeasured(const BlockOutcome& block)
{
    form_.showSecondBlock(block);
}

void MainWindow::CaptureSide::captureNews(const CaptureNews& news)
{
    switch (news.kind) {
    case CaptureNews::Kind::Opened: form_.captureOpened(); break;
    case CaptureNews::Kind::Closed: form_.captureClosed(); break;
    case CaptureNews::Kind::OpenFailed: form_.showOpenReport(news.text, news.reason); break;
    case CaptureNews::Kind::Failed: form_.showCaptureFailure(news.text); break;
    case CaptureNews::Kind::InputLost: form_.showInputLost(news.reason); break;
    case CaptureNews::Kind::InputRestored: form_.showInputRestored(); break;
    case CaptureNews::Kind::EventError:
        form_.showBlockError(news.sensor == 2 ? "Sensor 2: " + news.text : news.text);
        break;
    case CaptureNews::Kind::BlockHandled: form_.blockHandled(); break;
    }
}

void MainWindow::captureOpened()
{
    btnStart_->setEnabled(false);
    btnStop_->setEnabled(true);
    pointsPage_->setCapturing(true);
    alarms_->captureOpened();
}

void MainWindow::captureClosed()
{
    btnStart_->setEnabled(true);
    pointsPage_->setCapturing(false);
    alarms_->captureClosed();
    emit signalLost();
    if (second_)
        emit secondLost();
    if (recorder_)
        recorder_->hide();
}

void MainWindow::setHeading(std::int32_t heading, double temp)
{
    // A reading beyond the scale's 0 to 80 C stops the needle at that end:
    // the reading's own heading would swing it on into the gap between them, or
    // (far beyond) wrap it round to a reading it is not.
    if (!(temp >= 0 && temp <= 80))
        heading = temp < 0 ? DialHeading(0) : DialHeading(80);
    compass_->setHeading(heading);
}

void MainWindow::showValidBlock(const BlockOutcome& block)
{
    // The block figures on every valid block; whether the reading is true
    // (settled, a steady wave) is told by its own marks, and only a true one
    // is logged as valid or watched by the alarms.
    const double temp = measure_.state().Temp;
    setCaption(fixed(temp, 1) + QStringLiteral(" C"));
    emit temperatureMeasured(temp);
    emit signalFigures(block.Stats);
    btnRecord_->setEnabled(true);
    if (!block.Live) {
        emit signalLost();
        return;
    }
    emit readingConfirmed(block.Reading);
    alarms_->reading(block.Reading);
}

void MainWindow::showInvalidBlock(const BlockOutcome&)
{
    btnRecord_->setEnabled(false);
    emit signalLost();
    if (recorder_)
        recorder_->hide();
}

void MainWindow::showBlockFigures(const BlockOutcome& block)
{
    const TMeasureState& st = measure_.state();
    if (!calibratingSecond())
        showCalibrationFigures(block, st);
    if (second_)
        second_->firstReading->setText(sensorText(block, st));
    if (!dialShowsSecond())
        showOnDial(block, st);
}

// The figures of the sensor the dial shows: the reading, the status bar, the Signal page.
void MainWindow::showOnDial(const BlockOutcome& block, const TMeasureState& st)
{
    const TBlockStats& s = block.Stats;
    panels_[0]->setText(fixed(st.Tlow, 4) + QStringLiteral(" Tlow"));
    panels_[1]->setText(fixed(s.Frequency, 0) + QStringLiteral(" Hz"));
    panels_[2]->setText(QString::number(s.InMin) + QStringLiteral(" In Min"));
    panels_[3]->setText(QString::number(s.InMax) + QStringLiteral(" In Max"));
    setLabel(lblT_, fixed(st.Temp, 1) + QStringLiteral(" C"));
    if (block.Live)
        showReadingState(QStringLiteral("live"), QStringLiteral("The reading is live."));
    else if (block.Fault == BlockFault::None)
        showReadingState(QStringLiteral("settling"), QStringLiteral("Valid signal, ") +
                                                         SignalPage::settlingText(block.SettleBlocks) +
                                                         QStringLiteral(". It is not logged as valid yet."));
    else
        showReadingState(QStringLiteral("not live"), QStringLiteral("Not valid: ") +
                                                         SignalPage::invalidReason(block, fs_) +
                                                         QStringLiteral(". It is not logged as valid."));
    signalPage_->offer(block);
}

// The Calibration page's live figures, of the sensor it calibrates.
void MainWindow::showCalibrationFigures(const BlockOutcome& block, const TMeasureState& st)
{
    const TBlockStats& s = block.Stats;
    setLabel(tempLabel_, fixed(st.Temp, 2) + QStringLiteral(" C"));
    setLabel(avgLabel_, fixed(s.Avg, 0) + QStringLiteral(" avg"));
    setLabel(meanLabel_, QString::number(s.Mean) + QStringLiteral(" mean"));
    setLabel(tlowLabel_, fixed(st.Tlow * PwScale, 0) + QStringLiteral(" Tlow"));
}

void MainWindow::setCaption(const QString& reading)
{
    readingCaption_ = reading;
    QString caption = reading;
    // Two sensors: both readings, once the first has one.
    if (second_ && !second_->caption.isEmpty() && reading.endsWith(QStringLiteral(" C")))
        caption += QStringLiteral(" / ") + second_->caption;
    if (const std::string state = alarms_->state(); state != "none")
        caption += QStringLiteral(" - ALARM: ") + QString::fromStdString(state);
    if (windowTitle() != caption)
        setWindowTitle(caption);
}

const AlarmWatch& MainWindow::alarms() const
{
    return alarms_->watch();
}

const AlarmWatch* MainWindow::secondAlarms() const
{
    return alarms_->second();
}

void MainWindow::showAlarms()
{
    emit alarmsChanged();
    // The reading and the caption say it while any alarm is on.
    const QString words = QString::fromStdString(alarms_->activeWords());
    lblAlarm_->setText(QStringLiteral(" ALARM: ") + words + ' ');
    lblAlarm_->adjustSize();
    lblAlarm_->setVisible(!words.isEmpty());
    QPalette p = lblT_->palette();
    p.setColor(QPalette::Window, words.isEmpty() ? QColor(Qt::white) : QColor(0xff, 0xc0, 0xc0));
    lblT_->setPalette(p);
    setCaption(readingCaption_);
}

void MainWindow::showWebStatus(const QString& text)
{
    alarmPage_->setWebStatus(text);
}

void MainWindow::showHubStatus(const QString& text)
{
    alarmPage_->setHubStatus(text);
}

void MainWindow::showReadingState(const QString& word, const QString& why)
{
    if (panels_[4]->text() != word) {
        panels_[4]->setText(word);
        // The reading in grey while it is not live: an old value, or none yet.
        QPalette p = lblT_->palette();
        p.setColor(QPalette::WindowText, word == QStringLiteral("live") ? Qt::black : Qt::darkGray);
        lblT_->setPalette(p);
    }
    if (panels_[4]->toolTip() != why)
        panels_[4]->setToolTip(why);
}

void MainWindow::showOpenReport(const std::string& text, const std::string& reason)
{
    ErrorDisplay::showMessage(fromText(text), reason.empty() ? QString() : ErrorDisplay::boxText(fromText(reason)));
}

void MainWindow::showCaptureFailure(const std::string& sentence)
{
    blockErrors_.report(fromText(sentence));
}

void MainWindow::showInputLost(const std::string& reason)
{
    const std::string sentence = "Sound input lost: " + reason + ". Kivo tries again by itself; Stop ends the tries.";
    blockErrors_.report(fromText(sentence), InputLostTopic);
    emit inputLost();
    emit signalLost();
    if (second_)
        emit secondLost();
    // Until the next block: the last block's figures would look live.
    panels_[0]->setText(QStringLiteral("Input lost"));
    for (int i = 1; i <= 3; ++i)
        panels_[static_cast<size_t>(i)]->clear();
    showReadingState(QStringLiteral("lost"), fromText(sentence));
}

void MainWindow::showBlockError(const std::string& text)
{
    blockErrors_.report(fromText(text));
    // The box may be closed; the reading must still not look live.
    emit signalLost();
    if (second_)
        emit secondLost();
    showReadingState(QStringLiteral("error"),
                     fromText(text) + QStringLiteral(": the blocks fail, the reading shown is an old one."));
}

void MainWindow::blockHandled()
{
    blockErrors_.succeeded();
}

void MainWindow::showInputRestored()
{
    panels_[0]->setText(QStringLiteral("Input back"));
    blockErrors_.resolve(InputLostTopic, QStringLiteral("The sound input is back; Kivo captures again."));
}

} // namespace kivo
