#pragma once
// The system's sound input through Qt Multimedia: 44100 Hz mono 8-bit unsigned,
// or 16-bit reduced to its top byte where the device refuses 8 bits.
// Qt's sound objects live on one thread of ours, since Qt's back ends may wait
// for the sound server inside open (the whole of a freeze) and PulseAudio's
// back end must have its inputs on the thread that keeps its link to the
// server; the caller's thread never waits for the server.
// A connection that fails, or whose sound stops coming, is reported once and
// made anew by the same supervisor as the libpulse input's, until it delivers.
#include "capture/input_supervisor.h"
#include "capture/system_input.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

namespace kivo {

class AudioInputSource : public InputSource, private InputSupervisor::Actions {
public:
    // An empty name is the system's default input, followed when it changes;
    // otherwise an input's id or description.
    explicit AudioInputSource(std::string name, InputTiming timing = {}, int blocksPerDelivery = 1);
    ~AudioInputSource() override;
    AudioInputSource(const AudioInputSource&) = delete;
    AudioInputSource& operator=(const AudioInputSource&) = delete;

    Result<> available() override;
    Result<> start() override;
    void stop() override;

    class Connection;
    struct Link;

private:
    void connect() override;
    void teardown() override;
    void lost(const std::string& reason) override;
    void restored() override;
    std::int64_t now() const { return clock_.elapsed(); }

    friend class Connection;
    void connectionStreaming(int generation);
    void connectionFailed(int generation, const std::string& reason);
    void connectionData(int generation, const QByteArray& bytes);
    void connectTo(const std::string& name);

    std::string name_;
    int blocksPerDelivery_;
    QObject receiver_; // the connections' posted calls land here, and die with it
    QTimer ticker_;
    QElapsedTimer clock_;
    InputSupervisor supervisor_;
    std::shared_ptr<Link> link_; // to the current connection, on the sound thread
    int generation_ = 0;
    bool started_ = false;
};

} // namespace kivo
