// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder window's controls: made, laid out, named, and its dialogs.
#include "ui/recorder/recorder_window.h"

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

// The left panel: the scale, the interval, Start, the reading, Save and the log.
void RecorderWindow::setupLeftPanel(QHBoxLayout* row)
{
    scaleBox_ = new QGroupBox(QStringLiteral("Scale"), this);
    scaleBox_->setFixedWidth(169);
    row->addWidget(scaleBox_);
    edYmax_ = lineEdit(scaleBox_, 130, 8, 33, QStringLiteral("40"));
    edYmin_ = lineEdit(scaleBox_, 130, 320, 33, QStringLiteral("0"));

    intervalBox_ = new QGroupBox(QStringLiteral("record every..."), scaleBox_);
    // The captions stand in the frames' top lines, a little in from the left,
    // as the classic style draws them; the style is the boxes' own, their
    // contents keep the application's.
    static QStyle* const classic = [] {
        QStyle* style = QStyleFactory::create(QStringLiteral("Windows"));
        if (style)
            style->setParent(qApp);
        return style;
    }();
    if (classic)
        for (QGroupBox* box : {scaleBox_, intervalBox_})
            box->setStyle(classic);
    intervalBox_->setGeometry(0, 40, 169, 105);
    auto small = [&](int x, const QString& text) {
        auto* l = new QLabel(text, intervalBox_);
        l->move(x, 16);
        l->adjustSize();
        return l;
    };
    hoursCaption_ = small(16, QStringLiteral("hours"));
    minutesCaption_ = small(64, QStringLiteral("minutes"));
    secondsCaption_ = small(112, QStringLiteral("seconds"));
    edHrs_ = lineEdit(intervalBox_, 16, 32, 25, QStringLiteral("0"));
    edMin_ = lineEdit(intervalBox_, 64, 32, 25, QStringLiteral("0"));
    edSec_ = lineEdit(intervalBox_, 112, 32, 25, QStringLiteral("1"));
    hoursUpDown_ = new TUpDown(edHrs_, 0, 23, 0, intervalBox_);
    hoursUpDown_->setGeometry(41, 32, 16, 21);
    minutesUpDown_ = new TUpDown(edMin_, 0, 59, 0, intervalBox_);
    minutesUpDown_->setGeometry(89, 32, 16, 21);
    secondsUpDown_ = new TUpDown(edSec_, 1, 59, 1, intervalBox_);
    secondsUpDown_->setGeometry(137, 32, 16, 21);

    btnStart_ = new QPushButton(QStringLiteral("&Start"), scaleBox_);
    btnStart_->setGeometry(48, 104, 75, 25);
    btnStart_->raise(); // in front of the lower part of intervalBox
    lblT1_ = new QLabel(QStringLiteral("Temp C"), scaleBox_);
    lblT1_->setFont(ReadingFont());
    lblT1_->move(56, 160);
    lblT1_->setMinimumWidth(100);
    lblT1_->adjustSize();
    btnSv_ = new QPushButton(QStringLiteral("S&ave"), scaleBox_);
    btnSv_->setGeometry(8, 184, 41, 25);
    logMemo_ = new TMemo(scaleBox_);
    logMemo_->setSource(
        [this](std::size_t k) { return recorder_.logLine(series_.series[k].number, series_.series.logCelsius(k)); });
    logMemo_->setGeometry(56, 184, 65, 145);
}

// The status bar: four panels wide enough for the locale's times.
void RecorderWindow::setupStatusBar(QVBoxLayout* outer)
{
    statusPanels_ = new QStatusBar(this);
    outer->addWidget(statusPanels_);
    // Wide enough for the locale's long time form, "AM" or "PM" included.
    int panelWidth = 80;
    for (const int hour : {0, 10, 12, 23}) {
        const QString time = QString::fromLocal8Bit(TimeToStr(CivilTime{2026, 12, 16, hour, 58, 58, 0}, fs_).c_str());
        panelWidth = std::max(panelWidth, statusPanels_->fontMetrics().horizontalAdvance("Start " + time) + 10);
    }
    const auto panels = AddStatusPanels(statusPanels_, 4, panelWidth);
    std::copy(panels.begin(), panels.end(), panels_.begin());
    const char* const names[] = {"startPanel", "nextPanel", "timePanel", "countPanel"};
    for (std::size_t i = 0; i < panels_.size(); ++i)
        panels_[i]->setObjectName(QLatin1String(names[i]));
    // Samples beyond the chart's scale, said in dark red; empty while there are none.
    beyondPanel_ = new QLabel(statusPanels_);
    beyondPanel_->setObjectName(QStringLiteral("beyondPanel"));
    QPalette red = beyondPanel_->palette();
    red.setColor(QPalette::WindowText, QColor(0xa0, 0, 0));
    beyondPanel_->setPalette(red);
    beyondPanel_->setToolTip(QStringLiteral("Ctrl+L, or the chart's menu, fits the scale to the log"));
    statusPanels_->addWidget(beyondPanel_, 1);
}

// The controls' object names, by which they are found.
void RecorderWindow::nameControls()
{
    const std::pair<QObject*, const char*> names[] = {{scaleBox_, "scaleBox"},
                                                      {intervalBox_, "intervalBox"},
                                                      {edYmax_, "edYmax"},
                                                      {edYmin_, "edYmin"},
                                                      {edHrs_, "edHrs"},
                                                      {edMin_, "edMin"},
                                                      {edSec_, "edSec"},
                                                      {hoursCaption_, "hoursCaption"},
                                                      {minutesCaption_, "minutesCaption"},
                                                      {secondsCaption_, "secondsCaption"},
                                                      {hoursUpDown_, "hoursUpDown"},
                                                      {minutesUpDown_, "minutesUpDown"},
                                                      {secondsUpDown_, "secondsUpDown"},
                                                      {btnStart_, "btnStart"},
                                                      {lblT1_, "lblT1"},
                                                      {btnSv_, "btnSv"},
                                                      {logMemo_, "logMemo"},
                                                      {statusPanels_, "statusPanels"},
                                                      {sampleTimer_, "sampleTimer"},
                                                      {chart_->widget(), "sp_XYPlot1"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));
}

// The questions and file dialogs; tests put their own answers in their place.
void RecorderWindow::setupDialogs()
{
    timedSaveDialog_ = [this] {
        QFileDialog dialog(this, QStringLiteral("Save log with times"), saveFolder_,
                           QStringLiteral("CSV files (*.csv);;All files (*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("csv")); // before the question whether to replace a file
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    askUnsaved_ = [this](const QString& question) {
        QMessageBox box(QMessageBox::Question, ErrorDisplay::applicationTitle(), question, QMessageBox::NoButton, this);
        QPushButton* save = box.addButton(QStringLiteral("Save…"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(save);
        // The recorder goes on while the question is up: the count it asks about follows.
        const QMetaObject::Connection follow = connect(this, &RecorderWindow::sampleTaken, &box,
                                                       [this, &box] { box.setText(unsavedQuestion(askedAction_)); });
        box.exec();
        disconnect(follow);
        return box.clickedButton() == save      ? Unsaved::Save
               : box.clickedButton() == discard ? Unsaved::Discard
                                                : Unsaved::Cancel;
    };

    saveDialog_ = [this] {
        // The logs as the dialog's file types, the plain one first as it
        // always was; a bare name gets ".csv" or ".xlsx" for the others.
        const QString plain = QStringLiteral("Log, number;temperature (*.txt)");
        const QString timed = QStringLiteral("CSV with times (*.csv)");
        const QString sheet = QStringLiteral("Spreadsheet with times and a chart (*.xlsx)");
        // Where the last save went, and its type, while Kivo runs; a file
        // that is there already is replaced only when the user says so.
        QFileDialog dialog(this, QStringLiteral("Save log"), saveFolder_,
                           plain + QStringLiteral(";;") + timed + QStringLiteral(";;") + sheet);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto typeChosen = [&dialog, timed, sheet](const QString& filter) {
            // The plain log is saved under the name typed, as it always was.
            dialog.setDefaultSuffix(filter == timed   ? QStringLiteral("csv")
                                    : filter == sheet ? QStringLiteral("xlsx")
                                                      : QString());
        };
        const QString last = saveSheet_ ? sheet : saveWithTimes_ ? timed : plain;
        dialog.selectNameFilter(last);
        typeChosen(last);
        connect(&dialog, &QFileDialog::filterSelected, &dialog, typeChosen);
        if (dialog.exec() != QDialog::Accepted)
            return SaveChoice{};
        return SaveChoice{dialog.selectedFiles().value(0), dialog.selectedNameFilter() == timed,
                          dialog.selectedNameFilter() == sheet};
    };
}

} // namespace kivo
