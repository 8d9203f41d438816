#include "headless_analyser.h"

#include "exceptions.h"
#include "measurement.h"
#include "settings_file.h"
#include "wav_file.h"

#include <array>
#include <charconv>
#include <vector>

namespace kivo {

namespace {

void append(std::string& line, Extended v, int precision)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    line.append(buf, r.ptr);
}

void append(std::string& line, double v, int precision)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    line.append(buf, r.ptr);
}

void append(std::string& line, long long v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    line.append(buf, r.ptr);
}

} // namespace

void AnalyseBlocks(const BlockSource& source, const AnalyseOptions& options, std::FILE* out)
{
    // The analyser reads numbers as they are written in the settings file: "." decimals.
    const FormatSettings fs;
    CalibrationTexts page;
    Measurement m(page, fs);
    // As after the window's first activation and Start.
    ActivateCalibration(page, m.Calibration, m.State, fs, false);
    if (options.invert)
        page.Invert = true;
    ResetForStart(m.State);

    std::fputs("block,n,InMin,InMax,Avg,Mean,RisingCount,AboveCount,BlockRatio,Frequency,Tlow,Valid,Temp,Heading\n",
               out);
    std::array<std::uint8_t, 2048> block{};
    std::int32_t heading = 0;
    std::string line;
    for (long long index = 0; options.blocks < 0 || index < options.blocks; ++index) {
        std::uint32_t n = 0;
        if (!source(block.data(), n))
            break;
        const BlockOutcome o = m.HandleBlock(block.data(), n);
        if (o.Valid)
            heading = o.Heading;
        const TBlockStats& s = o.Stats;
        line.clear();
        append(line, index);
        line += ',';
        append(line, static_cast<long long>(n));
        line += ',';
        append(line, static_cast<long long>(s.InMin));
        line += ',';
        append(line, static_cast<long long>(s.InMax));
        line += ',';
        append(line, s.Avg, 21);
        line += ',';
        append(line, static_cast<long long>(s.Mean));
        line += ',';
        append(line, static_cast<long long>(s.RisingCount));
        line += ',';
        append(line, static_cast<long long>(s.AboveCount));
        line += ',';
        append(line, s.BlockRatio, 21);
        line += ',';
        append(line, s.Frequency, 21);
        line += ',';
        append(line, m.State.Tlow, 21);
        line += o.Valid ? ",1," : ",0,";
        append(line, m.State.Temp, 17);
        line += ',';
        append(line, static_cast<long long>(heading));
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fflush(out);
}

int RunHeadlessAnalysis(const AnalyseOptions& options, std::FILE* out, std::FILE* err)
{
    try {
        WavFile wav(options.source);
        AnalyseBlocks(
            [&](std::uint8_t* dst, std::uint32_t& n) {
                n = static_cast<std::uint32_t>(wav.read(dst, 2048));
                return n > 0;
            },
            options, out);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(err, "kivo: %s\n", e.what());
        return 2;
    }
}

} // namespace kivo
