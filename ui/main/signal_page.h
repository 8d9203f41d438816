// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Signal page: the last block as a line, and the figures a user needs to
// wire the sensor (levels, clipping, frequency, the wave's high share, and why
// a block is not valid). It follows the capture at most five times a second (a
// wave that is drawn anew ten times a second costs a third more for nothing
// the eye can follow) and only while it is shown; hidden, it costs one
// visibility test per block.
#include "measure/measurement.h"
#include "platform/format_settings.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;

namespace kivo {

class SignalPlot;

class SignalPage : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t MinUpdateMs = 200;

    SignalPage(const FormatSettings& fs, QWidget* parent = nullptr);

    // A block has been analysed; shown when the page is visible and the last
    // update is at least MinUpdateMs old.
    void offer(const BlockOutcome& block);

    // Why a block cannot carry a reading, in the user's words; empty for a steady wave.
    static QString invalidReason(const BlockOutcome& block, const FormatSettings& fs);
    // A steady wave whose reading is not live yet, `blocks` before it is.
    static QString settlingText(std::uint32_t blocks);

    // Tests set the time the page goes by.
    void setClock(std::function<std::int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

private:
    void showBlock(const BlockOutcome& block);

    FormatSettings fs_;
    SignalPlot* plot_;
    QLabel *lblInMin_, *lblInMax_, *lblAvg_, *lblFreq_, *lblHigh_, *lblEdges_, *lblValid_;
    std::function<std::int64_t()> nowMs_;
    std::int64_t lastUpdate_ = 0;
    bool updated_ = false;
};

} // namespace kivo
