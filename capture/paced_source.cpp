// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/paced_source.h"

#include "measure/block_analysis.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {
constexpr std::int64_t Rate = SampleRate;
constexpr std::int64_t NsPerSecond = 1000000000;
} // namespace

PacedSource::PacedSource(int blocksPerDelivery, int channels) : channels_(channels == 2 ? 2 : 1)
{
    // As the sound server hands them over: a block is 2048 samples, 46.4 ms.
    const auto blocks = std::max(1, blocksPerDelivery);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(static_cast<int>(std::lround(blocks * double(BufferBytes) * 1000 / Rate)));
    QObject::connect(&timer_, &QTimer::timeout, [this] { pump(); });
}

std::int64_t PacedSource::samplesDue(std::int64_t ns)
{
    // Whole seconds and the rest apart: ns * 44100 would overflow after 58 hours.
    return ns / NsPerSecond * Rate + ns % NsPerSecond * Rate / NsPerSecond;
}

Result<> PacedSource::start()
{
    delivered_ = 0;
    clock_.start();
    timer_.start();
    return {};
}

void PacedSource::stop()
{
    timer_.stop();
}

void PacedSource::pump()
{
    const std::int64_t due = samplesDue(clockOverride_ ? clockOverride_() : clock_.nsecsElapsed());
    std::int64_t n = due - delivered_;
    // After a long stall (a debugger, a suspended machine) skip ahead rather
    // than flood the queue: a card would have lost that signal too.
    if (n > Rate) {
        delivered_ = due - Rate;
        n = Rate;
    }
    if (n <= 0)
        return;
    chunk_.resize(static_cast<std::size_t>(n) * channels_);
    generate(chunk_.data(), chunk_.size());
    delivered_ += n;
    if (onData)
        onData(chunk_.data(), chunk_.size());
}

} // namespace kivo
