// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recorder's sample on its way to what keeps or sends it: the log with
// times, the journal, the series that the chart and the memo show, the hub.
// The recorder hands each sample to its sinks in the order they were added.
#include "measure/timed_log.h"
#include "platform/result.h"

#include <string>

namespace kivo {

struct RecordedSample {
    TimedSample sample;     // a log continued after a gap may renumber it
    double currentTemp = 0; // the temperature of the "n;temp" line: the last valid block's
    std::string logLine;    // that line
    // Two sensors: the second's of both ("n;temp" in a log of its own).
    double currentTemp2 = 0;
    std::string logLine2;
};

class SampleSink {
public:
    virtual ~SampleSink() = default;
    // Gives a sentence for the user when the sink changed state (a full disk
    // starts or ends holding its lines), else an empty one; refused for what
    // holding cannot mend. The sinks after it get the sample either way.
    virtual Result<std::string> take(RecordedSample& recorded) = 0;

protected:
    SampleSink() = default;
    SampleSink(const SampleSink&) = default;
    SampleSink& operator=(const SampleSink&) = default;
    SampleSink(SampleSink&&) = default;
    SampleSink& operator=(SampleSink&&) = default;
};

} // namespace kivo
