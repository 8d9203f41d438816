// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's chart and log over long recordings, offscreen:
// the cost of one AddPoint (append and immediate redraw) with 100 and with
// 100,000 points in the series, and their ratio (target under 2); then the
// resident memory after 1,000,000 samples in chart and memo (target under 200 MB).
#include "tests/support/window_parts.h"
#include "ui/recorder/recorder_chart.h"
#include "ui/recorder/recorder_window.h"

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include "bench/bench_report.h"
#include "measure/timed_log.h"
#include "platform/append_file.h"
#include "ui/recorder/memo.h"
#include <QApplication>

#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>

namespace {

void BM_AddPoint(benchmark::State& state)
{
    QWidget host;
    host.resize(436, 347);
    kivo::RecorderChart chart(&host, QStringLiteral("."));
    chart.widget()->setGeometry(0, 0, 436, 347);
    host.show();
    const auto n = static_cast<int>(state.range(0));
    QVector<double> xs(n), ys(n);
    for (int i = 0; i < n; ++i) {
        xs[i] = i;
        ys[i] = 20 + (i % 50) * 0.1;
    }
    static_cast<QCustomPlot*>(chart.widget())->graph(0)->addData(xs, ys, true);
    chart.SetAxisRange(kivo::ChartAxis::Left, 0, 40);
    double x = n;
    // The chart draws once a turn of the event loop: the turns up to its
    // paint are part of the point's cost, and a point that painted nothing is
    // no figure.
    auto* plot = static_cast<QCustomPlot*>(chart.widget());
    const PaintCount paints(plot);
    const std::int64_t& drawn = paints.count;
    for (auto _ : state) {
        state.PauseTiming();
        chart.SetAxisRange(kivo::ChartAxis::Bottom, x - 75, x + 25); // the newest point in view
        QApplication::processEvents();
        const std::int64_t before = drawn;
        state.ResumeTiming();
        chart.AddPoint(x, 23.4);
        // A turn draws the point's picture and asks for a paint, the next paints.
        for (int turn = 0; turn < 4 && drawn == before; ++turn)
            QApplication::processEvents();
        state.PauseTiming();
        if (drawn == before) {
            state.SkipWithError("the chart did not draw its point");
            break;
        }
        state.ResumeTiming();
        x += 1;
    }
}
BENCHMARK(BM_AddPoint)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// One sample into the recorder window's journal: the line is handed to the
// system at once, the disk is not waited for.
void BM_JournalSample(benchmark::State& state)
{
    kivo::RecorderJournal journal;
    if (auto begun = journal.begin("bench.journal"); !begun) {
        state.SkipWithError(begun.why().c_str());
        return;
    }
    kivo::TimedSample s{1797403501003, 0, 21.5, 60, true};
    for (auto _ : state) {
        ++s.number;
        s.utcMs += 1000;
        if (auto added = journal.add(s, std::to_string(s.number) + ";21.5"); !added) {
            state.SkipWithError(added.why().c_str());
            break;
        }
    }
    journal.end();
}
BENCHMARK(BM_JournalSample)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// One line of kivo --record: written and synced to the disk.
void BM_RecordLineSynced(benchmark::State& state)
{
    kivo::AppendFile file;
    if (auto created = file.create("bench-record.csv", true); !created) {
        state.SkipWithError(created.why().c_str());
        return;
    }
    kivo::TimedSample s{1797403501003, 0, 21.5, 60, true};
    for (auto _ : state) {
        ++s.number;
        if (auto appended = file.append(kivo::TimedLogLine(s) + "\n"); !appended) {
            state.SkipWithError(appended.why().c_str());
            break;
        }
    }
    file.discard();
}
BENCHMARK(BM_RecordLineSynced)->Unit(benchmark::kMicrosecond)->Iterations(200);

// What stays resident: memory freed is handed back first, so a peak of a
// restore's reading does not count as held.
long residentKb()
{
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BestTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.failed) {
        std::fprintf(stderr, "a benchmark failed: no figures\n");
        return 1;
    }
    const double small = reporter.best["BM_AddPoint/100"], large = reporter.best["BM_AddPoint/100000"];
    std::printf("AddPoint: %.0f us with 100 points, %.0f us with 100000; ratio %.2f (target under 2)\n", small, large,
                large / small);
    std::printf("journal: %.1f us a sample; kivo --record: %.0f us a line, synced to the disk (in the build's "
                "folder's file system)\n",
                reporter.best["BM_JournalSample"], reporter.best["BM_RecordLineSynced"]);

    // A million samples, as a recorder that ran for eleven days at one a second
    // holds them: a journal of them restored (the log, the log with times),
    // against one of a thousand, and the chart's points.
    auto journalOf = [](const std::string& path, int samples) {
        std::string text;
        for (int i = 0; i < samples; ++i)
            text += kivo::TimedLogLine({1797403501003 + i * 1000LL, i, 23.4 + i % 7 * 0.01, 60, i % 5 != 0}) + '\t' +
                    std::to_string(i) + ";23.4\n";
        std::ofstream(path) << kivo::TimedLogHeader << '\n' << text;
    };
    journalOf("bench-small.journal", 1000);
    journalOf("bench-large.journal", 1000000);
    {
        struct Now : kivo::Clock {
            std::int64_t nowMs() const override { return 0; }
            std::int64_t monotonicMs() const override { return 0; }
            kivo::CivilTime local(std::int64_t) const override { return {}; }
        } clock;
        kivo::RecorderWindow rec(kivo::FormatSettings{}, clock);
        rec.show();
        QApplication::processEvents();
        static_cast<void>(rec.restoreJournals({QStringLiteral("bench-small.journal")}, 1000, {}));
        QApplication::processEvents();
        const long fewKb = residentKb();
        // A stopped recorder draws the log it restored: the chart holds its points too.
        static_cast<void>(rec.restoreJournals({QStringLiteral("bench-large.journal")}, 1000000, {}));
        QApplication::processEvents();
        const long charted = residentKb();
        const int points = ChartOf(&rec).pointCount();
        ChartOf(&rec).ClearSeries();
        QApplication::processEvents();
        const long uncharted = residentKb();
        const double perSample = (charted - fewKb) * 1024.0 / (1000000 - 1000);
        std::printf("a logged sample: %.1f bytes (log and log with times %.1f, chart %.1f for its %d points; target "
                    "at most 32); resident memory with 1,000,000 samples: %.0f MB\n",
                    perSample, (uncharted - fewKb) * 1024.0 / (1000000 - 1000), (charted - uncharted) * 1024.0 / points,
                    points, charted / 1024.0);
    }
    std::remove("bench-small.journal");
    std::remove("bench-large.journal");
    benchmark::Shutdown();
}
