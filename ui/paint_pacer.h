// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paints a window at most every so many milliseconds. A capture changes the
// status bar's figures at every block, 21 times a second; the eye reads
// about ten, and each paint costs the window's process and the display
// server. What is painted is always the latest state: an update held back
// is painted when its time comes, never dropped.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace kivo {

class PaintPacer : public QObject {
public:
    PaintPacer(QWidget* window, int minIntervalMs);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void release();

    QWidget* window_;
    int minIntervalMs_;
    QElapsedTimer lastPaint_;
    QTimer held_;
    bool releasing_ = false;
};

} // namespace kivo
