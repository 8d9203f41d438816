// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's sound inputs: libpulse on Linux, Qt Multimedia elsewhere.
#include "capture/input_source.h"
#include "capture/input_supervisor.h"

#include <memory>
#include <string>
#include <vector>

namespace kivo {

struct AudioInputInfo {
    std::string id;          // a stable name
    std::string description; // what the user reads
    bool monitor = false;    // what the computer plays, not a microphone or line input
    bool isDefault = false;  // the system's default input
};

// Lists the inputs, waiting a few seconds at most. Refused with a sentence
// when the sound system does not answer.
Result<std::vector<AudioInputInfo>> ListSystemInputs();

// An input by its name or description; an empty name is the system's default,
// followed when the user changes it. The sound server hands over
// `blocksPerDelivery` blocks at a time: the fewer, the sooner a block is
// seen; the more, the less often both sides wake (the window takes three,
// a logger four). `timing` is the loss-and-retry rules' (tests shorten it).
// `channel` 0 or 1 records the input in stereo and measures its left or
// right channel; -1 records it in mono, as the sound system mixes it.
std::unique_ptr<InputSource> MakeSystemInput(const std::string& name, int blocksPerDelivery = 1,
                                             InputTiming timing = {}, int channel = -1);

// The process's end, given its exit code, once the application object is gone.
// Qt 6.4's PulseAudio back end lets go of the server in the C library's exit
// handlers without holding its own loop's lock, and one of its threads then at
// times crashes (2 ends in 100 under load): once the Qt sound path was used,
// the streams are stopped already, so this flushes standard output and error
// and ends before those handlers. Otherwise it gives the code back to return.
int EndAfterSound(int code);

} // namespace kivo
