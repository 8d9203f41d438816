// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The --input choice: the system's sound input (the first, or one by name), the
// simulated sensor, or a sound file played as if live.
#include "capture/input_source.h"
#include "capture/simulated_sensor.h"
#include "platform/result.h"

#include <string>

namespace kivo {

struct InputChoice {
    enum class Kind { System, Simulate, File };
    Kind kind = Kind::System;
    std::string name;                              // System: id or description (empty: the first input); File: the path
    double celsius = 25;                           // Simulate
    double swing = 0;                              // Simulate: degrees either side, over two minutes
    SensorCircuit circuit = SensorCircuit::Design; // Simulate: which sensor
    int blocksPerDelivery = 1;                     // how many blocks a delivery brings; see DeliveryFor
    // --channel: of a stereo input or file, the one measured (0 the left, 1 the
    // right); -1 when not asked: a file's first channel, an input recorded in mono.
    int channel = -1;
    // Two sensors, one on each channel of a stereo input or file (--sensors
    // 2, or a simulated pair "simulate:C1,C2"): both channels are delivered.
    int sensors = 1;
    double celsius2 = 25, swing2 = 0; // Simulate: the second sensor
};

// Who takes the input, and so how many blocks each delivery brings. Every
// block is measured, in order, whatever the number; fewer deliveries are
// fewer wake-ups of the sound server and of Kivo.
enum class InputUse {
    Analyse, // a CSV line a block, as the block comes: one
    // The window paints at most ten times a second: three blocks (139 ms) a
    // delivery, so it paints as they come, about seven times a second.
    Window,
    Record, // shows nothing between samples: four blocks (0.19 s)
};
int DeliveryFor(InputUse use);

// "default", "simulate[:C[~S]]", "simulate-ntc[:C[~S]]", "simulate-ntc-r2[:C[~S]]", a sound file, or an input's id or
// description; a simulator with two temperatures ("simulate:20,30~2") is two
// sensors. Refused with the reason when the text names nothing sensible.
Result<InputChoice> ParseInputChoice(const std::string& text);

SourceFactory MakeSourceFactory(const InputChoice& choice);
// The channel a file is opened with for this choice (WavFile::Open's).
int ChannelRead(const InputChoice& choice);

} // namespace kivo
