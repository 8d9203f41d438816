// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's sound input through Qt Multimedia: 44100 Hz mono 8-bit unsigned,
// or 16-bit reduced to its top byte where the device refuses 8 bits.
// Qt's sound objects live on one thread of ours, since Qt's back ends may wait
// for the sound server inside open (the whole of a freeze) and PulseAudio's
// back end must have its inputs on the thread that keeps its link to the
// server; the caller's thread never waits for the server.
// A connection that fails, or whose sound stops coming, is reported once and
// made anew by the same supervisor as the libpulse input's, until it delivers.
#include "capture/supervised_input.h"
#include "capture/system_input.h"

#include <memory>
#include <string>

namespace kivo {

class AudioInputSource : public SupervisedInput {
public:
    // An empty name is the system's default input, followed when it changes;
    // otherwise an input's id or description.
    explicit AudioInputSource(std::string name, InputTiming timing = {}, int blocksPerDelivery = 1, int channel = -1);
    ~AudioInputSource() override;
    AudioInputSource(const AudioInputSource&) = delete;
    AudioInputSource& operator=(const AudioInputSource&) = delete;

    Result<> available() override;
    Result<> start() override;
    void stop() override;

    class Connection;
    struct Link; // its calls from the sound thread land on receiver_

private:
    void connect() override;
    void teardown() override;

    std::string name_;
    int blocksPerDelivery_;
    int channel_ = -1;           // of a stereo recording, the one measured; -1: recorded in mono
    std::shared_ptr<Link> link_; // to the current connection, on the sound thread
};

} // namespace kivo
