// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/paint_pacer.h"

#include <QCoreApplication>

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace kivo {

PaintPacer::PaintPacer(QWidget* window, int minIntervalMs)
    : QObject(window), window_(window), minIntervalMs_(minIntervalMs)
{
    held_.setSingleShot(true);
    connect(&held_, &QTimer::timeout, this, &PaintPacer::release);
    window->installEventFilter(this);
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* e)
{
    // Qt posts one UpdateRequest to the window for all its dirty regions and
    // posts no other until that one is handled: holding it holds them all.
    if (watched != window_ || e->type() != QEvent::UpdateRequest || releasing_)
        return false;
    if (!lastPaint_.isValid() || lastPaint_.elapsed() >= minIntervalMs_) {
        lastPaint_.restart();
        return false;
    }
    if (!held_.isActive())
        held_.start(static_cast<int>(std::max<qint64>(1, minIntervalMs_ - lastPaint_.elapsed())));
    return true;
}

void PaintPacer::release()
{
    releasing_ = true;
    lastPaint_.restart();
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &update);
    releasing_ = false;
}

} // namespace kivo
