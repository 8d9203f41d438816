// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the windows show, found by name as a user finds it on the screen:
// the status bar's panels, the recorder's log and its chart; and the
// calibration typed as a user types it.
#include "ui/recorder/memo.h"
#include "ui/recorder/recorder_chart.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <cstdint>

// How often a widget has painted since this began to count: a cost of a
// paint is no figure where nothing painted.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    std::int64_t count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::Paint;
        return false;
    }
};

// The text of a status bar's panel, counted from the left.
inline QString PanelText(const QObject* window, int index)
{
    static const char* const mainPanels[] = {"tlowPanel", "frequencyPanel", "inMinPanel", "inMaxPanel", "livePanel"};
    static const char* const recorderPanels[] = {"startPanel", "nextPanel", "timePanel", "countPanel"};
    const char* name = window->inherits("kivo::MainWindow") ? mainPanels[index] : recorderPanels[index];
    const auto* panel = window->findChild<QLabel*>(QLatin1String(name));
    return panel ? panel->text() : QStringLiteral("<no panel %1>").arg(QLatin1String(name));
}

// The recorder's log as its memo shows it.
inline QStringList LogLines(const QObject* recorder)
{
    QStringList out;
    for (const auto& l : recorder->findChild<kivo::TMemo*>(QStringLiteral("logMemo"))->Lines())
        out << QString::fromLocal8Bit(l.c_str());
    return out;
}

inline kivo::RecorderChart& ChartOf(const QObject* recorder)
{
    return *recorder->findChild<kivo::RecorderChart*>(QStringLiteral("recorderChart"));
}

// The main window's calibration typed so that the running average `tlow`
// reads `celsius` (0 and 26 C, 972 apart, as the calibration without a
// Kivo.txt has them), and OK, which leaves the running average alone.
inline void CalibrateFor(QObject* mainWindow, double tlow, double celsius)
{
    const double pw0 = tlow * 10000 - celsius * 972 / 26;
    mainWindow->findChild<QLineEdit*>(QStringLiteral("edT0"))->setText(QStringLiteral("0"));
    mainWindow->findChild<QLineEdit*>(QStringLiteral("edT1"))->setText(QStringLiteral("26"));
    mainWindow->findChild<QLineEdit*>(QStringLiteral("edPW0"))->setText(QString::number(pw0, 'f', 9));
    mainWindow->findChild<QLineEdit*>(QStringLiteral("edPW1"))->setText(QString::number(pw0 + 972, 'f', 9));
    mainWindow->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
}
