// SPDX-License-Identifier: GPL-3.0-or-later
// CPU time of the capture road (wave-input layer, events, analysis, Tlow,
// conversion; no window) per second of 44100 Hz signal. Target: under 1 ms.
#include "bench/bench_report.h"
#include "bench/bench_signal.h"
#include "capture/wave_capture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>

namespace {

// Drives a WaveCapture without a sound device: the benchmark pushes ready-made chunks into a fake
// source, lets Qt deliver the posted events, and the measured blocks come back to a sink that
// counts them. One iteration is one second of signal, so the best time is already the CPU cost per
// signal second that main prints.
class PushSource : public kivo::InputSource {
public:
    // The capture owns the source its factory makes, so the benchmark reaches it through this
    // pointer, which holds only as long as that source lives.
    static inline PushSource* last = nullptr;
    PushSource() { last = this; }
    kivo::Result<> available() override { return {}; }
    kivo::Result<> start() override { return {}; }
    void stop() override {}
    void push(const std::vector<std::uint8_t>& v) { onData(v.data(), v.size()); }
};

class Sink : public kivo::CaptureView {
public:
    Sink() : m(page, fs), capture([] { return std::make_unique<PushSource>(); }, m, *this) {}
    void blockMeasured(const kivo::BlockOutcome& o) override
    {
        if (o.Valid)
            heading = o.Heading;
        ++blocks;
    }
    void captureNews(const kivo::CaptureNews&) override {}

    // The order matters: m takes page and fs, and capture takes m, so each is built before its
    // user and destroyed after it.
    kivo::FormatSettings fs;
    kivo::CalibrationTexts page;
    kivo::Measurement m;
    kivo::WaveCapture capture;
    long blocks = 0;
    int heading = 0;
};

void BM_CaptureRoadOneSecond(benchmark::State& state)
{
    Sink sink;
    sink.m.activate(false, "no-settings-file-here");
    sink.capture.start();
    QCoreApplication::sendPostedEvents();
    // One second of signal in the chunks a sound server delivers (about 2 kB).
    const std::vector<std::uint8_t> second = benchSquareWave(44100);
    std::vector<std::vector<std::uint8_t>> chunks;
    // 44100 samples in steps of 2205 make 20 chunks; the min would shorten a last one if the
    // length did not divide evenly.
    for (std::size_t i = 0; i < second.size(); i += 2205)
        chunks.emplace_back(second.begin() + long(i), second.begin() + long(std::min(second.size(), i + 2205)));
    for (auto _ : state) {
        for (const auto& c : chunks) {
            PushSource::last->push(c);
            // Inside the timed loop, so the handling of each chunk's events counts and none pile
            // up before the next push.
            QCoreApplication::sendPostedEvents();
        }
    }
    sink.capture.stop();
    QCoreApplication::sendPostedEvents();
    state.counters["blocks"] = double(sink.blocks);
}
BENCHMARK(BM_CaptureRoadOneSecond)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BestTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.failed) {
        std::fprintf(stderr, "a benchmark failed: no figures\n");
        return 1;
    }
    const double cpuPerSignalSecond = reporter.best["BM_CaptureRoadOneSecond"] / 1000.0; // us -> ms
    std::printf("capture road: %.3f ms of CPU per second of signal (target under 1 ms)\n", cpuPerSignalSecond);
    benchmark::Shutdown();
}
