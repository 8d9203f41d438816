#pragma once
// The system's sound input through Qt Multimedia: 44100 Hz mono 8-bit unsigned,
// or 16-bit reduced to its top byte where the device refuses 8 bits.
#include "capture/system_input.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QIODevice>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QAudioSource;

namespace kivo {

class AudioInputSource : public InputSource {
public:
    // An empty name is the first input; otherwise an input's id or description.
    explicit AudioInputSource(std::string name);
    ~AudioInputSource() override;
    AudioInputSource(const AudioInputSource&) = delete;
    AudioInputSource& operator=(const AudioInputSource&) = delete;
    Result<> available() override;
    Result<> start() override;
    void stop() override;

private:
    void readAvailable();
    void stateChanged();

    std::string name_;
    QAudioDevice device_;
    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> io_; // the audio source may delete it when it fails
    bool wide_ = false;
    bool stopping_ = false;
    bool inSignal_ = false;
    std::vector<std::uint8_t> converted_;
    QByteArray pending_;
};

} // namespace kivo
