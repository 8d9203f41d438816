#pragma once
// The system's sound input through PulseAudio (or PipeWire's PulseAudio
// service): 44100 Hz, mono, 8-bit unsigned, in fragments of whole blocks
// (DeliveryFor: one to four blocks of 46 ms).
// libpulse runs in a thread of its own and hands the sound over as posted
// calls. The caller's thread never waits for the server beyond a short look
// at whether one answers at all; a server that goes away, freezes or loses
// the device is noticed, reported once, and connected to again until it
// delivers.
#include "capture/input_source.h"
#include "capture/input_supervisor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace kivo {

class PulseInputSource : public InputSource, private InputSupervisor::Actions {
public:
    // An empty name is the server's default input, followed when it changes.
    explicit PulseInputSource(std::string name, InputSupervisor::Timing timing = {}, int blocksPerDelivery = 1);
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
    void lost(const std::string& reason) override;
    void restored() override;
    std::int64_t now() const { return clock_.elapsed(); }

    friend struct Session;
    void sessionStreaming(int generation);
    void sessionFailed(int generation, const std::string& reason);
    void sessionData(int generation, const QByteArray& bytes);

    std::string name_;
    int blocksPerDelivery_;
    QObject receiver_; // posted calls from libpulse's thread land here, and die with it
    QTimer ticker_;
    QElapsedTimer clock_;
    InputSupervisor supervisor_;
    std::unique_ptr<Session> session_;
    int generation_ = 0;
    bool started_ = false;
};

} // namespace kivo
