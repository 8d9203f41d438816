#include "paced_source.h"

namespace kivo {

PacedSource::PacedSource()
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(40); // about a block's worth at a time, as a sound server hands it over
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

bool PacedSource::start(std::string&)
{
    delivered_ = 0;
    clock_.start();
    timer_.start();
    return true;
}

void PacedSource::stop()
{
    timer_.stop();
}

void PacedSource::tick()
{
    const std::int64_t due = clock_.nsecsElapsed() * 44100 / 1000000000;
    std::int64_t n = due - delivered_;
    // After a long stall (a debugger, a suspended machine) skip ahead rather
    // than flood the queue: a card would have lost that signal too.
    if (n > 44100) {
        delivered_ = due - 44100;
        n = 44100;
    }
    if (n <= 0)
        return;
    chunk_.resize(static_cast<std::size_t>(n));
    generate(chunk_.data(), chunk_.size());
    delivered_ += n;
    if (onData)
        onData(chunk_.data(), chunk_.size());
}

} // namespace kivo
