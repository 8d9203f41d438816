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
    // once it is back. Each once an outage. `reason`: why, in a few words;
    // the view words the sentence, with its own way of ending the tries.
    virtual void showInputLost(const std::string& reason) = 0;
    virtual void showInputRestored() = 0;
    // What handling a capture event threw (a block whose calibration text does
    // not convert, a floating-point error); it can come back at every block.
    virtual void showBlockError(const std::string& text) = 0;
    // A block was handled without error.
    virtual void blockHandled() {}
};

class WaveCapture {
public:
    static constexpr int BufferCount = 8;
    static constexpr std::uint32_t BufferBytes = kivo::BufferBytes;

    // `source` makes device 0's input at each open: whoever creates the
    // capture (the window, the analyser, a test) says where the sound comes
    // from. The capture's events arrive at a small object of its own and are
    // handled there, between the window's other events.
    WaveCapture(SourceFactory source, Measurement& measurement, CaptureView& view);
    ~WaveCapture();
    WaveCapture(const WaveCapture&) = delete;
    WaveCapture& operator=(const WaveCapture&) = delete;

    // Start: capture runs, the device opens, the running state restarts.
    void start();
    // Stop: capture ends; the handed-back buffers and the close event follow.
    void stop();
    void SwitchWaveIn(bool open);

    bool deviceOpen() const;
    // Where the wave-input layer posts the capture's events.
    QObject* eventTarget() const;

    // True from Start to Stop: a returned buffer is queued again.
    bool running() const { return Running; }
    // The open device's handle: 0 until the first open; Stop leaves it in place.
    HWAVEIN handle() const { return WaveInHandle; }
    // The wave-input layer it owns (tests look at its devices).
    const WaveIn& waveIn() const { return WaveIn_; }

private:
    class EventTarget;
    // Returns true for a capture event. A block whose handling fails still has
    // its buffer queued again; the error then propagates.
    bool handleEvent(QEvent* event);
    void handleData(std::unique_ptr<WaveBuffer> buffer);
    void queue(std::unique_ptr<WaveBuffer> buffer);
    void closeDevice();

    WaveIn WaveIn_; // its devices; closed before it goes
    WAVEFORMATEX WaveFormat;
    HWAVEIN WaveInHandle = 0;
    bool Running = false;
    SourceFactory source_;
    Measurement& measurement_;
    CaptureView& view_;
    std::unique_ptr<EventTarget> target_;
};

std::string OpenReportText(MMRESULT open, MMRESULT prepare, MMRESULT add, MMRESULT start);

} // namespace kivo
