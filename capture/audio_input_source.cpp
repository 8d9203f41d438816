// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/audio_input_source.h"

#include "measure/block_analysis.h"

#include "capture/wav_file.h"

#include <QAudioSource>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace kivo {

namespace {

const char* const NoInputs = "there is no sound input on this computer (or no sound server running)";

bool IsMonitorName(const QString& id)
{
    // What the computer plays, where the system offers it as an input
    // (PulseAudio and PipeWire name such inputs after their output).
    return id.endsWith(QLatin1String(".monitor"));
}

Result<QAudioDevice> FindInput(const std::string& name)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (inputs.isEmpty())
        return Failure{Fault::NotFound, NoInputs};
    if (name.empty()) {
        const QAudioDevice standard = QMediaDevices::defaultAudioInput();
        return standard.isNull() ? inputs.first() : standard;
    }
    const QString wanted = QString::fromStdString(name);
    for (const QAudioDevice& d : inputs)
        if (QString::fromUtf8(d.id()) == wanted || d.description() == wanted)
            return d;
    return Failure{Fault::NotFound, "there is no sound input named '" + name + "'"};
}

QAudioFormat CaptureFormat(const QAudioDevice& device, bool& wide, int channels = 1)
{
    QAudioFormat format;
    format.setSampleRate(int(SampleRate));
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::UInt8);
    wide = !device.isFormatSupported(format);
    if (wide)
        format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

std::string ErrorReason(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError: return "the sound input could not be opened";
    case QAudio::IOError: return "the sound input stopped delivering sound";
    case QAudio::FatalError: return "the sound system stopped answering";
    default: return "the sound input failed";
    }
}

// On the sound thread: every connection's input stops (at the end); the
// connections that follow the default input move to a new one.
void CloseAllConnections();
void InputsChanged();

// The thread of every Qt sound object of the process, and the only one that
// calls Qt Multimedia. Qt's PulseAudio back end keeps its link to the server in
// the thread that first uses it and makes it again there, by a timer, after
// the server went away; its inputs must live there too, and two threads that
// use it race at the process's end. So this thread opens one input first, then
// runs the connections and answers the questions, as long as the process.
class SoundThread : public QThread {
public:
    // Runs `call` on the sound thread, after what was posted before, and never
    // inside another call: Qt's back end runs the thread's events while it
    // stops an input, and a connection must not be made or dropped in there.
    static void Post(std::function<void()> call)
    {
        static SoundThread* const thread = [] {
            auto* t = new SoundThread; // never deleted: Qt may hold it inside a frozen server's open
            instance_ = t;
            t->start();
            qAddPostRoutine(&SoundThread::End);
            return t;
        }();
        {
            std::lock_guard lock(thread->mutex_);
            thread->calls_.push_back(std::move(call));
        }
        QMetaObject::invokeMethod(
            &thread->home_, [t = thread] { t->drain(); }, Qt::QueuedConnection);
    }

    // Runs `call` on the sound thread and waits for its answer at most
    // `timeoutMs`: none when the thread is held (by a frozen server's open).
    template <typename R> static std::optional<R> Ask(std::function<R()> call, int timeoutMs)
    {
        struct Answer {
            std::mutex mutex;
            std::condition_variable cv;
            std::optional<R> value;
        };
        auto answer = std::make_shared<Answer>();
        Post([answer, call = std::move(call)] {
            R value = call();
            std::lock_guard lock(answer->mutex);
            answer->value = std::move(value);
            answer->cv.notify_all();
        });
        std::unique_lock lock(answer->mutex);
        answer->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return answer->value.has_value(); });
        return answer->value;
    }

private:
    SoundThread()
    {
        setObjectName("kivo-sound");
        home_.moveToThread(this);
    }

    // At the application's end, before Qt's back end goes: the inputs still
    // open are stopped where they live, then the loop ends, each waited for a
    // bounded time (a frozen server may hold the thread).
    static void End()
    {
        (void)Ask<bool>(
            [] {
                CloseAllConnections();
                return true;
            },
            2000);
        instance_->quit();
        instance_->wait(QDeadlineTimer(2000));
    }

    void run() override
    {
        {
            bool wide = false;
            const QAudioDevice device = QMediaDevices::defaultAudioInput();
            QAudioSource first(device, CaptureFormat(device, wide));
            first.start();
            first.stop();
        }
        QMediaDevices devices;
        QObject::connect(&devices, &QMediaDevices::audioInputsChanged, &devices, [] { InputsChanged(); });
        exec();
    }

    void drain()
    {
        if (draining_)
            return; // the outer drain goes on with it
        draining_ = true;
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(mutex_);
                if (calls_.empty())
                    break;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
        draining_ = false;
    }

    QObject home_; // posted calls run here
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
    bool draining_ = false; // the sound thread's own
    static inline SoundThread* instance_ = nullptr;

public:
    static bool Used() { return instance_ != nullptr; }
};

} // namespace

// How long a question to the sound thread may take: the first one waits for
// Qt's back end to find the server.
constexpr int AnswerMs = 3000;
const char* const NoAnswer = "the sound server does not answer";

Result<std::vector<AudioInputInfo>> ListSystemInputs()
{
    using Inputs = Result<std::vector<AudioInputInfo>>;
    std::optional<Inputs> inputs = SoundThread::Ask<Inputs>(
        []() -> Inputs {
            std::vector<AudioInputInfo> list;
            const QAudioDevice standard = QMediaDevices::defaultAudioInput();
            for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
                const QString id = QString::fromUtf8(d.id());
                list.push_back({id.toStdString(), d.description().toStdString(), IsMonitorName(id), d == standard});
            }
            if (list.empty())
                return Failure{Fault::NotFound, NoInputs};
            return list;
        },
        AnswerMs);
    if (!inputs)
        return Failure{Fault::NoAnswer, NoAnswer};
    return std::move(*inputs);
}

std::unique_ptr<InputSource> MakeSystemInput(const std::string& name, int blocksPerDelivery, InputTiming timing,
                                             int channel)
{
    return std::make_unique<AudioInputSource>(name, timing, blocksPerDelivery, channel);
}

// Between an input and one of its connections: the connection posts to its
// owner through it until the owner lets it go.
struct AudioInputSource::Link {
    Link(AudioInputSource* o, int g) : owner(o), generation(g) {}

    template <typename F> void post(F call)
    {
        std::lock_guard lock(mutex);
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            &owner->receiver_, [o = owner, g = generation, call = std::move(call)] { call(*o, g); },
            Qt::QueuedConnection);
    }
    void release()
    {
        std::lock_guard lock(mutex);
        owner = nullptr;
    }
    bool released()
    {
        std::lock_guard lock(mutex);
        return owner == nullptr;
    }

    std::mutex mutex;
    AudioInputSource* owner;
    const int generation;
    std::unique_ptr<Connection> connection; // the sound thread's own
};

// One connection to one input, made, read and stopped on the sound thread.
class AudioInputSource::Connection : public QObject {
public:
    Connection(Link& link, int blocksPerDelivery, int channel)
        : link_(link), blocksPerDelivery_(blocksPerDelivery), channel_(std::max(channel, 0)),
          channels_(channel == -1 ? 1 : 2), kept_(channel == BothChannels ? 2 : 1)
    {
        open_.insert(this);
    }
    ~Connection() override
    {
        open_.erase(this);
        close();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open(const std::string& name)
    {
        name_ = name;
        Result<QAudioDevice> device = FindInput(name);
        if (!device) {
            link_.post([why = device.why()](AudioInputSource& o, int g) { o.connectionFailed(g, why); });
            return;
        }
        deviceId_ = device->id();
        source_ = std::make_unique<QAudioSource>(*device, CaptureFormat(*device, wide_, channels_));
        // The server hands over about this much at a time.
        source_->setBufferSize(
            static_cast<qsizetype>(2 * blocksPerDelivery_ * BufferBytes * (wide_ ? 2 : 1) * channels_));
        QObject::connect(source_.get(), &QAudioSource::stateChanged, this, [this] { stateChanged(); });
        io_ = source_->start();
        if (!io_ || source_->error() != QAudio::NoError) {
            const std::string why = io_ ? ErrorReason(source_->error()) : "the sound input would not open";
            link_.post([why](AudioInputSource& o, int g) { o.connectionFailed(g, why); });
            return;
        }
        QObject::connect(io_, &QIODevice::readyRead, this, [this] { read(); });
        link_.post([](AudioInputSource& o, int g) { o.connectionStreaming(g); });
    }

    void close()
    {
        if (!source_)
            return;
        QObject::disconnect(source_.get(), nullptr, nullptr, nullptr);
        source_->stop();
        source_.reset();
        io_ = nullptr;
    }

    // The system's default input changed: a capture of "the default" moves to
    // it without a word, as it does on the libpulse path.
    void inputsChanged()
    {
        if (!name_.empty() || !source_)
            return;
        const QAudioDevice standard = QMediaDevices::defaultAudioInput();
        if (standard.isNull() || standard.id() == deviceId_)
            return;
        close();
        open(name_);
    }

    static inline std::set<Connection*> open_; // the sound thread's own

private:
    void read()
    {
        if (!source_ || source_->state() == QAudio::StoppedState)
            return;
        QByteArray data = io_->readAll();
        if (data.isEmpty()) // reads of nothing happen while a quiet server wakes up
            return;
        if (wide_ || channels_ > 1) {
            // A read may end inside a frame; its first bytes wait for the next read.
            pending_.append(data);
            const qsizetype width = wide_ ? 2 : 1, frame = width * channels_, n = pending_.size() / frame;
            QByteArray narrow(n * kept_, Qt::Uninitialized);
            for (qsizetype i = 0; i < n; ++i)
                for (qsizetype c = 0; c < kept_; ++c) {
                    const char* sample = pending_.constData() + i * frame + (channel_ + c) * width;
                    if (wide_) {
                        short s;
                        std::memcpy(&s, sample, 2);
                        narrow[i * kept_ + c] = static_cast<char>(toUnsigned8(s));
                    } else {
                        narrow[i * kept_ + c] = *sample;
                    }
                }
            pending_.remove(0, n * frame);
            if (n == 0)
                return;
            data = std::move(narrow);
        }
        link_.post([data](AudioInputSource& o, int g) { o.connectionData(g, data); });
    }

    void stateChanged()
    {
        const QAudio::Error error = source_->error();
        if (error == QAudio::NoError || error == QAudio::UnderrunError)
            return;
        link_.post([why = ErrorReason(error)](AudioInputSource& o, int g) { o.connectionFailed(g, why); });
    }

    Link& link_;
    const int blocksPerDelivery_;
    const int channel_;  // the one measured
    const int channels_; // recorded: one (mixed), or two for a chosen one or both
    const int kept_;     // of each frame: one channel's sample, or both (two sensors)
    std::string name_;
    QByteArray deviceId_;
    std::unique_ptr<QAudioSource> source_;
    QIODevice* io_ = nullptr; // the source's, gone with it
    bool wide_ = false;
    QByteArray pending_;
};

namespace {
void CloseAllConnections()
{
    for (AudioInputSource::Connection* c : AudioInputSource::Connection::open_)
        c->close();
}

void InputsChanged()
{
    const std::set<AudioInputSource::Connection*> open = AudioInputSource::Connection::open_;
    for (AudioInputSource::Connection* c : open)
        c->inputsChanged();
}
} // namespace

AudioInputSource::AudioInputSource(std::string name, InputTiming timing, int blocksPerDelivery, int channel)
    : SupervisedInput(timing), name_(std::move(name)), blocksPerDelivery_(std::max(1, blocksPerDelivery)),
      channel_(channel)
{}

AudioInputSource::~AudioInputSource()
{
    stop();
    teardown();
}

Result<> AudioInputSource::available()
{
    std::optional<Result<>> there = SoundThread::Ask<Result<>>(
        [name = name_]() -> Result<> {
            Result<QAudioDevice> device = FindInput(name);
            if (!device)
                return device.failure();
            return {};
        },
        AnswerMs);
    if (!there)
        return Failure{Fault::NoAnswer, NoAnswer};
    return *there;
}

// Never refuses: what available() accepted starts, and a connection that is
// not up yet is the supervisor's to follow (lost, if it never comes).
Result<> AudioInputSource::start()
{
    began(false);
    connect();
    return {};
}

void AudioInputSource::stop()
{
    ended();
    teardown();
}

void AudioInputSource::connect()
{
    teardown();
    auto link = std::make_shared<Link>(this, nextConnection());
    link_ = link;
    SoundThread::Post([link, name = name_, blocks = blocksPerDelivery_, channel = channel_] {
        // Attempts let go before their turn (queued behind a frozen server's open) are not made.
        if (link->released())
            return;
        link->connection = std::make_unique<Connection>(*link, blocks, channel);
        link->connection->open(name);
    });
}

void AudioInputSource::teardown()
{
    if (!link_)
        return;
    std::shared_ptr<Link> link = std::exchange(link_, nullptr);
    link->release();
    SoundThread::Post([link] { link->connection.reset(); });
}

int EndAfterSound(int code)
{
    if (!SoundThread::Used())
        return code;
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace kivo
