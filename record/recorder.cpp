// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/recorder.h"

#include "hub/hub_feed.h"
#include "platform/number_text.h"

namespace kivo {

void Recorder::measured(double celsius, int sensor)
{
    session_.measured(celsius, sensor);
    if (hub_)
        hub_->measured(celsius, sensor);
}

void Recorder::figures(const TBlockStats& stats, int sensor)
{
    if (hub_)
        hub_->figures(stats, sensor);
}

void Recorder::reading(double celsius, int sensor)
{
    session_.reading(celsius, sensor);
    if (hub_)
        hub_->reading(celsius, sensor);
}

void Recorder::notLive(int sensor)
{
    session_.notLive(sensor);
    if (hub_)
        hub_->notLive(sensor);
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
            if (taken.refused)
                taken.refused = said.failure();
        } else if (!said->empty()) {
            taken.news.push_back(std::move(*said));
        }
    };
    for (SampleSink* sink : sinks_)
        handTo(*sink);
    if (hub_)
        handTo(*hub_);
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
