#pragma once
// The capture operations the main window owns: Start and Stop, the open and
// close sequences over the wave-input layer, and the road of every returned
// buffer through the measurement to the display.
#include "capture/wave_in.h"
#include "measure/measurement.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

namespace kivo {

// What the capture asks of the window around it.
class CaptureView {
public:
    virtual ~CaptureView() = default;
    virtual void captureOpened() = 0; // Start disabled, Stop enabled
    virtual void captureClosed() = 0; // Start enabled, recorder hidden
    virtual void setHeading(std::int32_t heading) = 0;
    virtual void showValidBlock(const BlockOutcome& block) = 0;
    virtual void showInvalidBlock(const BlockOutcome& block) = 0;
    virtual void showBlockFigures(const BlockOutcome& block) = 0;
    // The open sequence's report, CR-separated, in a plain message box, with
    // the reason in words beside it where one is known.
    virtual void showOpenReport(const std::string& text, const std::string& reason) = 0;
    // The input broke down during a capture; shown once, capture then stops.
    virtual void showCaptureFailure(const std::string& sentence) = 0;
    // A live input lost its sound and tries again by itself; capture goes on
    // once it is back. Each once an outage.
    virtual void showInputLost(const std::string& sentence) = 0;
    virtual void showInputRestored() = 0;
};

class WaveCapture {
public:
    static constexpr int BufferCount = 8;
    static constexpr std::uint32_t BufferBytes = kivo::BufferBytes;

    // `window` receives the capture events and passes them to handleEvent().
    WaveCapture(QObject* window, Measurement& measurement, CaptureView& view);
    ~WaveCapture();
    WaveCapture(const WaveCapture&) = delete;
    WaveCapture& operator=(const WaveCapture&) = delete;

    void btnStartClick();
    void btnStopClick();
    void SwitchWaveIn(bool open);

    // Handles the capture events; the window calls it after its base class
    // has seen the event. Returns true for a capture event. A block whose
    // handling fails still has its buffer released and replaced; the error
    // then propagates.
    bool handleEvent(QEvent* event);

    bool deviceOpen() const;

    WAVEFORMATEX WaveFormat;
    std::unique_ptr<HWAVEIN> WaveInHandle;
    bool Running = false;

private:
    static std::unique_ptr<WaveBuffer> newBuffer();
    void handleData(std::unique_ptr<WaveBuffer> buffer);
    void requeue();

    QObject* window_;
    Measurement& measurement_;
    CaptureView& view_;
};

std::string OpenReportText(MMRESULT open, MMRESULT prepare, MMRESULT add, MMRESULT start);

} // namespace kivo
