// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/take_point.h"

#include "app/headless_capture.h"
#include "app/stop_signals.h"
#include "measure/point_taker.h"
#include "platform/number_text.h"

#include <QCoreApplication>

#include <cmath>
#include <filesystem>

namespace kivo {

namespace {

// One run of taking a point: prepare(), start(), then the event loop feeds blocks until feed() or
// stop() finishes the capture, and code() gives the result. It keeps a reference to the options,
// which must outlive it.
class PointCapture {
public:
    PointCapture(const TakePointOptions& options, SourceFactory source, std::FILE* out, std::FILE* err)
        : options_(options), out_(out), taker_(options.celsius), capture_(std::move(source), options.format, err)
    {
        capture_.onBlock = [this](const BlockOutcome& block) { feed(block); };
    }

    bool prepare() { return capture_.prepare(false, options_.settings); }
    void start() { capture_.start(); }
    void stop()
    {
        // A signal that arrives after the run has ended must not turn a saved point into a
        // failure.
        if (capture_.finished())
            return;
        capture_.say("stopped; no point taken.");
        outcome_ = 1;
        capture_.finish();
    }
    // outcome_ is 1 when the run was stopped or gave up; otherwise the capture's own code tells
    // success or failure.
    int code() const { return outcome_ != 0 ? outcome_ : capture_.exitCode(); }

private:
    // The taker judges each block, and its stage decides: report and wait, give up with a reason,
    // or save.
    void feed(const BlockOutcome& block)
    {
        const PointTaker::Progress p = taker_.feed(block);
        switch (p.stage) {
        case PointTaker::Stage::Settling:
        case PointTaker::Stage::Holding: sayProgress(p); return;
        case PointTaker::Stage::GaveUp: {
            // Two causes need different advice: a reading that came but kept moving, or none that
            // ever settled.
            std::string why = taker_.everLive()
                                  ? "the reading did not hold still (it moved by " + FixedText(taker_.lastDrift(), 5) +
                                        " in Tlow within " + FixedText(PointHoldSeconds, 0) +
                                        " s): let the sensor reach the reference temperature, then try again"
                                  : "no settled reading came: check the signal on the window's Signal page or "
                                    "with kivo --analyse";
            capture_.say("no point taken in " + FixedText(PointGiveUpSeconds, 0) + " s: " + why + ".");
            outcome_ = 1;
            capture_.finish();
            return;
        }
        case PointTaker::Stage::Taken: save(); return;
        }
    }

    void sayProgress(const PointTaker::Progress& p)
    {
        // A line when the stage changes, and then every five seconds.
        const auto left = static_cast<long>(std::ceil(p.secondsLeft));
        // After "20 s" was said, 16 is still above 15 and stays silent, while 15 is said. A change
        // of stage speaks at once.
        if (p.stage == lastStage_ && left > lastLeft_ - 5)
            return;
        lastStage_ = p.stage;
        lastLeft_ = left;
        capture_.say(std::string(p.stage == PointTaker::Stage::Settling ? "waiting for a settled reading, at least"
                                                                        : "hold the sensor still …") +
                     " " + std::to_string(left) + " s.");
    }

    // Loads the file again, since it may have changed during the wait, and writes only after
    // loading and adding have both succeeded. Each failure message includes the point, so the
    // measurement is not lost with it.
    void save()
    {
        const std::string path = PointsPathFor(options_.settings);
        Result<std::optional<PointCalibration>> existing = LoadPoints(path);
        if (!existing) {
            capture_.fail(existing.why() + "; the point is not added (" + PointText(taker_.point()) + ")");
            return;
        }
        Result<PointAdded> added = AddPoint(std::move(*existing), taker_.point(), options_.model);
        if (!added) {
            capture_.fail(added.why() + " (" + PointText(taker_.point()) + ")");
            return;
        }
        if (Result<> saved = SavePoints(path, added->points); !saved) {
            capture_.fail(saved.why() + "; the point is not added (" + PointText(taker_.point()) + ")");
            return;
        }
        std::fprintf(out_, "%s\n%s", added->said.c_str(), PointsTable(added->points).c_str());
        capture_.say("written to " + std::filesystem::absolute(path).string() + ".");
        std::fflush(out_);
        capture_.finish();
    }

    const TakePointOptions& options_;
    std::FILE* out_;
    PointTaker taker_;
    // feed() never reports progress for Taken, so the first report always counts as a change of
    // stage.
    PointTaker::Stage lastStage_ = PointTaker::Stage::Taken;
    long lastLeft_ = -1;
    int outcome_ = 0;
    // Declared last, so it is destroyed first, while the members its onBlock callback uses still
    // exist.
    HeadlessCapture capture_;
};

} // namespace

std::string PointsTable(const PointCalibration& cal)
{
    // The fit runs on a copy, so the caller's calibration stays as it was. Points that cannot be
    // fitted yet are still listed, with "-" as their residual and the reason below the table.
    PointCalibration fitted = cal;
    const Result<> fit = fitted.fit();
    std::string out = "model " + ModelText(cal.choice()) + "\n";
    out += "temperature_C\tTlow\tFrequency\tresidual_K\n";
    for (std::size_t i = 0; i < cal.points.size(); ++i) {
        const CalPoint& p = cal.points[i];
        out += FixedText(p.celsius, 2) + "\t" + FixedText(static_cast<double>(p.tlow), 10) + "\t" +
               FixedText(p.frequency, 3) + "\t" +
               (fit ? FixedText(fitted.quality().residuals[i], 3) : std::string("-")) + "\n";
    }
    if (!fit)
        out += "Not in use yet: " + fit.why() + ".\n";
    else if (fitted.quality().betweenPoints)
        out += "Between the points: within about " + FixedText(*fitted.quality().betweenPoints, 2) +
               " K (each inner point missed by at most that when left out).\n";
    else
        out += cal.points.size() == 1 ? "In use. A second point elsewhere would show the error there.\n"
                                      : "In use. One more point between these would show the error between them.\n";
    if (cal.earlierForm())
        out += "Points of the earlier form (Tlow only) convert as before; retaken, every point holds the wave's own "
               "share, which is more exact behind a sound card's filter.\n";
    return out;
}

// Returns 2 for whatever stops the run before it begins: an unreadable points file, a first point
// without a model, or a failed prepare().
int RunTakePoint(const TakePointOptions& options, const InputChoice& input, std::FILE* out, std::FILE* err)
{
    // A points file that does not read is the user's work: said before any
    // waiting, and never written over.
    const std::string path = PointsPathFor(options.settings);
    if (Result<std::optional<PointCalibration>> existing = LoadPoints(path); !existing) {
        std::fprintf(err, "kivo: %s; mend it or move it away first.\n", existing.why().c_str());
        return 2;
    } else if (!*existing && !options.model) {
        std::fprintf(err, "kivo: there is no %s yet: the first point needs --model (%s).\n",
                     std::filesystem::absolute(path).string().c_str(), ModelChoices);
        return 2;
    }
    // QCoreApplication keeps references to argc and argv, so both must outlive it, and argv ends
    // with a null pointer.
    int argc = 1;
    char name[] = "kivo";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Built after the application, whose event loop it needs, and before stopSignals, whose
    // callback refers to it. Destruction runs the other way, so no signal can reach a capture that
    // is gone.
    PointCapture capture(options, MakeSourceFactory(input), out, err);
    if (!capture.prepare())
        return 2;
    const StopSignals stopSignals([&capture](int) { capture.stop(); });
    capture.start();
    const int rc = app.exec();
    // A non-zero code from the event loop wins over the capture's.
    return rc != 0 ? rc : capture.code();
}

} // namespace kivo
