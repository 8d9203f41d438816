// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/pulse_input_source.h"

#include "measure/block_analysis.h"

#include "capture/system_input.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace kivo {

namespace {

constexpr int ListTimeoutMs = 3000;

Failure contextFailure(pa_context* ctx, bool wasReady)
{
    const int err = pa_context_errno(ctx);
    if (!wasReady && (err == PA_ERR_CONNECTIONREFUSED || err == PA_ERR_INVALIDSERVER))
        return {Fault::NotFound, "no sound server is running"};
    if (wasReady)
        return {Fault::Other, "the sound server went away"};
    return {Fault::Refused, std::string("the sound server refused the connection (") + pa_strerror(err) + ")"};
}

// libpulse's handles, each let go by its own function.
struct OperationUnref {
    void operator()(pa_operation* op) const { pa_operation_unref(op); }
};
using Operation = std::unique_ptr<pa_operation, OperationUnref>;

// A recording stream let go: no callback of it runs any more.
struct StreamDrop {
    void operator()(pa_stream* stream) const
    {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};
using Stream = std::unique_ptr<pa_stream, StreamDrop>;

// A request's handle, dropped at once: its answer comes through its callback.
// False when the request could not be sent.
bool Sent(pa_operation* op)
{
    return Operation(op) != nullptr;
}

// A threaded mainloop with a context, torn down in the order libpulse wants,
// on every way out: the thread first, so no callback runs while the rest goes.
// Whoever has a stream on it drops it between stopThread() and the end.
struct Connection {
    pa_threaded_mainloop* ml = nullptr;
    pa_context* ctx = nullptr;
    bool threadRunning = false;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    Result<> open(const char* appName, pa_context_notify_cb_t stateCb, void* userdata)
    {
        const Failure noSetUp{Fault::Other, "the sound system could not be set up"};
        ml = pa_threaded_mainloop_new();
        if (!ml)
            return noSetUp;
        ctx = pa_context_new(pa_threaded_mainloop_get_api(ml), appName);
        if (!ctx)
            return noSetUp;
        pa_context_set_state_callback(ctx, stateCb, userdata);
        // Our own time limit instead of libpulse's 30 s; never start a server.
        if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return contextFailure(ctx, false);
        if (pa_threaded_mainloop_start(ml) < 0)
            return noSetUp;
        threadRunning = true;
        return {};
    }

    void stopThread()
    {
        if (ml && threadRunning)
            pa_threaded_mainloop_stop(ml);
        threadRunning = false;
    }

    void close()
    {
        stopThread();
        if (ctx) {
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
            ctx = nullptr;
        }
        if (ml) {
            pa_threaded_mainloop_free(ml);
            ml = nullptr;
        }
    }
};

} // namespace

// One connection attempt and, once it stands, its recording stream. Everything
// below runs on libpulse's thread with its lock held, except begin() and the
// destructor, which run on the owner's thread while that thread is stopped.
struct PulseInputSource::Session {
    enum class Verdict { Pending, Streaming, Failed };

    Session(PulseInputSource* source, int number, std::string name, int blocksPerDelivery, int measured)
        : owner(source), generation(number), wanted(std::move(name)),
          deliveryBytes(static_cast<std::uint32_t>(blocksPerDelivery) * BufferBytes *
                        (measured == BothChannels ? 2 : 1)),
          channel(std::max(measured, 0)), channels(measured == -1 ? 1 : 2), kept(measured == BothChannels ? 2 : 1)
    {}
    // The thread stops, the stream goes; the connection closes after, as a member.
    ~Session()
    {
        connection.stopThread();
        stream.reset();
    }
    // libpulse holds `this` in its callbacks.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool begin()
    {
        const auto opened = connection.open("Kivo", &Session::contextState, this);
        if (!opened)
            fail(opened.failure());
        return bool(opened);
    }

    // The first answer, for available(): a verdict within `ms`, or Pending.
    struct Answer {
        Verdict verdict = Verdict::Pending;
        Failure why; // of a failed one
    };
    Answer waitForVerdict(int ms)
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return verdict != Verdict::Pending; });
        return {verdict, verdictWhy};
    }

    template <typename F> void post(F&& call)
    {
        QMetaObject::invokeMethod(&owner->receiver_, std::forward<F>(call), Qt::QueuedConnection);
    }

    void setVerdict(Verdict v, const Failure& why)
    {
        std::lock_guard lock(mutex);
        if (verdict != Verdict::Pending)
            return;
        verdict = v;
        verdictWhy = why;
        cv.notify_all();
    }

    void fail(const Failure& reason)
    {
        if (failed)
            return;
        failed = true;
        setVerdict(Verdict::Failed, reason);
        post([o = owner, g = generation, why = reason.why] { o->connectionFailed(g, why); });
    }

    static void contextState(pa_context* ctx, void* userdata)
    {
        auto* s = static_cast<Session*>(userdata);
        switch (pa_context_get_state(ctx)) {
        case PA_CONTEXT_READY:
            s->ready = true;
            if (s->wanted.empty()) {
                // Follow the server's default input when the user changes it.
                pa_context_set_subscribe_callback(ctx, &Session::serverChanged, s);
                Sent(pa_context_subscribe(ctx, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));
                s->openStream(nullptr);
            } else if (!Sent(pa_context_get_source_info_list(ctx, &Session::sourceFound, s))) {
                s->fail(contextFailure(ctx, true));
            }
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: s->fail(contextFailure(ctx, s->ready)); break;
        default: break;
        }
    }

    // --input NAME takes a source's name or its description.
    static void sourceFound(pa_context* ctx, const pa_source_info* info, int eol, void* userdata)
    {
        auto* s = static_cast<Session*>(userdata);
        if (eol < 0) {
            s->fail(contextFailure(ctx, true));
            return;
        }
        if (eol == 0 && info) {
            if (s->device.empty() && (s->wanted == info->name || (info->description && s->wanted == info->description)))
                s->device = info->name;
            return;
        }
        if (s->device.empty())
            s->fail({Fault::NotFound, "there is no sound input named '" + s->wanted + "'"});
        else
            s->openStream(s->device.c_str());
    }

    void openStream(const char* dev)
    {
        const pa_sample_spec format{PA_SAMPLE_U8, SampleRate, channels};
        stream.reset(pa_stream_new(connection.ctx, "Kivo", &format, nullptr));
        if (!stream) {
            fail(contextFailure(connection.ctx, true));
            return;
        }
        pa_stream_set_state_callback(stream.get(), &Session::streamState, this);
        pa_stream_set_read_callback(stream.get(), &Session::readable, this);
        pa_stream_set_suspended_callback(stream.get(), &Session::suspended, this);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr); // the server's choice, but for:
        // Without it an idle server hands over 2 s at a time. A block's worth
        // (46 ms) or more: smaller fragments cost the sound server and this
        // process a wake-up each and give the analysis nothing sooner.
        attr.fragsize = deliveryBytes / kept * channels;
        // A named input stays that input: if it goes away, the stream ends and
        // the supervisor waits for it to come back.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (dev ? PA_STREAM_DONT_MOVE : 0));
        if (pa_stream_connect_record(stream.get(), dev, &attr, flags) < 0)
            fail(contextFailure(connection.ctx, true));
    }

    static void streamState(pa_stream* stream, void* userdata)
    {
        auto* s = static_cast<Session*>(userdata);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            s->setVerdict(Verdict::Streaming, {Fault::Other, {}});
            s->post([o = s->owner, g = s->generation] { o->connectionStreaming(g); });
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            if (pa_context_get_state(s->connection.ctx) != PA_CONTEXT_READY)
                s->fail(contextFailure(s->connection.ctx, true));
            else
                s->fail({Fault::Other, s->wanted.empty() ? "the sound server ended the recording"
                                                         : "the sound input '" + s->wanted + "' went away"});
            break;
        default: break;
        }
    }

    static void readable(pa_stream* stream, size_t, void* userdata)
    {
        auto* s = static_cast<Session*>(userdata);
        QByteArray& bytes = s->pending;
        const void* data = nullptr;
        size_t n = 0;
        while (pa_stream_peek(stream, &data, &n) == 0 && n > 0) {
            if (!data) // a hole: silence keeps the time right
                bytes.append(static_cast<qsizetype>(n / s->channels * s->kept), char(128));
            else if (s->channels == s->kept) // mono, or both channels of two sensors
                bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(n));
            else // whole frames, of which the chosen channel's samples are measured
                for (size_t i = static_cast<size_t>(s->channel); i < n; i += s->channels)
                    bytes.append(static_cast<const char*>(data)[i]);
            pa_stream_drop(stream);
        }
        // Whole blocks only: the window's thread wakes once a block.
        if (bytes.size() >= qsizetype(s->deliveryBytes)) {
            s->post([o = s->owner, g = s->generation, bytes] { o->connectionData(g, bytes); });
            bytes = QByteArray();
            bytes.reserve(2 * s->deliveryBytes);
        }
    }

    static void suspended(pa_stream* stream, void* userdata)
    {
        if (pa_stream_is_suspended(stream) == 1)
            static_cast<Session*>(userdata)->fail({Fault::Other, "the sound input was suspended"});
    }

    static void serverChanged(pa_context* ctx, pa_subscription_event_type_t, uint32_t, void* userdata)
    {
        Sent(pa_context_get_server_info(ctx, &Session::serverInfo, userdata));
    }

    static void serverInfo(pa_context* ctx, const pa_server_info* info, void* userdata)
    {
        auto* s = static_cast<Session*>(userdata);
        if (!info || !info->default_source_name || !s->stream ||
            pa_stream_get_state(s->stream.get()) != PA_STREAM_READY)
            return;
        const char* current = pa_stream_get_device_name(s->stream.get());
        if (current && std::strcmp(current, info->default_source_name) != 0) {
            Sent(pa_context_move_source_output_by_name(ctx, pa_stream_get_index(s->stream.get()),
                                                       info->default_source_name, nullptr, nullptr));
        }
    }

    PulseInputSource* const owner;
    const int generation;
    const std::string wanted;
    const std::uint32_t deliveryBytes; // what the server gathers, and this thread, before handing over
    const int channel;                 // the one measured
    const std::uint8_t channels;       // recorded: one (mixed), or two for a chosen one or both
    const std::uint8_t kept;           // of each frame: one channel's sample, or both (two sensors)
    Connection connection;
    Stream stream;
    QByteArray pending; // samples read, less than a block: the libpulse thread's own
    std::string device;
    bool ready = false;
    bool failed = false;

    std::mutex mutex;
    std::condition_variable cv;
    Verdict verdict = Verdict::Pending;
    Failure verdictWhy{Fault::Other, {}};
};

PulseInputSource::PulseInputSource(std::string name, InputSupervisor::Timing timing, int blocksPerDelivery, int channel)
    : SupervisedInput(timing), name_(std::move(name)), blocksPerDelivery_(std::max(1, blocksPerDelivery)),
      channel_(channel)
{}

PulseInputSource::~PulseInputSource()
{
    stop();
    teardown();
}

Result<> PulseInputSource::available()
{
    connect();
    if (const auto answer = session_->waitForVerdict(FirstAnswerMs); answer.verdict == Session::Verdict::Failed) {
        teardown();
        return answer.why;
    }
    return {};
}

// Never refuses: what available() accepted starts, and a stream that is not
// up yet is the supervisor's to follow (lost, if it never comes).
Result<> PulseInputSource::start()
{
    if (!session_)
        connect();
    // The stream's state so far; a failure is the supervisor's to word.
    const bool streaming = session_->waitForVerdict(0).verdict == Session::Verdict::Streaming;
    began(streaming);
    return {};
}

void PulseInputSource::stop()
{
    ended();
    teardown();
}

void PulseInputSource::connect()
{
    teardown();
    session_ = std::make_unique<Session>(this, nextConnection(), name_, blocksPerDelivery_, channel_);
    session_->begin();
}

void PulseInputSource::teardown()
{
    session_.reset();
}

// --- listing -------------------------------------------------------------------

namespace {

struct Listing {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ready = false;
    std::optional<Failure> why;
    std::string defaultName;
    std::vector<AudioInputInfo> inputs;

    void finish(std::optional<Failure> error = {})
    {
        std::lock_guard lock(mutex);
        if (done)
            return;
        why = std::move(error);
        done = true;
        cv.notify_all();
    }

    static void contextState(pa_context* ctx, void* userdata)
    {
        auto* l = static_cast<Listing*>(userdata);
        switch (pa_context_get_state(ctx)) {
        case PA_CONTEXT_READY: {
            l->ready = true;
            if (!Sent(pa_context_get_server_info(ctx, &Listing::serverInfo, l)))
                l->finish(contextFailure(ctx, true));
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: l->finish(contextFailure(ctx, l->ready)); break;
        default: break;
        }
    }

    static void serverInfo(pa_context* ctx, const pa_server_info* info, void* userdata)
    {
        auto* l = static_cast<Listing*>(userdata);
        if (info && info->default_source_name)
            l->defaultName = info->default_source_name;
        if (!Sent(pa_context_get_source_info_list(ctx, &Listing::source, l)))
            l->finish(contextFailure(ctx, true));
    }

    static void source(pa_context* ctx, const pa_source_info* info, int eol, void* userdata)
    {
        auto* l = static_cast<Listing*>(userdata);
        if (eol < 0) {
            l->finish(contextFailure(ctx, true));
            return;
        }
        if (eol > 0 || !info) {
            l->finish();
            return;
        }
        AudioInputInfo in;
        in.id = info->name;
        in.description = info->description ? info->description : info->name;
        in.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        in.isDefault = l->defaultName == info->name;
        l->inputs.push_back(std::move(in));
    }
};

} // namespace

Result<std::vector<AudioInputInfo>> ListSystemInputs()
{
    Listing listing;
    Connection connection; // closed on every way out, before the listing goes
    if (auto opened = connection.open("Kivo", &Listing::contextState, &listing); !opened)
        return opened.failure();
    {
        std::unique_lock lock(listing.mutex);
        if (!listing.cv.wait_for(lock, std::chrono::milliseconds(ListTimeoutMs), [&] { return listing.done; }))
            listing.why = Failure{Fault::NoAnswer, "the sound server does not answer"};
    }
    connection.close();
    if (listing.why)
        return *listing.why;
    return std::move(listing.inputs);
}

std::unique_ptr<InputSource> MakeSystemInput(const std::string& name, int blocksPerDelivery, InputTiming timing,
                                             int channel)
{
    return std::make_unique<PulseInputSource>(name, timing, blocksPerDelivery, channel);
}

int EndAfterSound(int code)
{
    return code; // libpulse's own connections are closed by their owners
}

} // namespace kivo
