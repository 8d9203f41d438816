// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where device 0's samples come from: the sound card, a simulated sensor or a file.
// A source delivers 8-bit unsigned samples at 44100 Hz on the GUI thread:
// mono, or both channels of a stereo input for two sensors.
#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kivo {

// The channel asked of an input or a file: its first two, a frame of two
// samples (left, right) after another, a sensor on each.
constexpr int BothChannels = -2;

class InputSource {
public:
    virtual ~InputSource() = default;

    // Whether the input exists at all; refused with what is missing when not.
    virtual Result<> available() = 0;
    // Begins delivering; refused with a sentence when the input will not start.
    virtual Result<> start() = 0;
    // Stops delivering; no callback runs after it returns.
    virtual void stop() = 0;

    std::function<void(const std::uint8_t* samples, std::size_t n)> onData;
    // The input broke down for good while running: one sentence.
    std::function<void(const std::string& sentence)> onFailure;
    // A live input lost its sound (the sound server went away or froze, the
    // device was removed) and tries to get it back by itself: one sentence,
    // once an outage; onRestored once sound flows again.
    // onLost hands the reason in a few words ("the sound server went away");
    // each view words the rest, for its own way of ending the tries.
    std::function<void(const std::string& reason)> onLost;
    std::function<void()> onRestored;
};

using SourceFactory = std::function<std::unique_ptr<InputSource>()>;

} // namespace kivo
