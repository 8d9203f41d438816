// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's sound input through PulseAudio (or PipeWire's PulseAudio
// service): 44100 Hz, mono, 8-bit unsigned, in fragments of whole blocks
// (DeliveryFor: one to four blocks of 46 ms).
// libpulse runs in a thread of its own and hands the sound over as posted
// calls. The caller's thread never waits for the server beyond a short look
// at whether one answers at all; a server that goes away, freezes or loses
// the device is noticed, reported once, and connected to again until it
// delivers.
#include "capture/supervised_input.h"

#include <functional>
#include <memory>
#include <string>

namespace kivo {

class PulseInputSource : public SupervisedInput {
public:
    // An empty name is the server's default input, followed when it changes.
    explicit PulseInputSource(std::string name, InputSupervisor::Timing timing = {}, int blocksPerDelivery = 1,
                              int channel = -1);
    ~PulseInputSource() override;
    PulseInputSource(const PulseInputSource&) = delete;
    PulseInputSource& operator=(const PulseInputSource&) = delete;

    // Connects and waits at most FirstAnswerMs for the server's first answer:
    // a missing server or input is refused at once; a silent one is left to
    // the supervisor, which reports it as lost once its attempt times out.
    Result<> available() override;
    Result<> start() override;
    void stop() override;

    static constexpr int FirstAnswerMs = 60;

    struct Session;

private:
    void connect() override;
    void teardown() override;

    friend struct Session; // its calls from libpulse's thread land on receiver_

    std::string name_;
    int blocksPerDelivery_;
    int channel_ = -1; // of a stereo recording, the one measured; -1: recorded in mono
    std::unique_ptr<Session> session_;
};

} // namespace kivo
