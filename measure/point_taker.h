// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Taking a calibration point: wait until the reading is live, then until the
// running average holds still for a few seconds, and average what it read
// then. Every wait is bounded.
#include "measure/calibration_points.h"
#include "measure/measurement.h"

#include <cstdint>
#include <deque>
#include <string>

namespace kivo {

// How long the average must hold still, and how still: the mean of Tlow over
// the hold's last fifth may differ from its first fifth's by this much (about
// 0.1 K on a thermistor circuit). The average itself wobbles by a few
// ten-thousandths where the wave's period beats with the block.
constexpr double PointHoldSeconds = 10;
constexpr double PointHoldDrift = 0.0005;
// Past this the point is not taken: the sensor is still warming or the signal is poor.
constexpr double PointGiveUpSeconds = 180;

class PointTaker {
public:
    enum class Stage { Settling, Holding, Taken, GaveUp };
    struct Progress {
        Stage stage = Stage::Settling;
        double secondsLeft = 0; // at least, while settling or holding
    };

    explicit PointTaker(double celsius) : celsius_(celsius) {}

    // Every block the measurement handled, in order.
    Progress feed(const BlockOutcome& block);
    Stage stage() const { return stage_; }
    // Taken: the point.
    const CalPoint& point() const { return point_; }
    // GaveUp: why, in Tlow's drift or the signal's lack.
    bool everLive() const { return everLive_; }
    double lastDrift() const { return lastDrift_; }

private:
    struct Held {
        ReadingFigures figures;
        std::uint32_t samples = 0;
    };
    void take(const BlockOutcome& block, std::uint64_t hold);

    double celsius_;
    Stage stage_ = Stage::Settling;
    std::deque<Held> held_;
    std::uint64_t heldSamples_ = 0;
    std::uint64_t fedSamples_ = 0;
    bool everLive_ = false;
    double lastDrift_ = 0;
    CalPoint point_;
};

} // namespace kivo
