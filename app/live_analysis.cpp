#include "app/headless_analyser.h"

#include "app/headless_capture.h"
#include "capture/input_selection.h"

#include <QCoreApplication>

// The analysis of a live input: its blocks come through the event loop.
namespace kivo {

namespace {

// Prints each block instead of showing it.
class LiveAnalyser : public HeadlessCapture {
public:
    LiveAnalyser(const AnalyseOptions& options, SourceFactory source, std::FILE* out, std::FILE* err)
        : HeadlessCapture(std::move(source), options.format, err), options_(options), csv_(out)
    {}

    void start()
    {
        csv_.header();
        startCapture();
    }

private:
    void onBlock(const BlockOutcome& o) override
    {
        csv_.row(o, measurement().state());
        if (const std::string failed = csv_.flush(); !failed.empty()) {
            fail(failed);
            return;
        }
        if (options_.blocks >= 0 && csv_.rows() >= options_.blocks)
            finish();
    }

    const AnalyseOptions& options_;
    AnalysisCsv csv_;
};

} // namespace

int RunLiveAnalysis(const AnalyseOptions& options, const InputChoice& input, std::FILE* out, std::FILE* err)
{
    int argc = 1;
    char name[] = "kivo";
    char* argv[] = {name, nullptr};
    if (options.blocks == 0) {
        AnalysisCsv csv(out);
        csv.header();
        if (const std::string failed = csv.flush(); !failed.empty()) {
            std::fprintf(err, "kivo: %s\n", failed.c_str());
            return 2;
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    LiveAnalyser analyser(options, MakeSourceFactory(input), out, err);
    std::fprintf(err, "kivo: %s.\n", CalibrationSource(options.settings).c_str());
    if (!analyser.prepare(options.invert, options.settings))
        return 2;
    analyser.start();
    return app.exec();
}

} // namespace kivo
