// The recorder's chart and log over long recordings, offscreen:
// the cost of one AddPoint (append and immediate redraw) with 100 and with
// 100,000 points in the series, and their ratio (target under 2); then the
// resident memory after 1,000,000 samples in chart and memo (target under 200 MB).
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
    for (auto _ : state) {
        state.PauseTiming();
        chart.SetAxisRange(kivo::ChartAxis::Bottom, x - 75, x + 25); // the newest point in view
        state.ResumeTiming();
        chart.AddPoint(x, 23.4);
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

long residentKb()
{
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
    const double small = reporter.best["BM_AddPoint/100"], large = reporter.best["BM_AddPoint/100000"];
    std::printf("AddPoint: %.0f us with 100 points, %.0f us with 100000; ratio %.2f (target under 2)\n", small, large,
                large / small);
    std::printf("journal: %.1f us a sample; kivo --record: %.0f us a line, synced to the disk (in the build's "
                "folder's file system)\n",
                reporter.best["BM_JournalSample"], reporter.best["BM_RecordLineSynced"]);

    // A million samples, as a recorder that ran for eleven days at one a second holds them.
    const long before = residentKb();
    {
        struct Now : kivo::Clock {
            std::int64_t nowMs() const override { return 0; }
            std::int64_t monotonicMs() const override { return 0; }
            kivo::CivilTime local(std::int64_t) const override { return {}; }
        } clock;
        kivo::TForm2 rec(kivo::FormatSettings{}, clock);
        rec.show();
        auto* log = rec.findChild<kivo::TMemo*>(QStringLiteral("Memo1"));
        QCPGraph* series = static_cast<QCustomPlot*>(rec.chart().widget())->graph(0);
        for (int i = 0; i < 1000000; ++i) {
            log->Add(std::to_string(i) + ";23.4");
            if (i % 1000 == 0) // a recorder's event loop runs between its ticks
                QApplication::processEvents();
        }
        const long memo = residentKb();
        for (int i = 0; i < 1000000; ++i)
            series->addData(i, 23.4);
        const long chart = residentKb();
        // The time and validity of each sample, kept for the log with times.
        std::vector<kivo::TimedSample> times;
        for (int i = 0; i < 1000000; ++i)
            times.push_back(kivo::TimedSample{1797403501003 + i * 1000LL, i, 23.4, 60, true});
        const long timed = residentKb();
        std::printf("log: %.0f MB, chart: %.0f MB, times: %.0f MB\n", (memo - before) / 1024.0, (chart - memo) / 1024.0,
                    (timed - chart) / 1024.0);
        rec.chart().AddPoint(1000000, 23.4);
        QApplication::processEvents();
        std::printf(
            "resident memory with 1,000,000 samples: %.0f MB (%.0f MB before the recorder; target under 200 MB)\n",
            residentKb() / 1024.0, before / 1024.0);
    }
    benchmark::Shutdown();
}
