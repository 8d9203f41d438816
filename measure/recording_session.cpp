// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/recording_session.h"

namespace kivo {

// Runs a recording on monotonic time: start gives both samplers and the grid one shared origin,
// tick asks the grid whether a sample is due, and sampleNow reads the samplers and adds wall time.
std::int64_t RecordingSession::start(std::int64_t intervalMs, std::int64_t firstNumber, bool dueAtOnce)
{
    const std::int64_t mono = clock_.monotonicMs();
    sampler_.restart(mono);
    second_.restart(mono);
    schedule_.restart(mono, intervalMs, dueAtOnce);
    number_ = firstNumber;
    return mono;
}

void RecordingSession::regrid(std::int64_t intervalMs, bool dueAtOnce, std::int64_t nextNumber)
{
    schedule_.restart(clock_.monotonicMs(), intervalMs, dueAtOnce);
    number_ = nextNumber;
}

std::optional<TimedSample> RecordingSession::tick()
{
    if (!schedule_.tick(clock_.monotonicMs()))
        return std::nullopt;
    return sampleNow(number_++);
}

TimedSample RecordingSession::sampleNow(std::int64_t number)
{
    // One monotonic reading serves both sensors, so their validity windows close and reopen
    // together; a sample off the grid moves those windows too.
    const std::int64_t mono = clock_.monotonicMs();
    const Sampler::Sample taken = sampler_.take(mono);
    const std::int64_t now = clock_.nowMs();
    TimedSample sample = MakeTimedSample(now, clock_.local(now).utcOffsetMinutes, number, taken);
    if (two_) {
        const Sampler::Sample second = second_.take(mono);
        sample.second = SensorSample{second.temperature, second.valid};
    }
    return sample;
}

} // namespace kivo
