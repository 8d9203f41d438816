// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/point_taker.h"

#include <algorithm>
#include <cmath>

namespace kivo {

PointTaker::Progress PointTaker::feed(const BlockOutcome& block)
{
    Progress p;
    if (stage_ == Stage::Taken || stage_ == Stage::GaveUp) {
        p.stage = stage_;
        return p;
    }
    fedSamples_ += block.Samples;
    const auto hold = static_cast<std::uint64_t>(PointHoldSeconds * SampleRate);
    if (!block.Live) {
        // Not a true reading: what was held does not count.
        held_.clear();
        heldSamples_ = 0;
        stage_ = Stage::Settling;
        const double blockSeconds = static_cast<double>(BufferBytes) / SampleRate;
        p.secondsLeft = block.SettleBlocks * blockSeconds + PointHoldSeconds;
    } else {
        everLive_ = true;
        stage_ = Stage::Holding;
        take(block, hold);
        p.secondsLeft = static_cast<double>(hold - std::min(hold, heldSamples_)) / SampleRate;
    }
    if (stage_ != Stage::Taken && static_cast<double>(fedSamples_) >= PointGiveUpSeconds * SampleRate)
        stage_ = Stage::GaveUp;
    p.stage = stage_;
    return p;
}

// A live block into the hold: the oldest go while the newer ones alone make
// it, a drift starts it again, and a full hold is the point.
void PointTaker::take(const BlockOutcome& block, std::uint64_t hold)
{
    held_.push_back({block.ReadingFrom, block.Samples});
    heldSamples_ += block.Samples;
    // The oldest go while the newer ones alone make the hold.
    while (held_.size() > 1 && heldSamples_ - held_.front().samples >= hold) {
        heldSamples_ -= held_.front().samples;
        held_.pop_front();
    }
    // A drift over the hold starts it again from the newest block on.
    const std::size_t fifth = std::max<std::size_t>(1, held_.size() / 5);
    Extended first = 0, last = 0;
    for (std::size_t i = 0; i < fifth; ++i) {
        first += held_[i].figures.tlow;
        last += held_[held_.size() - 1 - i].figures.tlow;
    }
    lastDrift_ = static_cast<double>(std::fabs(last - first) / static_cast<Extended>(fifth));
    if (lastDrift_ > PointHoldDrift) {
        const Held newest = held_.back();
        held_.assign(1, newest);
        heldSamples_ = newest.samples;
    }
    if (heldSamples_ >= hold) {
        Extended tlow = 0;
        double frequency = 0, share = 0, waveFrequency = 0;
        for (const Held& h : held_) {
            tlow += h.figures.tlow;
            frequency += h.figures.frequency;
            share += h.figures.share;
            waveFrequency += h.figures.waveFrequency;
        }
        const auto count = static_cast<double>(held_.size());
        point_.celsius = celsius_;
        point_.tlow = tlow / static_cast<Extended>(held_.size());
        point_.frequency = frequency / count;
        point_.share = share / count;
        point_.waveFrequency = waveFrequency / count;
        stage_ = Stage::Taken;
    }
}

} // namespace kivo
