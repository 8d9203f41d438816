#include "capture/audio_input_source.h"

#include "measure/block_analysis.h"

#include "capture/wav_file.h"

#include <QAudioSource>
#include <QMediaDevices>

#include <cstring>

namespace kivo {

Result<std::vector<AudioInputInfo>> ListSystemInputs()
{
    std::vector<AudioInputInfo> inputs;
    const QAudioDevice standard = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        inputs.push_back({d.id().toStdString(), d.description().toStdString(), false, d == standard});
    if (inputs.empty())
        return Failure{"there is no sound input on this computer"};
    return inputs;
}

std::unique_ptr<InputSource> MakeSystemInput(const std::string& name, int /*blocksPerDelivery: Qt chooses*/)
{
    return std::make_unique<AudioInputSource>(name);
}

AudioInputSource::AudioInputSource(std::string name) : name_(std::move(name))
{}

AudioInputSource::~AudioInputSource()
{
    stop();
}

Result<> AudioInputSource::available()
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (inputs.isEmpty())
        return Failure{"there is no sound input on this computer (or no sound server running)"};
    if (name_.empty()) {
        device_ = QMediaDevices::defaultAudioInput();
        if (device_.isNull())
            device_ = inputs.first();
        return {};
    }
    const QString name = QString::fromStdString(name_);
    for (const QAudioDevice& d : inputs) {
        if (QString::fromUtf8(d.id()) == name || d.description() == name) {
            device_ = d;
            return {};
        }
    }
    return Failure{"there is no sound input named '" + name_ + "'"};
}

Result<> AudioInputSource::start()
{
    QAudioFormat format;
    format.setSampleRate(int(SampleRate));
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::UInt8);
    wide_ = !device_.isFormatSupported(format);
    if (wide_)
        format.setSampleFormat(QAudioFormat::Int16);
    source_ = std::make_unique<QAudioSource>(device_, format);
    stopping_ = false;
    pending_.clear();
    QObject::connect(source_.get(), &QAudioSource::stateChanged, source_.get(), [this] { stateChanged(); });
    io_ = source_->start();
    if (!io_ || source_->error() != QAudio::NoError) {
        source_.reset();
        io_ = nullptr;
        return Failure{"the sound input would not start"};
    }
    QObject::connect(io_, &QIODevice::readyRead, source_.get(), [this] { readAvailable(); });
    return {};
}

void AudioInputSource::stop()
{
    if (!source_)
        return;
    stopping_ = true;
    QObject::disconnect(source_.get(), nullptr, nullptr, nullptr);
    if (io_)
        QObject::disconnect(io_, nullptr, nullptr, nullptr);
    source_->stop();
    // Stopped from inside one of its own signals (a failure report): the
    // object must outlive that signal, so it goes when the loop is back.
    if (inSignal_)
        source_.release()->deleteLater();
    else
        source_.reset();
    io_ = nullptr;
}

void AudioInputSource::readAvailable()
{
    if (!io_)
        return;
    // Reads of nothing happen, above all while a quiet server wakes up.
    const QByteArray data = io_->readAll();
    if (data.isEmpty() || !onData)
        return;
    if (!wide_) {
        onData(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size()));
        return;
    }
    // A read may end inside a 16-bit sample; its first byte waits for the next read.
    pending_.append(data);
    const auto n = static_cast<std::size_t>(pending_.size()) / 2;
    converted_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        short s;
        std::memcpy(&s, pending_.constData() + 2 * i, 2);
        converted_[i] = toUnsigned8(s);
    }
    pending_.remove(0, static_cast<qsizetype>(2 * n));
    if (n > 0)
        onData(converted_.data(), n);
}

void AudioInputSource::stateChanged()
{
    if (stopping_ || !source_)
        return;
    const QAudio::Error error = source_->error();
    if (error == QAudio::NoError || error == QAudio::UnderrunError)
        return;
    const char* sentence = error == QAudio::OpenError ? "The sound input could not be opened."
                           : error == QAudio::IOError ? "The sound input stopped delivering sound."
                                                      : "The sound input failed: the sound system stopped answering.";
    if (onFailure) {
        inSignal_ = true;
        onFailure(std::string(sentence) + " Capture has stopped; press Start to try again.");
        inSignal_ = false;
    }
}

} // namespace kivo
