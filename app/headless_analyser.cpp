#include "app/headless_analyser.h"

#include "capture/input_selection.h"
#include "capture/wav_file.h"
#include "capture/wave_capture.h"
#include "measure/settings_file.h"
#include "platform/exceptions.h"

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <charconv>

namespace kivo {

namespace {

template <typename T> void appendNumber(std::string& line, T v, int precision)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    line.append(buf, r.ptr);
}

void appendInt(std::string& line, long long v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    line.append(buf, r.ptr);
    line += ',';
}

} // namespace

void AnalysisCsv::header()
{
    std::fputs("block,n,InMin,InMax,Avg,Mean,RisingCount,AboveCount,BlockRatio,Frequency,Tlow,Valid,Temp,Heading\n",
               out_);
}

void AnalysisCsv::row(const BlockOutcome& o, const TMeasureState& state)
{
    if (o.Valid)
        heading_ = o.Heading;
    const TBlockStats& s = o.Stats;
    line_.clear();
    appendInt(line_, index_++);
    appendInt(line_, o.Samples);
    appendInt(line_, s.InMin);
    appendInt(line_, s.InMax);
    appendNumber(line_, s.Avg, 21);
    line_ += ',';
    appendInt(line_, s.Mean);
    appendInt(line_, s.RisingCount);
    appendInt(line_, s.AboveCount);
    appendNumber(line_, s.BlockRatio, 21);
    line_ += ',';
    appendNumber(line_, s.Frequency, 21);
    line_ += ',';
    appendNumber(line_, state.Tlow, 21);
    line_ += o.Valid ? ",1," : ",0,";
    appendNumber(line_, state.Temp, 17);
    line_ += ',';
    appendInt(line_, heading_);
    line_.back() = '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
}

void PrepareAnalysis(CalibrationTexts& page, Measurement& m, const AnalyseOptions& options)
{
    m.activate(false);
    if (options.invert)
        page.Invert = true;
}

void AnalyseBlocks(const BlockSource& source, const AnalyseOptions& options, std::FILE* out)
{
    CalibrationTexts page;
    Measurement m(page, options.format);
    PrepareAnalysis(page, m, options);
    m.resetForStart();
    AnalysisCsv csv(out);
    csv.header();
    std::array<std::uint8_t, WaveCapture::BufferBytes> block{};
    while (options.blocks < 0 || csv.rows() < options.blocks) {
        std::uint32_t n = 0;
        if (!source(block.data(), n))
            break;
        const BlockOutcome o = m.HandleBlock(block.data(), n);
        csv.row(o, m.state());
    }
    std::fflush(out);
}

int RunFileAnalysis(const AnalyseOptions& options, std::FILE* out, std::FILE* err)
{
    try {
        WavFile wav(options.source);
        AnalyseBlocks(
            [&](std::uint8_t* dst, std::uint32_t& n) {
                n = static_cast<std::uint32_t>(wav.read(dst, WaveCapture::BufferBytes));
                return n > 0;
            },
            options, out);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(err, "kivo: %s\n", e.what());
        return 2;
    }
}

namespace {

// Plays the main window's part for the capture: prints each block instead of
// showing it.
class HeadlessWindow : public CaptureView {
public:
    HeadlessWindow(const AnalyseOptions& options, SourceFactory source, std::FILE* out, std::FILE* err)
        : options_(options), err_(err), csv_(out), m_(page_, options.format), capture_(std::move(source), m_, *this)
    {}

    bool prepare()
    {
        try {
            PrepareAnalysis(page_, m_, options_);
            return true;
        } catch (const std::exception& e) {
            std::fprintf(err_, "kivo: %s\n", e.what());
            return false;
        }
    }

    void start()
    {
        csv_.header();
        capture_.start();
    }

    int exitCode = 0;

private:
    void captureOpened() override {}
    void captureClosed() override { QCoreApplication::exit(exitCode); }
    void setHeading(std::int32_t) override {}
    void showValidBlock(const BlockOutcome&) override {}
    void showInvalidBlock(const BlockOutcome&) override {}
    void showBlockFigures(const BlockOutcome& o) override
    {
        if (done_)
            return; // the buffers handed back after Stop
        csv_.row(o, m_.state());
        std::fflush(nullptr);
        if (options_.blocks >= 0 && csv_.rows() >= options_.blocks)
            finish();
    }
    void showOpenReport(const std::string& text, const std::string& reason) override
    {
        std::string lines = text;
        for (char& c : lines)
            if (c == '\r')
                c = '\n';
        std::fprintf(err_, "kivo: the sound input did not open%s%s:\n%s", reason.empty() ? "" : ": ", reason.c_str(),
                     lines.c_str());
        exitCode = 2;
        const bool open = capture_.deviceOpen();
        finish();
        if (!open) // no close event will come
            QTimer::singleShot(0, [] { QCoreApplication::exit(2); });
    }
    void showCaptureFailure(const std::string& sentence) override { fail(sentence); }
    // Nothing here can mend the calibration, so an error of the per-block road
    // would come back at every block: say it once, end.
    void showBlockError(const std::string& text) override { fail(text); }
    void showInputLost(const std::string& sentence) override
    {
        if (!done_)
            std::fprintf(err_, "kivo: %s\n", sentence.c_str());
    }
    void showInputRestored() override
    {
        if (!done_)
            std::fprintf(err_, "kivo: the sound input is back.\n");
    }

    void fail(const std::string& sentence)
    {
        if (done_)
            return;
        std::fprintf(err_, "kivo: %s\n", sentence.c_str());
        exitCode = 2;
        finish();
    }
    // Stops the capture once; the close event then ends the loop.
    void finish()
    {
        if (done_)
            return;
        done_ = true;
        capture_.stop();
    }

    bool done_ = false;

    const AnalyseOptions& options_;
    std::FILE* err_;
    AnalysisCsv csv_;
    CalibrationTexts page_;
    Measurement m_;
    WaveCapture capture_;
};

} // namespace

int RunLiveAnalysis(const AnalyseOptions& options, const InputChoice& input, std::FILE* out, std::FILE* err)
{
    int argc = 1;
    char name[] = "kivo";
    char* argv[] = {name, nullptr};
    if (options.blocks == 0) {
        AnalysisCsv(out).header();
        std::fflush(out);
        return 0;
    }
    QCoreApplication app(argc, argv);
    HeadlessWindow window(options, MakeSourceFactory(input), out, err);
    if (!window.prepare())
        return 2;
    window.start();
    return app.exec();
}

} // namespace kivo
