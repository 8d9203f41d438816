// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A source that makes its samples itself and hands them over in real time, as
// a sound card would: every `blocksPerDelivery` blocks' time (46 ms each), as
// many frames as the clock says are due.
#include "capture/input_source.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <vector>

namespace kivo {

class PacedSource : public InputSource {
public:
    // `channels` 2: each frame is two samples, the left and the right.
    explicit PacedSource(int blocksPerDelivery = 1, int channels = 1);
    Result<> start() override;
    void stop() override;

    // Samples due after `ns` nanoseconds at 44100 Hz, exact and without
    // overflow for any time a process can run.
    static std::int64_t samplesDue(std::int64_t ns);

    // Hands over what is due now; the timer calls it. Tests call it with their own clock.
    void pump();
    // Nanoseconds since start(); a steady clock unless a test sets its own.
    void setClock(std::function<std::int64_t()> nanosecondsSinceStart)
    {
        clockOverride_ = std::move(nanosecondsSinceStart);
    }

protected:
    // Fills n samples (whole frames), continuing where the last call ended.
    virtual void generate(std::uint8_t* dst, std::size_t n) = 0;

private:
    QTimer timer_;
    QElapsedTimer clock_;
    std::function<std::int64_t()> clockOverride_;
    std::int64_t delivered_ = 0; // frames
    std::size_t channels_ = 1;
    std::vector<std::uint8_t> chunk_;
};

} // namespace kivo
