// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/wave_capture.h"

#include "measure/block_analysis.h"
#include "measure/stereo_frames.h"

#include <algorithm>

namespace kivo {

namespace {
constexpr std::uint32_t HeaderSize = 32;
}

std::string OpenReportText(MMRESULT open, MMRESULT prepare, MMRESULT add, MMRESULT start)
{
    auto num = [](MMRESULT r) { return std::to_string(static_cast<std::int32_t>(r)); };
    return "WaveInOpen :" + num(open) + "\r" + "WaveInPrepareHeader :" + num(prepare) + "\r" +
           "WaveInAddBuffer :" + num(add) + "\r" + "StartError :" + num(start) + "\r";
}

// The capture's events land here; what their handling throws goes to the view,
// so no exception crosses Qt's event loop.
class WaveCapture::EventTarget : public QObject {
public:
    explicit EventTarget(WaveCapture& capture) : capture_(capture) {}

    bool event(QEvent* e) override
    {
        const bool block = e->type() == static_cast<QEvent::Type>(MM_WIM_DATA);
        try {
            if (!capture_.handleEvent(e))
                return QObject::event(e);
            if (block)
                capture_.view_.captureNews({CaptureNews::Kind::BlockHandled, {}, {}});
        } catch (const std::exception& ex) {
            capture_.view_.captureNews({CaptureNews::Kind::EventError, ex.what(), {}, capture_.failing_});
        } catch (...) {
            capture_.view_.captureNews({CaptureNews::Kind::EventError, "Unexpected error", {}, capture_.failing_});
        }
        return true;
    }

private:
    WaveCapture& capture_;
};

WaveCapture::WaveCapture(SourceFactory source, Measurement& measurement, CaptureView& view)
    : source_(std::move(source)), measurement_(measurement), view_(view), target_(std::make_unique<EventTarget>(*this))
{}

WaveCapture::~WaveCapture()
{
    // Leave no device recording for a capture that is gone; the events still
    // queued for it go with its event target.
    if (deviceOpen()) {
        running_ = false;
        closeDevice();
    }
}

QObject* WaveCapture::eventTarget() const
{
    return target_.get();
}

bool WaveCapture::deviceOpen() const
{
    return waveInHandle_ && waveIn_.waveInIsOpen(waveInHandle_);
}

void WaveCapture::start()
{
    // A second Start before the first capture has ended would open a second
    // device whose blocks nobody could stop: refuse it.
    if (deviceOpen())
        return;
    running_ = true;
    SwitchWaveIn(true);
    measurement_.resetForStart();
    if (second_)
        second_->resetForStart();
}

void WaveCapture::stop()
{
    running_ = false;
    SwitchWaveIn(false);
}

void WaveCapture::closeDevice()
{
    if (waveInHandle_)
        waveIn_.waveInStop(waveInHandle_);
    if (waveInHandle_)
        waveIn_.waveInReset(waveInHandle_);
    if (waveInHandle_)
        waveIn_.waveInClose(waveInHandle_);
}

void WaveCapture::SwitchWaveIn(bool open)
{
    if (!open) {
        closeDevice();
        return;
    }

    const std::uint16_t channels = second_ ? 2 : 1;
    waveFormat_.wFormatTag = WAVE_FORMAT_PCM;
    waveFormat_.nChannels = channels;
    waveFormat_.nSamplesPerSec = SampleRate;
    waveFormat_.nAvgBytesPerSec = SampleRate * channels;
    waveFormat_.nBlockAlign = channels;
    waveFormat_.wBitsPerSample = 8;
    waveFormat_.cbSize = 0;

    waveInHandle_ = 0;
    const MMRESULT openResult = waveIn_.waveInOpen(&waveInHandle_, 0, &waveFormat_, target_.get(), source_);
    std::string reason = waveIn_.lastReason();
    MMRESULT prepareResult = 0, addResult = 0;
    for (int i = 0; i < BufferCount; ++i) {
        auto buffer = std::make_unique<WaveBuffer>(BufferBytes * channels);
        prepareResult = waveIn_.waveInPrepareHeader(waveInHandle_, &buffer->header, HeaderSize);
        addResult = waveIn_.waveInAddBuffer(waveInHandle_, buffer, HeaderSize);
        // A buffer the device did not take is freed here.
    }
    const MMRESULT startResult = waveIn_.waveInStart(waveInHandle_);
    if (!openResult && startResult)
        reason = waveIn_.lastReason();
    if (openResult || prepareResult || addResult || startResult)
        view_.captureNews(
            {CaptureNews::Kind::OpenFailed, OpenReportText(openResult, prepareResult, addResult, startResult), reason});
}

bool WaveCapture::handleEvent(QEvent* event)
{
    const int type = static_cast<int>(event->type());
    if (type < MM_WIM_OPEN || type > KIVO_WIM_RESTORED)
        return false;
    // An earlier device's events (a Stop and a Start before the event loop ran)
    // are not this capture's: its buffers are freed with their events, and its
    // close must not enable Start under a capture that runs.
    const auto* e = static_cast<WimEvent*>(event);
    if (e->device != waveInHandle_)
        return true;
    switch (type) {
    case MM_WIM_OPEN: view_.captureNews({CaptureNews::Kind::Opened, {}, {}}); return true;
    case MM_WIM_CLOSE: view_.captureNews({CaptureNews::Kind::Closed, {}, {}}); return true;
    case MM_WIM_DATA: {
        auto* data = static_cast<WimDataEvent*>(event);
        if (data->buffer)
            handleData(std::move(data->buffer));
        return true;
    }
    case KIVO_WIM_FAILED:
        if (deviceOpen()) {
            stop();
            view_.captureNews({CaptureNews::Kind::Failed, static_cast<const WimFailedEvent*>(event)->text, {}});
        }
        return true;
    case KIVO_WIM_LOST:
        if (deviceOpen()) {
            measurement_.interrupt();
            if (second_)
                second_->interrupt();
            view_.captureNews({CaptureNews::Kind::InputLost, {}, static_cast<const WimFailedEvent*>(event)->text});
        }
        return true;
    case KIVO_WIM_RESTORED:
        if (deviceOpen())
            view_.captureNews({CaptureNews::Kind::InputRestored, {}, {}});
        return true;
    default: return true;
    }
}

void WaveCapture::handleData(std::unique_ptr<WaveBuffer> buffer)
{
    // The buffer goes back to the device last, and also when the block's
    // handling throws; otherwise capture would die silently once every queued
    // buffer had met an error. The same buffer is queued again: nothing is
    // allocated per block.
    struct Finish {
        WaveCapture& c;
        std::unique_ptr<WaveBuffer>& b;
        Finish(WaveCapture& capture, std::unique_ptr<WaveBuffer>& buffer) : c(capture), b(buffer) {}
        Finish(const Finish&) = delete;
        Finish& operator=(const Finish&) = delete;
        ~Finish()
        {
            c.waveIn_.waveInUnprepareHeader(c.waveInHandle_, &b->header, HeaderSize);
            if (c.running_)
                c.queue(std::move(b));
        }
    } finish{*this, buffer};
    failing_ = 1;

    if (!second_) {
        view_.blockMeasured(measurement_.HandleBlock(buffer->header.lpData, buffer->header.dwBytesRecorded));
        return;
    }
    // Each sensor's samples apart, as a block of its own.
    if (!left_) {
        left_ = std::make_unique_for_overwrite<std::uint8_t[]>(BufferBytes);
        right_ = std::make_unique_for_overwrite<std::uint8_t[]>(BufferBytes);
    }
    const std::uint32_t n = std::min(buffer->header.dwBytesRecorded / 2, BufferBytes);
    SplitFrames(buffer->header.lpData, n, left_.get(), right_.get());
    view_.blockMeasured(measurement_.HandleBlock(left_.get(), n));
    failing_ = 2;
    view_.secondMeasured(second_->HandleBlock(right_.get(), n));
}

void WaveCapture::queue(std::unique_ptr<WaveBuffer> buffer)
{
    if (!waveInHandle_)
        return;
    waveIn_.waveInPrepareHeader(waveInHandle_, &buffer->header, HeaderSize);
    waveIn_.waveInAddBuffer(waveInHandle_, buffer, HeaderSize); // a buffer the device refuses is freed here
}

} // namespace kivo
