// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A source the test feeds by hand and a view that records what the capture showed.
#include "capture/wave_capture.h"

#include <QCoreApplication>
#include <QObject>

#include <string>
#include <vector>

namespace kivo::test {

// Stands in for the sound input and the display around a real WaveCapture, so a test can push
// samples and read back the reactions in order. FakeWindow gives its capture a factory of
// FakeSource objects; the test reaches the latest one through a static pointer and feeds it, which
// calls onData directly. Samples are dropped unless start() has succeeded and stop() has not
// followed. What the capture reports comes back through the CaptureView overrides, which record
// it. The static switches keep their values from one test to the next in the same process.
class FakeSource : public InputSource {
public:
    static inline FakeSource* last = nullptr;
    static inline int created = 0;
    static inline bool present = true;
    static inline bool startable = true;

    FakeSource() { last = this, ++created; }
    ~FakeSource() override
    {
        // A newer source may already have taken over the pointer; it is cleared only by the source
        // it points to, so it never dangles.
        if (last == this)
            last = nullptr;
    }
    kivo::Result<> available() override
    {
        if (!present)
            return kivo::Failure{kivo::Fault::NotFound, "no fake"};
        return {};
    }
    kivo::Result<> start() override
    {
        running = startable;
        if (!running)
            return kivo::Failure{kivo::Fault::Other, ""};
        return {};
    }
    void stop() override { running = false; }

    void feed(std::size_t n, std::uint8_t value)
    {
        std::vector<std::uint8_t> v(n, value);
        if (running && onData)
            onData(v.data(), n);
    }
    void feedSquare(std::size_t n, int period = 40, int high = 12)
    {
        std::vector<std::uint8_t> v(n);
        // The phase runs on between calls, so blocks join without a break: after 50 samples of
        // period 40 the next call starts at 10 and gives two more high samples.
        for (std::size_t i = 0; i < n; ++i)
            v[i] = static_cast<int>((phase++) % period) < high ? 200 : 50;
        if (running && onData)
            onData(v.data(), n);
    }
    // Samples of the test's own, as the sound card gives them.
    void feedSamples(const std::uint8_t* samples, std::size_t n)
    {
        if (running && onData)
            onData(samples, n);
    }
    void breakDown(const std::string& sentence)
    {
        // Does not look at running or change it, unlike the feeds.
        if (onFailure)
            onFailure(sentence);
    }
    // The sound stops (the server went away) and comes back, as a live input reports it.
    void loseSound(const std::string& reason)
    {
        if (onLost)
            onLost(reason);
    }
    void restore()
    {
        if (onRestored)
            onRestored();
    }

    bool running = false;
    std::size_t phase = 0;
};

inline SourceFactory fakeSources()
{
    return [] { return std::make_unique<FakeSource>(); };
}

class FakeWindow : public CaptureView {
public:
    explicit FakeWindow(SourceFactory source = fakeSources()) : m(page, fs), capture(std::move(source), m, *this) {}

    std::vector<std::string> log;      // events in order
    std::vector<std::uint32_t> blocks; // sample counts of handled blocks
    std::vector<std::string> errors;   // what a handler threw
    std::string report;
    std::string reason;
    int heading = 0;
    bool startEnabled = true;

    FormatSettings fs;
    CalibrationTexts page;
    // Members are built in the order declared: m takes page and fs, and capture takes m, so this
    // order must stay. The records above outlive capture for the same reason.
    Measurement m;
    WaveCapture capture;

private:
    void blockMeasured(const BlockOutcome& o) override
    {
        // An invalid block leaves the heading of the last valid one.
        if (o.Valid)
            heading = o.Heading;
        log.push_back(o.Valid ? "valid" : "invalid");
        blocks.push_back(o.Samples);
    }
    void captureNews(const CaptureNews& n) override
    {
        switch (n.kind) {
        case CaptureNews::Kind::Opened:
            log.push_back("open");
            startEnabled = false;
            break;
        case CaptureNews::Kind::Closed:
            log.push_back("close");
            startEnabled = true;
            break;
        case CaptureNews::Kind::OpenFailed:
            log.push_back("report");
            report = n.text;
            reason = n.reason;
            break;
        case CaptureNews::Kind::Failed: log.push_back("failed: " + n.text); break;
        case CaptureNews::Kind::InputLost: log.push_back("lost: " + n.reason); break;
        case CaptureNews::Kind::InputRestored: log.push_back("restored"); break;
        // Kept out of log, so a test of the event order must look at errors as well.
        case CaptureNews::Kind::EventError: errors.push_back(n.text); break;
        case CaptureNews::Kind::BlockHandled: break;
        }
    }
};

} // namespace kivo::test
