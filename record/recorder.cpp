// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/recorder.h"

#include "measure/live_feed.h"
#include "platform/number_text.h"

namespace kivo {

// Passes a block's values to the recording session first and then to the feeds (figures go to the
// feeds alone), and on a due tick builds one sample that runs through the sinks in the order added
// and then through the feeds. They all get the same record by reference, so what one changes in it
// the later ones see, and the numbering and the last sample are taken from what they leave.
void Recorder::measured(double celsius, int sensor)
{
    session_.measured(celsius, sensor);
    for (LiveFeed* feed : feeds_)
        feed->measured(celsius, sensor);
}

void Recorder::figures(const TBlockStats& stats, int sensor)
{
    for (LiveFeed* feed : feeds_)
        feed->figures(stats, sensor);
}

void Recorder::reading(double celsius, int sensor)
{
    session_.reading(celsius, sensor);
    for (LiveFeed* feed : feeds_)
        feed->reading(celsius, sensor);
}

void Recorder::notLive(int sensor)
{
    session_.notLive(sensor);
    for (LiveFeed* feed : feeds_)
        feed->notLive(sensor);
}

void Recorder::addFeed(LiveFeed* feed)
{
    feeds_.push_back(feed);
}

void Recorder::removeFeed(LiveFeed* feed)
{
    // Removes each entry equal to this pointer, so a feed added twice goes at once and one never
    // added changes nothing.
    std::erase(feeds_, feed);
}

void Recorder::inputLost()
{
    session_.notLive(1);
    session_.notLive(2);
    for (LiveFeed* feed : feeds_)
        feed->inputLost();
}

std::int64_t Recorder::start(std::int64_t intervalMs, std::int64_t firstNumber, bool dueAtOnce)
{
    return session_.start(intervalMs, firstNumber, dueAtOnce);
}

std::optional<Recorder::Taken> Recorder::tick()
{
    std::optional<TimedSample> sample = session_.tick();
    if (!sample)
        return std::nullopt;
    Taken taken;
    taken.recorded.sample = *sample;
    taken.recorded.currentTemp = session_.currentTemp();
    taken.recorded.logLine = logLine(sample->number, taken.recorded.currentTemp);
    if (sample->second) {
        taken.recorded.currentTemp2 = session_.currentTemp(2);
        taken.recorded.logLine2 = logLine(sample->number, taken.recorded.currentTemp2);
    }
    const auto handTo = [&taken](SampleSink& sink) {
        Result<std::string> said = sink.take(taken.recorded);
        if (!said) {
            // A refusal doesn't stop the road: later sinks and feeds still get the sample.
            // `refused` starts as success, so the first failure is stored and later ones are
            // dropped.
            if (taken.refused)
                taken.refused = said.failure();
        } else if (!said->empty()) {
            taken.news.push_back(std::move(*said));
        }
    };
    for (SampleSink* sink : sinks_)
        handTo(*sink);
    for (LiveFeed* feed : feeds_)
        handTo(*feed);
    // A continued log may have renumbered the sample; the numbers go on from it.
    session_.renumber(taken.recorded.sample.number + 1);
    ++samples_;
    last_ = taken.recorded.sample;
    return taken;
}

std::string Recorder::logLine(std::int64_t number, double celsius) const
{
    return std::to_string(number) + ";" + FormatFixed(celsius, 1, fs_);
}

} // namespace kivo
