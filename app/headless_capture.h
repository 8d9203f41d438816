// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture without a window: what `kivo --analyse`, `--record` and
// `--take-point` share. Each run owns one and hears two things from it: the
// blocks, and what became of the input. It says what goes wrong in one
// sentence on standard error and ends the event loop with the exit code.
#include "capture/wave_capture.h"
#include "measure/calibration_page.h"
#include "measure/measurement.h"

#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace kivo {

// What became of the input, for the run to act on or to word.
struct InputNews {
    enum class Kind {
        Opened,
        NotThereYet, // did not open; tried again in a second (when the run asked for that)
        Lost,        // the sound stopped; the input tries again by itself
    };
    Kind kind;
    std::string reason; // NotThereYet: why it did not open
};

class HeadlessCapture final : private CaptureView {
public:
    HeadlessCapture(SourceFactory source, const FormatSettings& format, std::FILE* err);

    // Each block that reaches the display, in capture order; none after finish().
    std::function<void(const BlockOutcome& block)> onBlock;
    // The second sensor's, right after the first's block of the same time.
    std::function<void(const BlockOutcome& block)> onSecondBlock;
    std::function<void(const InputNews& news)> onInput;
    // A line about to go to standard error (a status line makes room).
    std::function<void()> beforeSaying;

    // An input that does not open yet (a sound server that is not up, a
    // device not plugged in) is tried again every second instead of ending the run.
    void waitForInput() { waitForInput_ = true; }

    // Two sensors: the input's right channel is the second, calibrated by
    // SecondSensorPath beside the first's file. Before prepare().
    void twoSensors();
    bool hasSecond() const { return second_ != nullptr; }

    // The calibration as after the window's first activation; false (said on
    // standard error) when the settings file does not apply.
    bool prepare(bool invert, const std::string& settingsPath);
    void start() { capture_.start(); }

    // One line "kivo: …" on standard error.
    void say(const std::string& sentence);
    // Says the sentence, exit code 2, capture stopped.
    void fail(const std::string& sentence);
    // Stops the capture once; its close event then ends the event loop.
    void finish();
    bool finished() const { return done_; }

    int exitCode() const { return exitCode_; }
    const Measurement& measurement() const { return m_; }
    const Measurement& secondMeasurement() const { return second_->m; }

private:
    void blockMeasured(const BlockOutcome& block) override;
    void secondMeasured(const BlockOutcome& block) override;
    // Said once a run: a logger that writes only samples marked not valid says why.
    void tellFaults(const BlockOutcome& block, bool& unreadableSaid, bool& shortSaid, const std::string& who);
    void captureNews(const CaptureNews& news) override;
    void openFailed(const std::string& text, const std::string& reason);
    void tell(InputNews::Kind kind, const std::string& reason = {});

    std::FILE* err_;
    std::string settingsPath_;
    bool waitForInput_ = false;
    bool done_ = false;
    bool unreadableSaid_ = false;
    bool shortSaid_ = false;
    int exitCode_ = 0;
    CalibrationTexts page_;
    Measurement m_;
    struct Second {
        explicit Second(const FormatSettings& format) : m(page, format) {}
        CalibrationTexts page;
        Measurement m;
        bool unreadableSaid = false, shortSaid = false;
    };
    std::unique_ptr<Second> second_;
    const FormatSettings& format_;
    WaveCapture capture_;
    QTimer retry_;
};

} // namespace kivo
