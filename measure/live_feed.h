// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What goes out to other programs (the hub, the web page, a database): the
// reading between the recorder's samples, taken on a sampler of its own so it
// changes nothing in the recording, the latest valid block's figures, and each
// recorder sample after the log has it.
#include "measure/block_analysis.h"
#include "measure/recording_session.h"
#include "measure/sample_sink.h"

#include <optional>

namespace kivo {

class LiveFeed : public SampleSink {
public:
    explicit LiveFeed(const Clock& clock, int sensors = 1) : between_(clock) { between_.setSensors(sensors); }

    // The block road; `sensor` 1 or 2.
    void measured(double celsius, int sensor = 1) { between_.measured(celsius, sensor); } // a valid block's Temp
    void figures(const TBlockStats& stats, int sensor = 1)                                // and its figures
    {
        (sensor == 2 ? figures2_ : figures_) = stats;
    }
    void reading(double celsius, int sensor = 1) { between_.reading(celsius, sensor); } // a true reading
    void notLive(int sensor = 1) { between_.notLive(sensor); }
    // The sound input went away (each sensor is not live from now on).
    virtual void inputLost()
    {
        notLive(1);
        notLive(2);
    }

protected:
    RecordingSession between_;            // the reading between the recorder's samples
    std::optional<TBlockStats> figures_;  // the latest valid block's
    std::optional<TBlockStats> figures2_; // and the second sensor's
};

} // namespace kivo
