// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls: made, laid out on their pages and named.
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
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTime>

namespace kivo {

// The status bar: five panels, each as wide as its widest text.
void MainWindow::setupStatusBar()
{
    statusPanels_ = new QStatusBar(this);
    setStatusBar(statusPanels_);
    // Each panel as wide as its widest text rather than a fixed 80 pixels,
    // so the fifth, which says whether the reading is live, fits in the window.
    const QFontMetrics metrics(statusPanels_->font());
    auto widest = [&](std::initializer_list<QString> texts) {
        int w = 0;
        for (const QString& t : texts)
            w = std::max(w, metrics.horizontalAdvance(t));
        return w + 10;
    };
    const QString zero = fromText(FormatFixed(0, 4, fs_));
    std::vector<int> widths{widest({zero + " Tlow", "Press Start", "Input lost", "Input back"}),
                            widest({"22050 Hz", "Kivo.txt ok"}), widest({"255 In Min"}), widest({"255 In Max"})};
    widths.push_back(std::max(widest({"settling"}), 325 - widths[0] - widths[1] - widths[2] - widths[3]));
    const auto panels = AddStatusPanels(statusPanels_, widths);
    std::copy(panels.begin(), panels.end(), panels_.begin());
    const char* const names[] = {"tlowPanel", "frequencyPanel", "inMinPanel", "inMaxPanel", "livePanel"};
    for (std::size_t i = 0; i < panels_.size(); ++i)
        panels_[i]->setObjectName(QLatin1String(names[i]));
    panels_[0]->setText(QStringLiteral("Press Start"));
}

// The Temperature page: the dial, the reading, Start/Record/Stop.
void MainWindow::setupTemperaturePage()
{
    // In stacking order: picture, needle, label, buttons.
    dialImage_ = new QLabel(temperaturePage_);
    dialImage_->setGeometry(dial::ControlLeft, dial::ControlTop, dial::ControlWidth, dial::ControlHeight);
    // Stretched once here rather than at every repaint of the needle.
    dialImage_->setPixmap(QPixmap(QStringLiteral(":/kivo/dial.png"))
                              .scaled(dialImage_->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    compass_ = new TCompass(temperaturePage_);
    compass_->setGeometry(dial::GaugeLeft, dial::GaugeTop, dial::GaugeSize, dial::GaugeSize);
    compass_->setHeading(0);
    compass_->setNeedleLength(dial::NeedleLength);
    compass_->setNeedleWidth(4);
    compass_->setColor(clRed);
    compass_->setSize(0);
    compass_->setOuterCircleWidth(2);
    compass_->setCenterCircleWidth(23);
    compass_->setCenterCircleColor(clBlack);
    compass_->setNeedleColor(clRed);
    lblT_ = new FigureLabel(QStringLiteral("Temp C"), temperaturePage_);
    lblT_->setFont(ReadingFont());
    lblT_->setAutoFillBackground(true);
    QPalette white = lblT_->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    lblT_->setPalette(white);
    lblT_->setFrameStyle(QFrame::Box | QFrame::Plain); // drawn in the text's colour
    lblT_->setIndent(0);                               // no indent that a frame brings on one side only
    lblT_->setAlignment(Qt::AlignCenter);
    fitReading();
    // An alarm in words on the dial's face, under the reading: it reads
    // without the red too.
    lblAlarm_ = new QLabel(temperaturePage_);
    lblAlarm_->setAutoFillBackground(true);
    QPalette alarmColours = lblAlarm_->palette();
    alarmColours.setColor(QPalette::Window, QColor(0xc0, 0, 0));
    alarmColours.setColor(QPalette::WindowText, Qt::white);
    lblAlarm_->setPalette(alarmColours);
    lblAlarm_->move(96, 226);
    lblAlarm_->hide();
    btnStart_ = button(temperaturePage_, 24, 284, 75, QStringLiteral("&Start"));
    btnRecord_ = button(temperaturePage_, 120, 284, 75, QStringLiteral("R&ecord"));
    btnRecord_->setEnabled(false);
    btnStop_ = button(temperaturePage_, 214, 284, 75, QStringLiteral("St&op"));
    // From any page: F5 starts, F6 stops, Ctrl+R opens the recorder.
    for (const auto& binding :
         {std::pair{QKeySequence(Qt::Key_F5), btnStart_}, std::pair{QKeySequence(Qt::Key_F6), btnStop_},
          std::pair{QKeySequence(Qt::CTRL | Qt::Key_R), btnRecord_}}) {
        QPushButton* target = binding.second; // a plain name: a lambda may capture it
        auto* shortcut = new QShortcut(binding.first, this);
        connect(shortcut, &QShortcut::activated, target, [target] {
            if (target->isEnabled())
                target->animateClick();
        });
    }
    // The tab order: Start, Stop, then Record (enabled only with a signal).
    setTabOrder(btnStart_, btnStop_);
    setTabOrder(btnStop_, btnRecord_);
}

// The Calibration page: the two points, the running average, Invert and OK.
void MainWindow::setupCalibrationPage()
{
    calibrateCaption_ = label(calibrationPage_, 104, 56, QStringLiteral("calibrate"));
    tlowLabel_ = label(calibrationPage_, 176, 56, QStringLiteral("Tlow"));
    tlowLabel_->setFixedSize(140, tlowLabel_->height()); // the live figures change at every block: room
                                                         // enough once, instead of measuring each text
    temperatureCaption_ = label(calibrationPage_, 96, 80, QStringLiteral("Temperature"));
    lowCycleCaption_ = label(calibrationPage_, 176, 80, QStringLiteral("Low cycle"));
    tempLabel_ = label(calibrationPage_, 16, 100, QStringLiteral("C"));
    tempLabel_->setFixedSize(86, tempLabel_->height());
    edT1_ = lineEdit(calibrationPage_, 104, 96, 49, QString::number(DesignCalibration::T1));
    edPW1_ = lineEdit(calibrationPage_, 176, 96, 49, QString::number(DesignCalibration::PW1));
    avgLabel_ = label(calibrationPage_, 16, 144, QStringLiteral("Avg"));
    avgLabel_->setFixedSize(86, avgLabel_->height());
    edT0_ = lineEdit(calibrationPage_, 104, 136, 49, QString::number(DesignCalibration::T0));
    edPW0_ = lineEdit(calibrationPage_, 176, 136, 49, QString::number(DesignCalibration::PW0));
    lblMul_ = label(calibrationPage_, 104, 176, QStringLiteral("dy/dx"));
    ckInv_ = new QCheckBox(QStringLiteral("&Invert Signal"), calibrationPage_);
    ckInv_->setGeometry(104, 200, 97, 17);
    meanLabel_ = label(calibrationPage_, 16, 208, QStringLiteral("mean"));
    meanLabel_->setFixedSize(86, meanLabel_->height());
    edAvg_ = lineEdit(calibrationPage_, 104, 232, 33, QString::number(DesignCalibration::Avg));
    averageCaption_ = label(calibrationPage_, 144, 234, QStringLiteral("Running average"));
    btnOK_ = button(calibrationPage_, 120, 272, 75, QStringLiteral("O&K"));
    // The tab order: the temperatures, the readings, OK, Invert, the average.
    setTabOrder(edT1_, edT0_);
    setTabOrder(edT0_, edPW1_);
    setTabOrder(edPW1_, edPW0_);
    setTabOrder(edPW0_, btnOK_);
    setTabOrder(btnOK_, ckInv_);
    setTabOrder(ckInv_, edAvg_);
    // Enter in any of the page's fields presses OK.
    for (QLineEdit* e : {edT1_, edPW1_, edT0_, edPW0_, edAvg_})
        connect(e, &QLineEdit::returnPressed, btnOK_, &QPushButton::click);
}

// The controls' object names, by which they are found (tests, accessibility).
void MainWindow::nameControls()
{
    const std::pair<QObject*, const char*> names[] = {{pages_, "pages"},
                                                      {temperaturePage_, "temperaturePage"},
                                                      {calibrationPage_, "calibrationPage"},
                                                      {signalPage_, "signalPage"},
                                                      {alarmPage_, "alarmPage"},
                                                      {pointsPage_, "pointsPage"},
                                                      {lblAlarm_, "lblAlarm"},
                                                      {statusPanels_, "statusPanels"},
                                                      {dialImage_, "dialImage"},
                                                      {compass_, "compass"},
                                                      {lblT_, "lblT"},
                                                      {btnStart_, "btnStart"},
                                                      {btnRecord_, "btnRecord"},
                                                      {btnStop_, "btnStop"},
                                                      {tempLabel_, "tempLabel"},
                                                      {avgLabel_, "avgLabel"},
                                                      {meanLabel_, "meanLabel"},
                                                      {tlowLabel_, "tlowLabel"},
                                                      {calibrateCaption_, "calibrateCaption"},
                                                      {temperatureCaption_, "temperatureCaption"},
                                                      {lowCycleCaption_, "lowCycleCaption"},
                                                      {averageCaption_, "averageCaption"},
                                                      {lblMul_, "lblMul"},
                                                      {edT1_, "edT1"},
                                                      {edPW1_, "edPW1"},
                                                      {edT0_, "edT0"},
                                                      {edPW0_, "edPW0"},
                                                      {edAvg_, "edAvg"},
                                                      {ckInv_, "ckInv"},
                                                      {btnOK_, "btnOK"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));
}

} // namespace kivo
