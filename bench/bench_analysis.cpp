// SPDX-License-Identifier: GPL-3.0-or-later
// AnalyseBlock against a plain sum of the same 2048 bytes, and the ratio of the
// two; the wave's check of the same block beside them.
#include "bench/bench_report.h"
#include "bench/bench_signal.h"
#include "measure/block_analysis.h"
#include "measure/wave_check.h"
#include "measure/wave_timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <string>

namespace {

// Times four ways of going through the synthetic square wave and prints three of them as ratios.
// Each benchmark works on 2048 bytes an iteration, three on the one block built here on first use
// and the timing one on a longer stream. The fastest repetitions gather in a BestTimes reporter,
// from which main takes the ratios once all runs are over; a failed run ends the program with 1
// and no ratios.
const std::vector<std::uint8_t>& block()
{
    static const std::vector<std::uint8_t> b = benchSquareWave(2048);
    return b;
}

void BM_AnalyseBlock(benchmark::State& state)
{
    std::vector<std::uint8_t> buf = block();
    for (auto _ : state) {
        benchmark::DoNotOptimize(buf.data());
        auto s = kivo::AnalyseBlock(buf.data(), 2048, false, 0.3L);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(state.iterations() * 2048);
}
// Each of the seven repetitions must reach the reporter: BestTimes keeps only single runs and
// passes over mean and median, so with aggregates alone it would hold no time.
BENCHMARK(BM_AnalyseBlock)->Repetitions(7)->ReportAggregatesOnly(false);

void BM_WaveCheck(benchmark::State& state)
{
    std::vector<std::uint8_t> buf = block();
    // Worked out once before the loop, so that only the check is timed and not the analysis it
    // builds on.
    const kivo::TBlockStats stats = kivo::AnalyseBlock(buf.data(), 2048, false, 0.3L);
    kivo::WaveCheck check;
    for (auto _ : state) {
        benchmark::DoNotOptimize(buf.data());
        auto f = check.check(buf.data(), 2048, stats, true);
        benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_WaveCheck)->Repetitions(7)->ReportAggregatesOnly(false);

// The wave's own timing over a stream of blocks, so that edges and periods
// cross the blocks' boundaries as they do in a recording.
void BM_WaveTiming(benchmark::State& state)
{
    // The length is a whole number of blocks, so the offset lands exactly on 0 after 64 feeds.
    // There the wave jumps from its end back to its start, and the restart keeps the timing from
    // measuring across that seam.
    static const std::vector<std::uint8_t> stream = benchSquareWave(2048 * 64);
    kivo::WaveTiming timing;
    std::size_t at = 0;
    for (auto _ : state) {
        const auto& sums = timing.feed(stream.data() + at, 2048);
        benchmark::DoNotOptimize(sums.high);
        at = (at + 2048) % stream.size();
        if (at == 0)
            timing.restart();
    }
    state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_WaveTiming)->Repetitions(7)->ReportAggregatesOnly(false);

void BM_PlainSum(benchmark::State& state)
{
    std::vector<std::uint8_t> buf = block();
    for (auto _ : state) {
        benchmark::DoNotOptimize(buf.data());
        unsigned sum = std::accumulate(buf.begin(), buf.end(), 0u);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_PlainSum)->Repetitions(7)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BestTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.failed) {
        std::fprintf(stderr, "a benchmark failed: no figures\n");
        return 1;
    }
    // A benchmark that did not run, say under a filter, reads as 0 here; the checks below then
    // leave its line out and avoid dividing by zero.
    const double a = reporter.best["BM_AnalyseBlock"], s = reporter.best["BM_PlainSum"];
    if (a > 0 && s > 0)
        std::printf("AnalyseBlock / plain sum of the same 2048 bytes: %.2f (target under 2)\n", a / s);
    if (const double c = reporter.best["BM_WaveCheck"]; c > 0 && a > 0)
        std::printf("the wave's check / AnalyseBlock: %.2f\n", c / a);
    if (const double t = reporter.best["BM_WaveTiming"]; t > 0 && a > 0)
        std::printf("the wave's timing / AnalyseBlock: %.2f\n", t / a);
    benchmark::Shutdown();
}
