// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's whole per-block handling (analysis, conversion, the ten
// texts, the heading), through the real event path, offscreen. Target: under 0.2 ms.
#include "bench/bench_report.h"
#include "bench/bench_signal.h"
#include "measure/block_analysis.h"
#include "tests/support/fake_capture.h"
#include "tests/support/window_parts.h"
#include "ui/main/main_window.h"
#include "ui/main/signal_page.h"
#include "ui/recorder/recorder_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QWindow>

#include <cstdio>

namespace {

// The next of 64 blocks of the sensor's wave, from the window's input as the sound card gives it.
void feedBlock(std::size_t k)
{
    static const std::vector<std::uint8_t> wave = benchSquareWave(2048 * 64);
    kivo::test::FakeSource::last->feedSamples(wave.data() + 2048 * (k % 64), 2048);
}

// A window with its capture started, as after Start.
void startWindow(kivo::MainWindow& mainWindow)
{
    mainWindow.show();
    mainWindow.FormActivate();
    mainWindow.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
    QCoreApplication::sendPostedEvents();
}

void BM_WindowBlock(benchmark::State& state)
{
    kivo::MainWindow mainWindow(kivo::FormatSettings{}, kivo::test::fakeSources());
    const kivo::SystemClock clock;
    kivo::RecorderWindow recorderWindow(kivo::FormatSettings{}, clock);
    mainWindow.setRecorder(&recorderWindow);
    startWindow(mainWindow);
    std::size_t k = 0;
    for (auto _ : state) {
        feedBlock(k++);
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(BM_WindowBlock)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The same with the repaint it causes (informative: painting is Qt's and the display's).
void BM_WindowBlockAndPaint(benchmark::State& state)
{
    kivo::MainWindow mainWindow(kivo::FormatSettings{}, kivo::test::fakeSources());
    startWindow(mainWindow);
    std::size_t k = 0;
    for (auto _ : state) {
        feedBlock(k++);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_WindowBlockAndPaint)->Unit(benchmark::kMicrosecond);

// One update of the Signal page while it is shown: its figures and the plot of
// the block, painted.
void BM_SignalPageUpdate(benchmark::State& state)
{
    kivo::MainWindow mainWindow(kivo::FormatSettings{}, {});
    mainWindow.show();
    // The page by what it is, not by its place among the tabs.
    auto* page = mainWindow.findChild<kivo::SignalPage*>(QStringLiteral("signalPage"));
    mainWindow.findChild<QTabWidget*>(QStringLiteral("pages"))->setCurrentWidget(page);
    auto* plot = page->findChild<QWidget*>(QStringLiteral("pbSignal"));
    std::int64_t now = 0;
    page->setClock([&] { return now; });
    static const std::vector<std::uint8_t> wave = benchSquareWave(2048);
    kivo::BlockOutcome block;
    block.Samples = 2048;
    block.Data = wave.data();
    block.Stats = kivo::AnalyseBlock(const_cast<std::uint8_t*>(wave.data()), 0, false, 0);
    block.Stats.InMin = 95;
    block.Stats.InMax = 201;
    block.Stats.Frequency = 991;
    block.Valid = true;
    // A window paints once the display has shown it: until then a repaint paints nothing.
    for (int turn = 0; turn < 1000 && !(mainWindow.windowHandle() && mainWindow.windowHandle()->isExposed()); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    // Each block's frequency differs from the one before: the page's figure
    // shows whether it took every block.
    auto* frequency = page->findChild<QLabel*>(QStringLiteral("lblFreq"));
    const PaintCount paints(plot);
    for (auto _ : state) {
        // The window holds a paint that comes sooner than this after the last.
        state.PauseTiming();
        QThread::msleep(kivo::MainWindow::MinPaintIntervalMs + 5);
        state.ResumeTiming();
        now += kivo::SignalPage::MinUpdateMs;
        block.Stats.Frequency = block.Stats.Frequency == 991 ? 992 : 991;
        const std::int64_t before = paints.count;
        page->offer(block);
        plot->repaint();
        if (!frequency->text().startsWith(QString::number(int(block.Stats.Frequency))) || paints.count == before) {
            state.SkipWithError("the page did not update, or its plot did not paint");
            break;
        }
    }
}
BENCHMARK(BM_SignalPageUpdate)->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5);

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
    const double bestMicros = reporter.best["BM_WindowBlock"];
    std::printf("main window, one block: %.1f us (target under 200 us), Signal page hidden\n", bestMicros);
    const double perSecond = 1000.0 / kivo::SignalPage::MinUpdateMs;
    std::printf("Signal page, one update with its paint: %.0f us; at most %.0f a second: %.2f %% of one core\n",
                reporter.best["BM_SignalPageUpdate"], perSecond,
                reporter.best["BM_SignalPageUpdate"] * perSecond / 1e4);
    benchmark::Shutdown();
}
