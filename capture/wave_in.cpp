// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/wave_in.h"

#include "measure/block_analysis.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

namespace kivo {

// Acts as a wave-input driver over an InputSource: callers queue buffers, the source's bytes fill
// them in queue order, and each full one goes to the target in a posted event that owns it. The
// WaveIn functions check handle and arguments, then leave the work to the Device found in the
// Layer's map. The calls go open, prepare, add, start, then reset before close, as a device with
// queued buffers refuses to close. Lost signal and the last reason are kept in the Layer and
// outlive a single device.
WaveBuffer::WaveBuffer(std::uint32_t bytes) : data(std::make_unique<std::uint8_t[]>(bytes))
{
    header.lpData = data.get();
    header.dwBufferLength = bytes;
}

class WaveIn::Device {
public:
    Device(HWAVEIN handle, std::unique_ptr<InputSource> source, QObject* target, std::uint64_t& lost)
        : handle_(handle), source_(std::move(source)), target_(target), lost_(lost)
    {
        source_->onData = [this](const std::uint8_t* p, std::size_t n) { receive(p, n); };
        source_->onFailure = [this](const std::string& sentence) { fail(sentence); };
        // The queued buffers wait through an outage and fill again after it.
        source_->onLost = [this](const std::string& reason) {
            post(new WimFailedEvent(handle_, reason, KIVO_WIM_LOST));
        };
        source_->onRestored = [this] { post(new WimEvent(KIVO_WIM_RESTORED, handle_)); };
    }
    ~Device() { stopSource(); }
    // The source's callbacks hold `this`.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void post(QEvent* e)
    {
        // postEvent takes ownership of the event. The QPointer turns null when the target is
        // destroyed; the event is then deleted here, together with the buffer a data event
        // carries.
        if (target_)
            QCoreApplication::postEvent(target_, e);
        else
            delete e;
    }

    MMRESULT add(std::unique_ptr<WaveBuffer>& buffer)
    {
        WAVEHDR& h = buffer->header;
        // WHDR_PREPARED survives both flag changes: a prepared buffer goes from 0x02 to 0x12 here,
        // to 0x03 in handBack and to 0x12 when queued again, so it needs no second prepare.
        h.dwFlags = (h.dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
        h.dwBytesRecorded = 0;
        queue_.push_back(std::move(buffer));
        return MMSYSERR_NOERROR;
    }

    Result<> start()
    {
        if (running_)
            return {};
        // A broken input stays refused for as long as this device exists. The empty reason makes
        // waveInStart put in a sentence of its own.
        if (failed_)
            return Failure{Fault::Other, {}};
        if (auto started = source_->start(); !started)
            return started;
        running_ = true;
        return {};
    }

    void stopSource()
    {
        if (running_) {
            // Cleared before the source is told, so that bytes it still delivers while stopping
            // are dropped by receive.
            running_ = false;
            source_->stop();
        }
    }

    // Needs a non-empty queue, which each caller checks first. dwBytesRecorded tells the handler
    // how much of the block is filled, from 0 after a reset up to the full length.
    void handBack()
    {
        auto buffer = std::move(queue_.front());
        queue_.pop_front();
        buffer->header.dwFlags = (buffer->header.dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
        post(new WimDataEvent(handle_, std::move(buffer)));
    }

    void stop()
    {
        stopSource();
        // At most the front buffer can be partly filled, because receive hands a buffer back as
        // soon as it is full.
        if (!queue_.empty() && queue_.front()->header.dwBytesRecorded > 0)
            handBack();
    }

    void reset()
    {
        stopSource();
        while (!queue_.empty())
            handBack();
    }

    bool busy() const { return !queue_.empty(); }

private:
    void receive(const std::uint8_t* p, std::size_t n)
    {
        // Input of any size is cut to fit the buffers: with 10-byte buffers and 4 bytes already in
        // the front one, 25 arriving bytes go in as 6, 10 and 9. The front is looked up anew each
        // round, since handBack moves the full buffer into its event.
        while (n > 0 && running_) {
            if (queue_.empty()) {
                lost_ += n; // no buffer queued: the signal is lost, as on a real card
                return;
            }
            WAVEHDR& h = queue_.front()->header;
            const std::size_t take = std::min<std::size_t>(n, h.dwBufferLength - h.dwBytesRecorded);
            std::memcpy(h.lpData + h.dwBytesRecorded, p, take);
            h.dwBytesRecorded += static_cast<std::uint32_t>(take);
            p += take;
            n -= take;
            if (h.dwBytesRecorded == h.dwBufferLength)
                handBack();
        }
    }

    void fail(const std::string& sentence)
    {
        // One failure is reported per device. The queued buffers stay here until reset hands them
        // back.
        if (failed_)
            return;
        failed_ = true;
        stopSource();
        post(new WimFailedEvent(handle_, sentence));
    }

    const HWAVEIN handle_;
    std::unique_ptr<InputSource> source_;
    QPointer<QObject> target_;
    std::deque<std::unique_ptr<WaveBuffer>> queue_;
    bool running_ = false;
    bool failed_ = false;
    std::uint64_t& lost_;
};

namespace {
bool isCaptureFormat(const WAVEFORMATEX& f)
{
    // Mono, or stereo for two sensors.
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           f.nSamplesPerSec == SampleRate && f.nAvgBytesPerSec == SampleRate * f.nChannels &&
           f.nBlockAlign == f.nChannels && f.wBitsPerSample == 8;
}

} // namespace

struct WaveIn::Layer {
    std::map<HWAVEIN, std::unique_ptr<Device>> devices;
    HWAVEIN next = 1;
    std::uint64_t lost = 0;
    std::string reason;

    Device* find(HWAVEIN h) const
    {
        const auto it = devices.find(h);
        return it == devices.end() ? nullptr : it->second.get();
    }
};

WaveIn::WaveIn() : layer_(std::make_unique<Layer>())
{}

// Defined here, where Layer and Device are complete types. Devices still open are stopped by their
// destructor, without a close event, and their queued buffers are freed.
WaveIn::~WaveIn() = default;

const std::string& WaveIn::lastReason() const
{
    return layer_->reason;
}

MMRESULT WaveIn::waveInOpen(HWAVEIN* handle, std::uint32_t deviceId, const WAVEFORMATEX* format, QObject* target,
                            const SourceFactory& factory)
{
    Layer& l = *layer_;
    l.reason.clear();
    std::string& why = l.reason;
    if (!handle || !format)
        return MMSYSERR_INVALPARAM;
    if (deviceId != 0 || !factory) {
        why = "there is no sound input";
        return MMSYSERR_BADDEVICEID;
    }
    if (!isCaptureFormat(*format))
        return WAVERR_BADFORMAT;
    std::unique_ptr<InputSource> source = factory();
    if (!source)
        return MMSYSERR_BADDEVICEID;
    if (auto there = source->available(); !there) {
        why = there.why();
        return MMSYSERR_BADDEVICEID;
    }
    const HWAVEIN h = l.next++;
    auto device = std::make_unique<Device>(h, std::move(source), target, l.lost);
    // Posted before the caller has the handle, so it stands ahead of the device's data and close
    // events.
    device->post(new WimEvent(MM_WIM_OPEN, h));
    l.devices.emplace(h, std::move(device));
    *handle = h;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, std::uint32_t)
{
    if (!layer_->find(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header || !header->lpData)
        return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::waveInAddBuffer(HWAVEIN handle, std::unique_ptr<WaveBuffer>& buffer, std::uint32_t)
{
    Device* d = layer_->find(handle);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    if (!buffer || !buffer->header.lpData)
        return MMSYSERR_INVALPARAM;
    if (!(buffer->header.dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    return d->add(buffer);
}

MMRESULT WaveIn::waveInStart(HWAVEIN handle)
{
    Device* d = layer_->find(handle);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    if (auto started = d->start(); !started) {
        layer_->reason = started.why().empty() ? "the sound input would not start" : started.why();
        return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::waveInStop(HWAVEIN handle)
{
    Device* d = layer_->find(handle);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    d->stop();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::waveInReset(HWAVEIN handle)
{
    Device* d = layer_->find(handle);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    d->reset();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::waveInClose(HWAVEIN handle)
{
    Layer& l = *layer_;
    const auto it = l.devices.find(handle);
    if (it == l.devices.end())
        return MMSYSERR_INVALHANDLE;
    if (it->second->busy())
        return WAVERR_STILLPLAYING;
    it->second->stopSource();
    // Comes after the data events that reset posted. The erase below destroys the device and its
    // source, so `it` must not be used after that.
    it->second->post(new WimEvent(MM_WIM_CLOSE, handle));
    l.devices.erase(it);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, std::uint32_t)
{
    if (!layer_->find(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    // A queued buffer belongs to the device, which may still write into it.
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

bool WaveIn::waveInIsOpen(HWAVEIN handle) const
{
    return layer_->find(handle) != nullptr;
}

std::uint64_t WaveIn::waveInSamplesLost() const
{
    return layer_->lost;
}

} // namespace kivo
