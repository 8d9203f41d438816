#pragma once
// A source the test feeds by hand and a view that records what the capture showed.
#include "capture/wave_capture.h"

#include <QCoreApplication>
#include <QObject>

#include <string>
#include <vector>

namespace kivo::test {

class FakeSource : public InputSource {
public:
    static inline FakeSource* last = nullptr;
    static inline int created = 0;
    static inline bool present = true;
    static inline bool startable = true;

    FakeSource() { last = this, ++created; }
    ~FakeSource() override
    {
        if (last == this)
            last = nullptr;
    }
    kivo::Result<> available() override
    {
        if (!present)
            return kivo::Failure{"no fake"};
        return {};
    }
    kivo::Result<> start() override
    {
        running = startable;
        if (!running)
            return kivo::Failure{""};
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
        for (std::size_t i = 0; i < n; ++i)
            v[i] = static_cast<int>((phase++) % period) < high ? 200 : 50;
        if (running && onData)
            onData(v.data(), n);
    }
    void breakDown(const std::string& sentence)
    {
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
    Measurement m;
    WaveCapture capture;

private:
    void showBlockError(const std::string& text) override { errors.push_back(text); }
    void captureOpened() override
    {
        log.push_back("open");
        startEnabled = false;
    }
    void captureClosed() override
    {
        log.push_back("close");
        startEnabled = true;
    }
    void setHeading(std::int32_t h) override { heading = h; }
    void showValidBlock(const BlockOutcome&) override { log.push_back("valid"); }
    void showInvalidBlock(const BlockOutcome&) override { log.push_back("invalid"); }
    void showBlockFigures(const BlockOutcome& o) override { blocks.push_back(o.Samples); }
    void showOpenReport(const std::string& text, const std::string& why) override
    {
        log.push_back("report");
        report = text;
        reason = why;
    }
    void showCaptureFailure(const std::string& sentence) override { log.push_back("failed: " + sentence); }
    void showInputLost(const std::string& why) override { log.push_back("lost: " + why); }
    void showInputRestored() override { log.push_back("restored"); }
};

} // namespace kivo::test
