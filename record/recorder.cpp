// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/recorder.h"

#include "hub/hub_feed.h"
#include "platform/number_text.h"

namespace kivo {

void Recorder::measured(double celsius)
{
    session_.measured(celsius);
    if (hub_)
        hub_->measured(celsius);
}

void Recorder::figures(const TBlockStats& stats)
{
    if (hub_)
        hub_->figures(stats);
}

void Recorder::reading(double celsius)
{
    session_.reading(celsius);
    if (hub_)
        hub_->reading(celsius);
}

void Recorder::notLive()
{
    session_.notLive();
    if (hub_)
        hub_->notLive();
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
