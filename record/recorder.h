// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recorder below its views, one for the recorder window and kivo --record:
// the recording (its grid, what each sample holds, the numbers), and the road
// of each sample through its sinks in order (the log with times, the series,
// the journal), the hub last. The views pace it with their own timers, show
// what a tick took and word their own sentences.
#include "measure/recording_session.h"
#include "measure/sample_sink.h"
#include "platform/clock.h"
#include "platform/format_settings.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class LiveFeed;
struct TBlockStats;

class Recorder {
public:
    Recorder(const Clock& clock, const FormatSettings& fs) : clock_(clock), fs_(fs), session_(clock) {}

    // Two sensors: each sample holds the second's too. Before start().
    void setSensors(int sensors) { session_.setSensors(sensors); }
    int sensors() const { return session_.sensors(); }
    // The block road, whether a recording runs or not; `sensor` 1 or 2.
    void measured(double celsius, int sensor = 1);          // a valid block's Temp: the recorder's CurrentTemp
    void figures(const TBlockStats& stats, int sensor = 1); // and its figures, for the hub
    void reading(double celsius, int sensor = 1);           // a true reading
    void notLive(int sensor = 1);                           // none from now on
    bool live(int sensor = 1) const { return session_.live(sensor); }
    double currentTemp(int sensor = 1) const { return session_.currentTemp(sensor); }

    // Where each sample goes, in the order added; what goes out to other
    // programs (the hub, the web page, a database) after them all, and the
    // block road to it too.
    void addSink(SampleSink& sink) { sinks_.push_back(&sink); }
    void removeSink(SampleSink& sink) { std::erase(sinks_, &sink); }
    void addFeed(LiveFeed* feed);
    void removeFeed(LiveFeed* feed);
    // The sound input went away: neither sensor is live from now on.
    void inputLost();

    // A recording starts now: a sample every `intervalMs`, the first one
    // interval on (or at once), numbered from `firstNumber`. Gives the grid's
    // origin on the monotonic clock, from which a recording's length counts.
    std::int64_t start(std::int64_t intervalMs, std::int64_t firstNumber, bool dueAtOnce = false);
    // The grid anew from now, the numbers going on from `nextNumber`.
    void regrid(std::int64_t intervalMs, bool dueAtOnce, std::int64_t nextNumber)
    {
        session_.regrid(intervalMs, dueAtOnce, nextNumber);
    }

    // What a tick took: the sample as its sinks left it, their news in order,
    // and the first refusal among them.
    struct Taken {
        RecordedSample recorded;
        std::vector<std::string> news;
        Result<> refused;
    };
    // A tick: the sample taken and handed on, when one is due.
    std::optional<Taken> tick();

    std::int64_t msUntilDue() const { return session_.msUntilDue(); }
    std::int64_t dueMs() const { return session_.dueMs(); }
    std::int64_t intervalMs() const { return session_.intervalMs(); }
    // The number the next sample gets: how many there are in a log numbered from 0.
    std::int64_t nextNumber() const { return session_.nextNumber(); }
    void renumber(std::int64_t next) { session_.renumber(next); }
    // Samples taken since the recorder was made, and the last of them.
    std::int64_t samples() const { return samples_; }
    const std::optional<TimedSample>& last() const { return last_; }

    // The log's line of a sample: "n;temp", one decimal in the user's format.
    std::string logLine(std::int64_t number, double celsius) const;

private:
    const Clock& clock_;
    FormatSettings fs_;
    RecordingSession session_;
    std::vector<SampleSink*> sinks_;
    std::vector<LiveFeed*> feeds_;
    std::int64_t samples_ = 0;
    std::optional<TimedSample> last_;
};

} // namespace kivo
