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
    statusPanels = new QStatusBar(this);
    setStatusBar(statusPanels);
    // Each panel as wide as its widest text rather than a fixed 80 pixels,
    // so the fifth, which says whether the reading is live, fits in the window.
    const QFontMetrics metrics(statusPanels->font());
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
    const auto panels = AddStatusPanels(statusPanels, widths);
    std::copy(panels.begin(), panels.end(), Panels.begin());
    const char* const names[] = {"tlowPanel", "frequencyPanel", "inMinPanel", "inMaxPanel", "livePanel"};
    for (std::size_t i = 0; i < Panels.size(); ++i)
        Panels[i]->setObjectName(QLatin1String(names[i]));
    Panels[0]->setText(QStringLiteral("Press Start"));
}

// The Temperature page: the dial, the reading, Start/Record/Stop.
void MainWindow::setupTemperaturePage()
{
    // In stacking order: picture, needle, label, buttons.
    dialImage = new QLabel(temperaturePage);
    dialImage->setGeometry(dial::ControlLeft, dial::ControlTop, dial::ControlWidth, dial::ControlHeight);
    // Stretched once here rather than at every repaint of the needle.
    dialImage->setPixmap(QPixmap(QStringLiteral(":/kivo/dial.png"))
                             .scaled(dialImage->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    compass = new TCompass(temperaturePage);
    compass->setGeometry(dial::GaugeLeft, dial::GaugeTop, dial::GaugeSize, dial::GaugeSize);
    compass->setHeading(0);
    compass->setNeedleLength(dial::NeedleLength);
    compass->setNeedleWidth(4);
    compass->setColor(clRed);
    compass->setSize(0);
    compass->setOuterCircleWidth(2);
    compass->setCenterCircleWidth(23);
    compass->setCenterCircleColor(clBlack);
    compass->setNeedleColor(clRed);
    lblT = new FigureLabel(QStringLiteral("Temp C"), temperaturePage);
    lblT->setFont(ReadingFont());
    lblT->setAutoFillBackground(true);
    QPalette white = lblT->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    lblT->setPalette(white);
    lblT->setFrameStyle(QFrame::Box | QFrame::Plain); // drawn in the text's colour
    lblT->setIndent(0);                               // no indent that a frame brings on one side only
    lblT->setAlignment(Qt::AlignCenter);
    fitReading();
    // An alarm in words on the dial's face, under the reading: it reads
    // without the red too.
    lblAlarm = new QLabel(temperaturePage);
    lblAlarm->setAutoFillBackground(true);
    QPalette alarmColours = lblAlarm->palette();
    alarmColours.setColor(QPalette::Window, QColor(0xc0, 0, 0));
    alarmColours.setColor(QPalette::WindowText, Qt::white);
    lblAlarm->setPalette(alarmColours);
    lblAlarm->move(96, 226);
    lblAlarm->hide();
    btnStart = button(temperaturePage, 24, 284, 75, QStringLiteral("&Start"));
    btnRecord = button(temperaturePage, 120, 284, 75, QStringLiteral("R&ecord"));
    btnRecord->setEnabled(false);
    btnStop = button(temperaturePage, 214, 284, 75, QStringLiteral("St&op"));
    // From any page: F5 starts, F6 stops, Ctrl+R opens the recorder.
    for (const auto& binding :
         {std::pair{QKeySequence(Qt::Key_F5), btnStart}, std::pair{QKeySequence(Qt::Key_F6), btnStop},
          std::pair{QKeySequence(Qt::CTRL | Qt::Key_R), btnRecord}}) {
        QPushButton* target = binding.second; // a plain name: a lambda may capture it
        auto* shortcut = new QShortcut(binding.first, this);
        connect(shortcut, &QShortcut::activated, target, [target] {
            if (target->isEnabled())
                target->animateClick();
        });
    }
    // The tab order: Start, Stop, then Record (enabled only with a signal).
    setTabOrder(btnStart, btnStop);
    setTabOrder(btnStop, btnRecord);
}

// The Calibration page: the two points, the running average, Invert and OK.
void MainWindow::setupCalibrationPage()
{
    calibrateCaption = label(calibrationPage, 104, 56, QStringLiteral("calibrate"));
    tlowLabel = label(calibrationPage, 176, 56, QStringLiteral("Tlow"));
    tlowLabel->setFixedSize(140, tlowLabel->height()); // the live figures change at every block: room
                                                       // enough once, instead of measuring each text
    temperatureCaption = label(calibrationPage, 96, 80, QStringLiteral("Temperature"));
    lowCycleCaption = label(calibrationPage, 176, 80, QStringLiteral("Low cycle"));
    tempLabel = label(calibrationPage, 16, 100, QStringLiteral("C"));
    tempLabel->setFixedSize(86, tempLabel->height());
    edT1 = lineEdit(calibrationPage, 104, 96, 49, QString::number(DesignCalibration::T1));
    edPW1 = lineEdit(calibrationPage, 176, 96, 49, QString::number(DesignCalibration::PW1));
    avgLabel = label(calibrationPage, 16, 144, QStringLiteral("Avg"));
    avgLabel->setFixedSize(86, avgLabel->height());
    edT0 = lineEdit(calibrationPage, 104, 136, 49, QString::number(DesignCalibration::T0));
    edPW0 = lineEdit(calibrationPage, 176, 136, 49, QString::number(DesignCalibration::PW0));
    lblMul = label(calibrationPage, 104, 176, QStringLiteral("dy/dx"));
    ckInv = new QCheckBox(QStringLiteral("&Invert Signal"), calibrationPage);
    ckInv->setGeometry(104, 200, 97, 17);
    meanLabel = label(calibrationPage, 16, 208, QStringLiteral("mean"));
    meanLabel->setFixedSize(86, meanLabel->height());
    edAvg = lineEdit(calibrationPage, 104, 232, 33, QString::number(DesignCalibration::Avg));
    averageCaption = label(calibrationPage, 144, 234, QStringLiteral("Running average"));
    btnOK = button(calibrationPage, 120, 272, 75, QStringLiteral("O&K"));
    // The tab order: the temperatures, the readings, OK, Invert, the average.
    setTabOrder(edT1, edT0);
    setTabOrder(edT0, edPW1);
    setTabOrder(edPW1, edPW0);
    setTabOrder(edPW0, btnOK);
    setTabOrder(btnOK, ckInv);
    setTabOrder(ckInv, edAvg);
    // Enter in any of the page's fields presses OK.
    for (QLineEdit* e : {edT1, edPW1, edT0, edPW0, edAvg})
        connect(e, &QLineEdit::returnPressed, btnOK, &QPushButton::click);
}

// The controls' object names, by which they are found (tests, accessibility).
void MainWindow::nameControls()
{
    const std::pair<QObject*, const char*> names[] = {{pages, "pages"},
                                                      {temperaturePage, "temperaturePage"},
                                                      {calibrationPage, "calibrationPage"},
                                                      {signalPage, "signalPage"},
                                                      {alarmPage, "alarmPage"},
                                                      {pointsPage, "pointsPage"},
                                                      {lblAlarm, "lblAlarm"},
                                                      {statusPanels, "statusPanels"},
                                                      {dialImage, "dialImage"},
                                                      {compass, "compass"},
                                                      {lblT, "lblT"},
                                                      {btnStart, "btnStart"},
                                                      {btnRecord, "btnRecord"},
                                                      {btnStop, "btnStop"},
                                                      {tempLabel, "tempLabel"},
                                                      {avgLabel, "avgLabel"},
                                                      {meanLabel, "meanLabel"},
                                                      {tlowLabel, "tlowLabel"},
                                                      {calibrateCaption, "calibrateCaption"},
                                                      {temperatureCaption, "temperatureCaption"},
                                                      {lowCycleCaption, "lowCycleCaption"},
                                                      {averageCaption, "averageCaption"},
                                                      {lblMul, "lblMul"},
                                                      {edT1, "edT1"},
                                                      {edPW1, "edPW1"},
                                                      {edT0, "edT0"},
                                                      {edPW0, "edPW0"},
                                                      {edAvg, "edAvg"},
                                                      {ckInv, "ckInv"},
                                                      {btnOK, "btnOK"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));
}

} // namespace kivo
