#pragma once
// The capture without a window: what `kivo --analyse` and `kivo --record`
// share. It plays the main window's part for the capture, says what goes wrong
// in one sentence on standard error, and ends the event loop with the exit code.
#include "capture/wave_capture.h"
#include "measure/calibration_page.h"
#include "measure/measurement.h"

#include <cstdio>
#include <string>

namespace kivo {

class HeadlessCapture : public CaptureView {
public:
    HeadlessCapture(SourceFactory source, const FormatSettings& format, std::FILE* err);

    // The calibration as after the window's first activation; false (said on
    // standard error) when the settings file does not apply.
    bool prepare(bool invert, const std::string& settingsPath);
    void startCapture() { capture_.start(); }

    int exitCode() const { return exitCode_; }

protected:
    // Each block that reaches the display, in capture order; none after finish().
    virtual void onBlock(const BlockOutcome& block) = 0;
    virtual void onInputLost() {}
    // A line is about to be said on standard error (a status line makes room).
    virtual void beforeSaying() {}
    virtual void onOpened() {}
    // The input did not open: true when the run tries again by itself
    // (startCapture later) instead of ending.
    virtual bool retryOpen(const std::string& /*reason*/) { return false; }

    // One sentence on standard error, exit code 2, capture stopped.
    void fail(const std::string& sentence);
    // Stops the capture once; its close event then ends the event loop.
    void finish();
    bool finished() const { return done_; }

    const Measurement& measurement() const { return m_; }
    std::string settingsPath_;
    std::FILE* err_;

private:
    void blockMeasured(const BlockOutcome& block) override;
    void captureNews(const CaptureNews& news) override;
    void openFailed(const std::string& text, const std::string& reason);
    void inputLost(const std::string& reason);

    bool done_ = false;
    bool unreadableSaid_ = false;
    int exitCode_ = 0;
    CalibrationTexts page_;
    Measurement m_;
    WaveCapture capture_;
};

} // namespace kivo
