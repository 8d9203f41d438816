// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/headless_analyser.h"

#include "app/headless_capture.h"
#include "capture/input_selection.h"

#include <QCoreApplication>

// The analysis of a live input: its blocks come through the event loop.
namespace kivo {

namespace {

// Prints each block instead of showing it.
class LiveAnalyser {
public:
    // The callbacks capture `this`, so the object must stay where it was built while the capture
    // can call them.
    LiveAnalyser(const AnalyseOptions& options, SourceFactory source, std::FILE* out, std::FILE* err)
        : options_(options), csv_(out, options.channel == BothChannels ? 2 : 1),
          capture_(std::move(source), options.format, err)
    {
        // Sensor 1's row passes `last` as false and sensor 2's passes true, so the flush and the
        // limit test run once per pair, not between its halves.
        if (options.channel == BothChannels) {
            capture_.twoSensors();
            capture_.onBlock = [this](const BlockOutcome& o) { row(o, capture_.measurement(), 1, false); };
            capture_.onSecondBlock = [this](const BlockOutcome& o) { row(o, capture_.secondMeasurement(), 2, true); };
        } else {
            capture_.onBlock = [this](const BlockOutcome& o) { row(o, capture_.measurement(), 1, true); };
        }
    }

    bool prepare() { return capture_.prepare(options_.invert, options_.settings); }
    void start()
    {
        csv_.header();
        capture_.start();
    }

private:
    // `last`: the block's last row, after which the rows go out.
    void row(const BlockOutcome& o, const Measurement& m, int sensor, bool last)
    {
        csv_.row(o, m.state(), m.shareAverage(), m.waveFrequencyAverage(), sensor);
        if (!last)
            return;
        // A failed write ends the capture with its reason, and the return keeps finish() from
        // being called as well.
        if (const auto flushed = csv_.flush(); !flushed) {
            capture_.fail(flushed.why());
            return;
        }
        // A negative `blocks` sets no limit; with 3, the capture goes on while rows() is 1 or 2
        // and finishes at 3.
        if (options_.blocks >= 0 && csv_.rows() >= options_.blocks)
            capture_.finish();
    }

    // Held by reference: the caller's options must outlive this object.
    const AnalyseOptions& options_;
    AnalysisCsv csv_;
    HeadlessCapture capture_;
};

} // namespace

int RunLiveAnalysis(const AnalyseOptions& options, const InputChoice& input, std::FILE* out, std::FILE* err)
{
    // QCoreApplication keeps references to argc and argv, so these locals are declared before it
    // and outlive it.
    int argc = 1;
    char name[] = "kivo";
    char* argv[] = {name, nullptr};
    // Zero blocks is settled before any input is opened: row() tests the limit only after writing,
    // so the live path would print a block first.
    if (options.blocks == 0) {
        AnalysisCsv csv(out);
        csv.header();
        if (const auto flushed = csv.flush(); !flushed) {
            std::fprintf(err, "kivo: %s\n", flushed.why().c_str());
            return 2;
        }
        return 0;
    }
    // Made before the analyser and so destroyed after it; exec() below runs the loop that delivers
    // the blocks.
    QCoreApplication app(argc, argv);
    LiveAnalyser analyser(options, MakeSourceFactory(input), out, err);
    SayCalibrationSources(options.settings, options.channel == BothChannels, err);
    if (!analyser.prepare())
        return 2;
    analyser.start();
    return app.exec();
}

} // namespace kivo
