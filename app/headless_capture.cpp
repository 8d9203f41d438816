// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/headless_capture.h"

#include "app/headless_analyser.h"

#include <QCoreApplication>

namespace kivo {

// The format is held by reference and used again by twoSensors(), so the caller's must outlive
// this object.
HeadlessCapture::HeadlessCapture(SourceFactory source, const FormatSettings& format, std::FILE* err)
    : err_(err), m_(page_, format), format_(format), capture_(std::move(source), m_, *this)
{
    // Each timeout makes one try; openFailed() starts the timer again if that fails too.
    retry_.setSingleShot(true);
    retry_.setInterval(1000);
    QObject::connect(&retry_, &QTimer::timeout, [this] {
        if (!done_)
            capture_.start();
    });
}

void HeadlessCapture::twoSensors()
{
    second_ = std::make_unique<Second>(format_);
    capture_.setSecond(&second_->m);
}

bool HeadlessCapture::prepare(bool invert, const std::string& settingsPath)
{
    settingsPath_ = settingsPath;
    try {
        PrepareAnalysis(page_, m_, invert, settingsPath, err_);
        // The second sensor is prepared only if twoSensors() has made it by now.
        if (second_)
            PrepareAnalysis(second_->page, second_->m, invert, SecondSensorPath(settingsPath), err_);
        return true;
    } catch (const std::exception& e) {
        say(e.what());
        // Nothing is stopped here, as the capture has not started: the caller has to end the run
        // when this returns false.
        exitCode_ = 2;
        return false;
    }
}

void HeadlessCapture::captureNews(const CaptureNews& n)
{
    switch (n.kind) {
    case CaptureNews::Kind::Opened: tell(InputNews::Kind::Opened); break;
    // The loop ends with whatever code was set earlier, which is why failures set it before they
    // call finish().
    case CaptureNews::Kind::Closed: QCoreApplication::exit(exitCode_); break;
    case CaptureNews::Kind::OpenFailed: openFailed(n.text, n.reason); break;
    // Nothing here can mend the calibration, so an error of the per-block road
    // would come back at every block: say it once, end.
    case CaptureNews::Kind::Failed: fail(n.text); break;
    case CaptureNews::Kind::EventError:
        fail(n.sensor == 2 ? "sensor 2: " + CalibrationFailure(SecondSensorPath(settingsPath_), n.text)
                           : CalibrationFailure(settingsPath_, n.text));
        break;
    case CaptureNews::Kind::InputLost:
        if (done_)
            break;
        say("Sound input lost: " + n.reason + ". Kivo tries again by itself; Ctrl+C ends them.");
        tell(InputNews::Kind::Lost);
        break;
    case CaptureNews::Kind::InputRestored:
        if (!done_)
            say("the sound input is back.");
        break;
    case CaptureNews::Kind::BlockHandled: break;
    }
}

void HeadlessCapture::blockMeasured(const BlockOutcome& block)
{
    if (done_) // not the buffers handed back after Stop
        return;
    // Any warning goes out before the run hears of the block.
    tellFaults(block, unreadableSaid_, shortSaid_, second_ ? "sensor 1: " : "");
    if (onBlock)
        onBlock(block);
}

void HeadlessCapture::secondMeasured(const BlockOutcome& block)
{
    if (done_)
        return;
    tellFaults(block, second_->unreadableSaid, second_->shortSaid, "sensor 2: ");
    if (onSecondBlock)
        onSecondBlock(block);
}

void HeadlessCapture::tellFaults(const BlockOutcome& block, bool& unreadableSaid, bool& shortSaid,
                                 const std::string& who)
{
    // The flag belongs to the caller, so each sensor gives each warning once.
    if (block.Unreadable && !unreadableSaid) {
        unreadableSaid = true;
        say(who + UnreadableSentence(block));
    }
    if (block.Edges.tooShort() && !shortSaid) {
        shortSaid = true;
        say(who + ShortPhaseSentence(block.Edges));
    }
}

void HeadlessCapture::openFailed(const std::string& text, const std::string& reason)
{
    // While the run waits for its input this is news, not a failure: the exit code stays as it
    // was. After finish() no new try is started.
    if (!done_ && waitForInput_) {
        tell(InputNews::Kind::NotThereYet, reason.empty() ? "it did not open" : reason);
        retry_.start();
        return;
    }
    std::string lines = text;
    // A bare carriage return would make a terminal write each line over the one before.
    for (char& c : lines)
        if (c == '\r')
            c = '\n';
    if (beforeSaying)
        beforeSaying();
    std::fprintf(err_, "kivo: the sound input did not open%s%s:\n%s", reason.empty() ? "" : ": ", reason.c_str(),
                 lines.c_str());
    exitCode_ = 2;
    finish();
}

void HeadlessCapture::tell(InputNews::Kind kind, const std::string& reason)
{
    if (onInput)
        onInput(InputNews{kind, reason});
}

void HeadlessCapture::say(const std::string& sentence)
{
    if (beforeSaying)
        beforeSaying();
    std::fprintf(err_, "kivo: %s\n", sentence.c_str());
}

void HeadlessCapture::fail(const std::string& sentence)
{
    if (done_)
        return;
    say(sentence);
    // Set before finish(), which leads to the loop's exit with this code.
    exitCode_ = 2;
    finish();
}

void HeadlessCapture::finish()
{
    if (done_)
        return;
    // Set before the capture stops, so that buffers handed back during the stop reach no callback
    // and a second call does nothing.
    done_ = true;
    retry_.stop();
    // Asked before the stop, which may change the answer. If the device is open, its close event
    // ends the loop; if not, the exit is queued, because Qt ignores an exit asked for before the
    // event loop runs, as when start() itself fails.
    const bool open = capture_.deviceOpen();
    capture_.stop();
    // A device that is not open sends no close event.
    if (!open)
        QTimer::singleShot(0, [this] { QCoreApplication::exit(exitCode_); });
}

} // namespace kivo
