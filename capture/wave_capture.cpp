#include "capture/wave_capture.h"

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

WaveCapture::WaveCapture(QObject* window, Measurement& measurement, CaptureView& view)
    : window_(window), measurement_(measurement), view_(view)
{}

WaveCapture::~WaveCapture()
{
    // Leave no device recording into a window that is gone.
    if (deviceOpen()) {
        Running = false;
        waveInReset(*WaveInHandle);
        waveInClose(*WaveInHandle);
    }
}

bool WaveCapture::deviceOpen() const
{
    return WaveInHandle && waveInIsOpen(*WaveInHandle);
}

std::unique_ptr<WaveBuffer> WaveCapture::newBuffer()
{
    return std::make_unique<WaveBuffer>(BufferBytes);
}

void WaveCapture::btnStartClick()
{
    // A second Start before the first capture has ended would open a second
    // device whose blocks nobody could stop: refuse it.
    if (deviceOpen())
        return;
    Running = true;
    SwitchWaveIn(true);
    ResetForStart(measurement_.State);
}

void WaveCapture::btnStopClick()
{
    Running = false;
    SwitchWaveIn(false);
}

void WaveCapture::SwitchWaveIn(bool open)
{
    if (!open) {
        if (WaveInHandle)
            waveInStop(*WaveInHandle);
        if (WaveInHandle)
            waveInReset(*WaveInHandle);
        if (WaveInHandle)
            waveInClose(*WaveInHandle);
        return;
    }

    WaveFormat.wFormatTag = WAVE_FORMAT_PCM;
    WaveFormat.nChannels = 1;
    WaveFormat.nSamplesPerSec = SampleRate;
    WaveFormat.nAvgBytesPerSec = SampleRate;
    WaveFormat.nBlockAlign = 1;
    WaveFormat.wBitsPerSample = 8;
    WaveFormat.cbSize = 0;

    WaveInHandle = std::make_unique<HWAVEIN>(0);
    std::string reason;
    const MMRESULT openResult = waveInOpen(WaveInHandle.get(), 0, &WaveFormat, window_, &reason);
    MMRESULT prepareResult = 0, addResult = 0;
    for (int i = 0; i < BufferCount; ++i) {
        auto buffer = newBuffer();
        prepareResult = waveInPrepareHeader(*WaveInHandle, &buffer->header, HeaderSize);
        addResult = waveInAddBuffer(*WaveInHandle, buffer, HeaderSize);
        // A buffer the device did not take is freed here.
    }
    const MMRESULT startResult = waveInStart(*WaveInHandle, openResult ? nullptr : &reason);
    if (openResult || prepareResult || addResult || startResult)
        view_.showOpenReport(OpenReportText(openResult, prepareResult, addResult, startResult), reason);
}

bool WaveCapture::handleEvent(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case MM_WIM_OPEN: view_.captureOpened(); return true;
    case MM_WIM_CLOSE: view_.captureClosed(); return true;
    case MM_WIM_DATA: {
        auto* e = static_cast<WimDataEvent*>(event);
        if (e->buffer)
            handleData(std::move(e->buffer));
        return true;
    }
    case KIVO_WIM_FAILED: {
        const auto* e = static_cast<WimFailedEvent*>(event);
        // Only the device of the current capture ends it.
        if (WaveInHandle && *WaveInHandle == e->device && deviceOpen()) {
            btnStopClick();
            view_.showCaptureFailure(e->sentence);
        }
        return true;
    }
    case KIVO_WIM_LOST:
    case KIVO_WIM_RESTORED: {
        const auto* e = static_cast<WimEvent*>(event);
        if (!WaveInHandle || *WaveInHandle != e->device || !deviceOpen())
            return true; // an earlier capture's
        if (event->type() == static_cast<QEvent::Type>(KIVO_WIM_LOST))
            view_.showInputLost(static_cast<const WimFailedEvent*>(event)->sentence);
        else
            view_.showInputRestored();
        return true;
    }
    default: return false;
    }
}

void WaveCapture::handleData(std::unique_ptr<WaveBuffer> buffer)
{
    // Releasing the buffer and queueing a fresh one come last, and happen even
    // when the block's handling throws; otherwise capture would die silently
    // once every queued buffer had met an error.
    struct Finish {
        WaveCapture& c;
        std::unique_ptr<WaveBuffer>& b;
        ~Finish()
        {
            waveInUnprepareHeader(c.WaveInHandle ? *c.WaveInHandle : 0, &b->header, HeaderSize);
            b.reset();
            if (c.Running)
                c.requeue();
        }
    } finish{*this, buffer};

    const BlockOutcome o = measurement_.HandleBlock(buffer->header.lpData, buffer->header.dwBytesRecorded);
    if (o.Valid) {
        view_.setHeading(o.Heading);
        view_.showValidBlock(o);
    } else {
        view_.showInvalidBlock(o);
    }
    view_.showBlockFigures(o);
}

void WaveCapture::requeue()
{
    if (!WaveInHandle)
        return;
    try {
        auto buffer = newBuffer();
        waveInPrepareHeader(*WaveInHandle, &buffer->header, HeaderSize);
        waveInAddBuffer(*WaveInHandle, buffer, HeaderSize);
    } catch (const std::bad_alloc&) {
        // Out of memory: one buffer fewer in circulation; the next block tries again.
    }
}

} // namespace kivo
