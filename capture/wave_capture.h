// SPDX-License-Identifier: GPL-3.0-or-later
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

// What the capture tells the view around it, besides its blocks.
struct CaptureNews {
    enum class Kind {
        Opened,        // Start disabled, Stop enabled
        Closed,        // Start enabled, recorder hidden
        OpenFailed,    // text: the open sequence's report, CR-separated; reason: in words, where known
        Failed,        // text: the input broke down during a capture; capture then stops
        InputLost,     // reason: why, in a few words; once an outage, capture goes on once it is back
        InputRestored, // the lost input delivers again
        EventError,    // text: what handling an event threw (a calibration text that does not
                       // convert, a floating-point error); it can come back at every block
        BlockHandled,  // a block was handled without error
    };
    Kind kind = Kind::Opened;
    std::string text;
    std::string reason;
    int sensor = 1; // EventError: whose block it was, of two sensors
};

// The view of a capture: the window, the analyser's CSV, --record, a test.
// Two calls; the view words every sentence of its own.
class CaptureView {
public:
    virtual ~CaptureView() = default;
    // A block measured, in capture order: its figures, validity and heading.
    virtual void blockMeasured(const BlockOutcome& block) = 0;
    // The second sensor's block of the same time, right after the first's.
    virtual void secondMeasured(const BlockOutcome& /*block*/) {}
    virtual void captureNews(const CaptureNews& news) = 0;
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

    // Two sensors: the input is recorded in stereo, its right channel measured
    // by `second` (its blocks go to secondMeasured); nullptr: one, in mono.
    // Set before Start.
    void setSecond(Measurement* second) { second_ = second; }
    bool twoSensors() const { return second_ != nullptr; }

    // Start: capture runs, the device opens, the running state restarts.
    void start();
    // Stop: capture ends; the handed-back buffers and the close event follow.
    void stop();
    void SwitchWaveIn(bool open);

    bool deviceOpen() const;
    // Where the wave-input layer posts the capture's events.
    QObject* eventTarget() const;

    // True from Start to Stop: a returned buffer is queued again.
    bool running() const { return running_; }
    // The open device's handle: 0 until the first open; Stop leaves it in place.
    HWAVEIN handle() const { return waveInHandle_; }
    // Samples the input delivered while no buffer was free, over every
    // device it opened: signal the measurement never saw.
    std::uint64_t samplesLost() const { return waveIn_.waveInSamplesLost(); }

private:
    class EventTarget;
    // Returns true for a capture event. A block whose handling fails still has
    // its buffer queued again; the error then propagates.
    bool handleEvent(QEvent* event);
    void handleData(std::unique_ptr<WaveBuffer> buffer);
    void queue(std::unique_ptr<WaveBuffer> buffer);
    void closeDevice();

    WaveIn waveIn_; // its devices; closed before it goes
    WAVEFORMATEX waveFormat_;
    HWAVEIN waveInHandle_ = 0;
    bool running_ = false;
    SourceFactory source_;
    Measurement& measurement_;
    Measurement* second_ = nullptr;
    int failing_ = 1; // the sensor whose block is being handled
    CaptureView& view_;
    // The two sensors' blocks apart, each a block of one channel.
    std::unique_ptr<std::uint8_t[]> left_, right_;
    std::unique_ptr<EventTarget> target_;
};

std::string OpenReportText(MMRESULT open, MMRESULT prepare, MMRESULT add, MMRESULT start);

} // namespace kivo
