// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/measurement.h"

#include "platform/number_text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace kivo {

void Measurement::activate(bool capturing, const std::string& settingsPath)
{
    // The points are read first: a Kivo.txt that raises leaves them read.
    const std::string pointsPath = PointsPathFor(settingsPath);
    Result<std::optional<PointCalibration>> loaded = LoadPoints(pointsPath);
    points_.reset();
    pointsNote_.clear();
    if (!loaded) {
        pointsNote_ = loaded.why();
    } else if (*loaded) {
        PointCalibration& cal = **loaded;
        if (Result<> fitted = cal.fit(); !fitted)
            pointsNote_ = std::filesystem::absolute(pointsPath).string() + ", " + fitted.why();
        else
            points_ = std::move(cal);
    }
    ActivateCalibration(page_, calibration_, state_, fs_, capturing, settingsPath);
    if (!capturing)
        restartTrust(); // the running state was restarted
}

void Measurement::usePoints(const std::optional<PointCalibration>& points)
{
    points_.reset();
    pointsNote_.clear();
    if (points && points->fitted())
        points_ = points;
}

double Measurement::convert(const ReadingFigures& f)
{
    if (points_)
        return points_->temperatureOf(f);
    return TemperatureOf(f.tlow, calibration_, pw0Of());
}

double Measurement::degreesPerTlow(const ReadingFigures& f) const
{
    if (points_)
        return std::fabs(points_->slopeAt(f));
    return PwScale * std::fabs(calibration_.Slope);
}

void Measurement::WaveAverage::add(const PeriodSums& block, double keep)
{
    high = keep * high + (1 - keep) * block.high;
    length = keep * length + (1 - keep) * block.length;
    periods = keep * periods + (1 - keep) * block.periods;
    shorter = keep * shorter + (1 - keep) * block.shorter;
    edgeSpan = keep * edgeSpan + (1 - keep) * block.edgeSpan;
    edgeSlope = keep * edgeSlope + (1 - keep) * block.edgeSlope;
    harmonic = keep * harmonic + (1 - keep) * block.harmonicShare * block.harmonicWeight;
    harmonicWeight = keep * harmonicWeight + (1 - keep) * block.harmonicWeight;
}

EdgeTiming Measurement::edgeTiming() const
{
    const WaveAverage& w = waveAvg_;
    // An edge rising as 1 - exp(-t / tau) has the slope swing / (2 tau) at its midpoint.
    return EdgeTiming{w.periods > 0 ? w.shorter / w.periods : 0, w.edgeSlope > 0 ? w.edgeSpan / (2 * w.edgeSlope) : 0,
                      w.blocks};
}

ReadingFigures Measurement::figures() const
{
    return ReadingFigures{state_.Tlow, freqAvg_, shareAverage(), waveFrequencyAverage()};
}

void Measurement::save(const std::string& settingsPath)
{
    SaveCalibration(page_, calibration_, fs_, settingsPath);
}

void Measurement::resetForStart()
{
    ResetForStart(state_);
    freqStarted_ = false;
    timing_.restart();
    restartTrust();
}

void Measurement::noteUnreadable(BlockOutcome& out)
{
    const bool counted = out.Valid && out.Fault != BlockFault::None && out.Fault != BlockFault::Short;
    if (!counted) {
        if (out.Fault != BlockFault::Short && out.Fault != BlockFault::Empty)
            unread_ = Unread{};
        return;
    }
    const double ratio = static_cast<double>(out.Stats.BlockRatio);
    ++unread_.blocks;
    unread_.samples += out.Samples;
    const double delta = ratio - unread_.mean;
    unread_.mean += delta / static_cast<double>(unread_.blocks);
    unread_.squares += delta * (ratio - unread_.mean);
    const double spread = std::sqrt(unread_.squares / static_cast<double>(unread_.blocks));
    out.Unreadable = unread_.samples >= UnreadableSamples && spread <= UnreadableRatioSpread;
}

void Measurement::restartTrust()
{
    waveAvg_ = WaveAverage{};
    trust_ = Trust{};
    trust_.startValue = state_.Tlow;
    trust_.invert = page_.invert();
}

Extended Measurement::pw0Of()
{
    // Converted again only when the text, its origin or the separator changed;
    // a text that does not convert raises at every block, so the error is said at each.
    const std::string text = page_.text(CalField::PW0);
    const bool fromFile = page_.holdsFileText(CalField::PW0);
    if (text != pw0Cache_.text || fromFile != pw0Cache_.fromFile || fs_.DecimalSeparator != pw0Cache_.separator) {
        pw0Cache_.value = PageNumber(page_, CalField::PW0, fs_);
        pw0Cache_.text = text;
        pw0Cache_.fromFile = fromFile;
        pw0Cache_.separator = fs_.DecimalSeparator;
    }
    return pw0Cache_.value;
}

std::uint32_t Measurement::avgCount() const
{
    return calibration_.AvgCount == 0 ? DesignAvgCount : calibration_.AvgCount;
}

BlockOutcome Measurement::HandleBlock(std::uint8_t* samples, std::uint32_t n)
{
    BlockOutcome out;
    out.Samples = n;
    out.Data = samples;
    const bool invert = page_.invert();
    // The wave turned upside down: what the average holds is the other side's
    // ratio, and it settles again from there.
    if (invert != trust_.invert) {
        restartTrust();
        timing_.restart();
    }
    out.Stats = AnalyseBlock(samples, n, invert, state_.BlockRatio);
    out.Timing = timing_.feed(samples, n);
    out.Valid = IsValidBlock(out.Stats.Frequency);
    out.Fault = check_.check(samples, n, out.Stats, out.Valid);
    out.Shape = check_.shape();
    if (n > 0)
        state_.BlockRatio = out.Stats.BlockRatio;

    const Extended decay = static_cast<Extended>(avgCount() - 1) / avgCount();
    weigh(out, n, decay);
    noteUnreadable(out);

    if (out.Valid) {
        state_.Temp = convert(figures());
        out.Heading = DialHeading(state_.Temp);
    }
    out.Edges = edgeTiming();
    if (out.Fault == BlockFault::None)
        confirm(out, decay);
    return out;
}

// The running averages take a step with the block, or a disturbance takes back the steps it spoiled.
void Measurement::weigh(const BlockOutcome& out, std::uint32_t n, Extended decay)
{
    const bool steady = out.Fault == BlockFault::None;
    // A block too short to judge: a step of the average like any block, unless the
    // blocks before it were a disturbance that it cannot be shown to end. The
    // first blocks after a restart (the input settling, a capacitor charging)
    // are steps of the average too: the start value outweighs them,
    // and the reading waits the start value out.
    const bool early = trust_.startWeight > EarlyWeight && !trust_.edge;
    const bool step =
        ((steady || out.Fault == BlockFault::Short) && !trust_.edge) || (early && out.Fault != BlockFault::Empty);
    if (step) {
        trust_.tlowBefore = state_.Tlow;
        trust_.weightBefore = trust_.startWeight;
        trust_.freqBefore = freqAvg_;
        trust_.waveBefore = waveAvg_;
        AdvanceTlow(state_, calibration_);
        const double f = static_cast<double>(out.Stats.Frequency);
        const double count = avgCount();
        freqAvg_ = freqStarted_ ? ((count - 1) * freqAvg_ + f) / count : f;
        freqStarted_ = n > 0;
        // A ratio of averages: a block with no whole period adds to neither.
        waveAvg_.blocks = std::min(waveAvg_.blocks + 1, avgCount());
        waveAvg_.add(out.Timing, (waveAvg_.blocks - 1.0) / waveAvg_.blocks);
        trust_.startWeight *= decay;
        trust_.pending = true;
    } else if (steady) {
        trust_.edge = false;
    } else if (out.Fault != BlockFault::Empty && out.Fault != BlockFault::Short) {
        // An empty block is a capture stopping, no disturbance.
        if (trust_.pending) {
            state_.Tlow = trust_.tlowBefore;
            trust_.startWeight = trust_.weightBefore;
            freqAvg_ = trust_.freqBefore;
            waveAvg_ = trust_.waveBefore;
        }
        trust_.pending = false;
        trust_.edge = true;
    }
}

// The reading a steady block confirms, once the start value is waited out.
void Measurement::confirm(BlockOutcome& out, Extended decay)
{
    // The reading this block confirms, and how much of the start value it holds.
    const WaveAverage& wave = trust_.pending ? trust_.waveBefore : waveAvg_;
    ReadingFigures from = figures();
    if (trust_.pending)
        from = ReadingFigures{trust_.tlowBefore, trust_.freqBefore, wave.share(), wave.frequency()};
    if (points_ && points_->timed()) {
        if (wave.blocks < ShareSettleBlocks || !(wave.length > 0)) {
            out.SettleBlocks = ShareSettleBlocks - std::min(wave.blocks, ShareSettleBlocks - 1);
            return;
        }
    } else {
        const Extended weight = trust_.pending ? trust_.weightBefore : trust_.startWeight;
        // The signal's own average, the start value taken out; before any step
        // the block's ratio stands for it.
        const Extended signal =
            weight < 1 ? (from.tlow - weight * trust_.startValue) / (1 - weight) : out.Stats.BlockRatio;
        ReadingFigures atSignal = from;
        atSignal.tlow = signal;
        const Extended perWeight = std::fabs(trust_.startValue - signal) * degreesPerTlow(atSignal);
        const Extended left = weight > 0 ? weight * perWeight : 0; // degrees that are the start value's
        if (!(left <= SettleToleranceC) || weight >= 1) {
            // Blocks until weight * perWeight falls to the tolerance.
            const Extended blocks = std::log(SettleToleranceC / (weight * perWeight)) / std::log(decay);
            out.SettleBlocks =
                std::isfinite(blocks) ? static_cast<std::uint32_t>(std::clamp<Extended>(std::ceil(blocks), 1, 1e6)) : 1;
            return;
        }
    }
    out.Reading = convert(from);
    out.ReadingFrom = from;
    out.Live = true;
}

} // namespace kivo
