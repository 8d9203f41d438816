// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/wave_timing.h"

#include "measure/hysteresis.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kivo {

namespace {

// What is kept of the stream before a block: the phases on both sides of the
// edge not yet timed. A wave of 100 Hz has phases of up to 441 samples.
constexpr std::uint64_t KeptSamples = 2 * SampleRate / 100 + 64;
// How far before its coarse edge the crossing of the midpoint may lie.
constexpr std::uint64_t CrossingReach = 32;
// The samples at a phase's centre whose median is its level, and the samples
// next to its edges that are left out.
constexpr std::uint64_t LevelSamples = 5;
constexpr std::uint64_t EdgeGuard = 2;
// A phase this long settles: its centre is its level. One this short does
// not, and comes nearest its level at its extreme; between the two, a share
// of each, so that the estimate has no step as the phase shortens (a step
// that three points could not absorb).
constexpr std::uint64_t SettledPhase = 2 * EdgeGuard + LevelSamples + 1;
constexpr std::uint64_t UnsettledPhase = 4;
// A phase shorter than this is not timed against its own level, where its
// neighbours are long enough to settle: behind a codec's filter it falls
// short of its level or rings past it by a tenth of the swing, and a
// threshold that far off times its edges a share of 10^-3 off, by the
// thermistor's temperature (0.4 K at the hot end of an NTC as R2). The
// threshold is the long neighbour's level less half the swing between the
// levels, which the short phases' areas give: a filter of unit gain keeps a
// pulse's area, the swing times its width. From 12 samples the centre of a
// phase settles, behind a microphone's 5 kHz low-pass too; taking the swing
// there as well would step where the neighbours grow too short for it.
constexpr std::uint64_t ShortLevelPhase = 12;
constexpr std::uint64_t LongLevelPhase = 24;
// The area is summed from this far before a short phase's first coarse edge
// to this far past its second (the filter's response either side, and the
// crossing's lead on the coarse edge), against a line through the means of
// BaselineSamples beyond either end (hum and droop tilt it).
constexpr std::uint64_t AreaLead = 11, AreaTail = 9, BaselineSamples = 4;
// The swing is averaged over stretches of the stream this long, each moving
// the one in use by a share of the difference; a stretch is timed by the
// swing of those before it, so the figures do not depend on where blocks end.
constexpr std::uint64_t SpanStretch = 2048;
constexpr double SpanKeep = 1.0 / 4;

int MedianOfThree(int a, int b, int c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Without branches: the smaller of two pairs' larger ones and the larger of
// their smaller ones leave the median with the fifth.
int MedianOfFive(int a, int b, int c, int d, int e)
{
    return MedianOfThree(e, std::max(std::min(a, b), std::min(c, d)), std::min(std::max(a, b), std::max(c, d)));
}

// Phases on both sides of an edge at least this long: no other edge among
// the sinc's samples.
constexpr std::uint64_t SincPhaseSamples = 8;

} // namespace

void WaveTiming::restart()
{
    buffer_.clear();
    base_ = end_;
    haveLevels_ = false;
    havePrev_ = haveLast_ = false;
    haveRise_ = haveFall_ = false;
    forgetSpan();
    harmonics_.restart();
}

void WaveTiming::forgetSpan()
{
    haveSpan_ = false;
    spanSum_ = 0;
    spanCount_ = 0;
}

const PeriodSums& WaveTiming::feed(const std::uint8_t* samples, std::uint32_t n)
{
    sums_ = PeriodSums{};
    if (n == 0)
        return sums_;
    // Keep what the edges not yet timed need, then append the block.
    std::uint64_t keepFrom = end_ > KeptSamples ? end_ - KeptSamples : 0;
    if (havePrev_)
        keepFrom = std::max(keepFrom, prev_.at > CrossingReach ? prev_.at - CrossingReach : 0);
    else if (haveLast_)
        keepFrom = std::max(keepFrom, last_.at > CrossingReach ? last_.at - CrossingReach : 0);
    else
        keepFrom = end_ > CrossingReach ? end_ - CrossingReach : 0;
    keepFrom = std::max(keepFrom, base_);
    if (keepFrom > base_) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(keepFrom - base_));
        base_ = keepFrom;
    }
    // An edge whose phase outgrew what is kept: a phase too long for a wave.
    if (havePrev_ && prev_.at < base_ + 1) {
        havePrev_ = false;
        haveRise_ = haveFall_ = false;
    }
    if (haveLast_ && last_.at < base_ + 1)
        haveLast_ = false;
    const auto from = static_cast<std::uint32_t>(buffer_.size());
    buffer_.insert(buffer_.end(), samples, samples + n);
    end_ += n;

    // The levels, where none are known yet or no edge came for longer than a
    // wave's phase (the wave left them behind): the extremes of what is kept,
    // until phases are measured. A block may be shorter than a phase.
    if (!haveLevels_ || highLevel_ - lowLevel_ < 2 || end_ - n - lastEdge_ > KeptSamples) {
        lastEdge_ = end_; // looked again after as long
        const auto kept = static_cast<std::ptrdiff_t>(std::min<std::size_t>(buffer_.size(), KeptSamples));
        const auto [lo, hi] = std::minmax_element(buffer_.end() - kept, buffer_.end());
        haveLevels_ = *hi - *lo >= 2;
        if (!haveLevels_)
            return sums_;
        lowLevel_ = *lo;
        highLevel_ = *hi;
        up_ = samples[0] > (*lo + *hi) / 2;
        havePrev_ = haveLast_ = false;
        haveRise_ = haveFall_ = false;
        forgetSpan();
    }
    findEdges(from, n);
    timeEdges();
    // The harmonics where the phases grow too short to time, and only there:
    // they cost a pass over the block.
    if (sums_.periods > 0) {
        const double shorter = sums_.shorter / sums_.periods;
        if (std::min(shorter, shorterLast_ > 0 ? shorterLast_ : shorter) < HarmonicPhaseSamples + 1)
            if (const auto share = harmonics_.share(samples, n, sums_.periods / sums_.length)) {
                sums_.harmonicShare = *share;
                sums_.harmonicWeight = 1;
            }
        shorterLast_ = shorter;
    }
    return sums_;
}

void WaveTiming::findEdges(std::uint32_t from, std::uint32_t n)
{
    const std::uint32_t words = RiseWords(n);
    if (aboveUpper_.size() < words) {
        aboveUpper_.resize(words);
        aboveLower_.resize(words);
    }
    // Integer levels: x >= upper exactly when x > ceil(upper) - 1, x <= lower when not x > floor(lower).
    const double mid = (highLevel_ + lowLevel_) / 2, band = TimingHysteresisShare * (highLevel_ - lowLevel_);
    const double upper = std::clamp(std::ceil(mid + band) - 1, 0.0, 254.0);
    const double lower = std::clamp(std::floor(mid - band), 0.0, 254.0);
    const std::uint8_t* block = buffer_.data() + from;
    AboveMap(block, n, static_cast<std::uint8_t>(upper), aboveUpper_.data());
    AboveMap(block, n, static_cast<std::uint8_t>(lower), aboveLower_.data());
    const std::uint64_t first = base_ + from;
    edges_.clear();
    if (haveLast_)
        edges_.push_back(last_);
    const std::uint32_t tail = n % 64;
    for (std::uint32_t w = 0; w < words; ++w) {
        const std::uint64_t valid = (w + 1 == words && tail != 0) ? (std::uint64_t{1} << tail) - 1 : ~std::uint64_t{0};
        const bool before = up_;
        const std::uint64_t state = HysteresisState(aboveUpper_[w], aboveLower_[w], valid, up_);
        std::uint64_t turns = Ups(state, before) | Downs(state, before, valid);
        while (turns != 0) {
            const auto bit = static_cast<std::uint32_t>(std::countr_zero(turns));
            turns &= turns - 1;
            edges_.push_back(Edge{first + w * 64 + bit, ((state >> bit) & 1) != 0});
        }
    }
}

namespace {

// The level of a phase: the buffer's samples from its coarse edge to the next
// (the sample before that may already lie on it).
double LevelOf(const std::uint8_t* s, std::size_t from, std::size_t to, bool high)
{
    const std::size_t length = to - from;
    if (length >= SettledPhase) {
        const std::size_t start = from + (length - 1 - LevelSamples) / 2;
        return MedianOfFive(s[start], s[start + 1], s[start + 2], s[start + 3], s[start + 4]);
    }
    double centre = 0;
    if (length >= 4) {
        const std::size_t start = from + (length - 4) / 2;
        centre = MedianOfThree(s[start], s[start + 1], s[start + 2]);
    } else {
        centre = s[from + (length - 1) / 2];
    }
    // Behind a low-pass a short phase's centre still carries both edges; a
    // codec's filter rings a little past the level at the extreme.
    std::uint8_t extreme = s[from];
    for (std::size_t i = from; i < to; ++i)
        extreme = high ? std::max(extreme, s[i]) : std::min(extreme, s[i]);
    const double settled =
        std::clamp((static_cast<double>(length) - UnsettledPhase) / (SettledPhase - UnsettledPhase), 0.0, 1.0);
    return settled * centre + (1 - settled) * extreme;
}

// The pair of samples at which the edge at buffer index `at` (its first
// sample past the hysteresis band) crosses `mid`, and the samples either
// side, into slot k of `x`; `base` is the stream's index of the buffer's
// first sample. False where no pair within reach before the edge crosses.
bool CrossingPair(const std::uint8_t* s, std::size_t size, std::uint64_t base, std::size_t at, bool rising, double mid,
                  CrossingSamples& x, std::size_t k, double& slope)
{
    // The last pair of samples before the coarse edge that crosses the
    // midpoint. Samples are whole numbers: x <= mid exactly when x <= floor(mid),
    // x >= mid when x >= ceil(mid).
    const std::size_t lowest = at > CrossingReach ? at - CrossingReach : 0;
    std::size_t j = at;
    if (rising) {
        const int t = static_cast<int>(std::floor(mid));
        do {
            if (j <= lowest)
                return false;
            --j;
        } while (!(s[j] <= t && s[j + 1] > t));
    } else {
        const int t = static_cast<int>(std::ceil(mid));
        do {
            if (j <= lowest)
                return false;
            --j;
        } while (!(s[j] >= t && s[j + 1] < t));
    }
    // The slope between the two samples stands for the edge's.
    slope = static_cast<double>(s[j + 1]) - s[j];
    x.mid[k] = mid;
    x.from[k] = static_cast<double>(base + j);
    const bool all = j >= 3 && j + 4 < size;
    x.fir[k] = all ? -1 : 0;
    if (all) {
        std::memcpy(&x.taps[k], s + j - 3, sizeof(std::uint64_t));
        if constexpr (std::endian::native == std::endian::big)
            x.taps[k] = __builtin_bswap64(x.taps[k]);
        return true;
    }
    // Near the buffer's ends the pair's outer neighbours stand for the samples beyond them.
    const std::uint64_t a = j > 0 ? s[j - 1] : s[j], d = j + 2 < size ? s[j + 2] : s[j + 1];
    x.taps[k] =
        a | a << 8 | a << 16 | std::uint64_t{s[j]} << 24 | std::uint64_t{s[j + 1]} << 32 | d << 40 | d << 48 | d << 56;
    return true;
}

} // namespace

void WaveTiming::timeEdges()
{
    // edges_ holds the edge carried from the last block, if any, then this
    // block's; the hysteresis turns alternate, so each phase lies between two
    // edges of opposite directions. The first two passes carry no state from
    // edge to edge, so the processor overlaps the edges' arithmetic; the
    // third adds up in order.
    const std::size_t m = edges_.size();
    if (m == 0)
        return;
    lastEdge_ = edges_.back().at;
    if (m == 1) {
        last_ = edges_[0];
        haveLast_ = true;
        return;
    }
    // levels_[i + 1]: the level of the phase from edge i to edge i + 1;
    // levels_[0] that of the phase before edge 0, where known.
    levels_.resize(m);
    levels_[0] = prevLevel_;
    for (std::size_t i = 0; i + 1 < m; ++i)
        levels_[i + 1] = LevelOf(buffer_.data(), edges_[i].at - base_, edges_[i + 1].at - base_, edges_[i].rising);
    // Each edge but the last, timed between the levels on either side: the
    // samples at its crossing found, then the crossings worked out together,
    // a stretch of the stream at a time: each stretch is timed by the swing
    // the short phases of the stretches before it gave, so that the figures
    // do not depend on where the blocks end.
    const std::size_t first = havePrev_ ? 0 : 1;
    const std::size_t slots = (m + 3) / 4 * 4;
    timed_.resize(m);
    crossing_.resize(slots);
    crossingAt_.resize(slots);
    for (std::size_t i = 0; i < first; ++i)
        untimedSlot(i);
    // Without a short phase the swing is neither used nor measured: one stretch.
    bool anyShort = first == 0 && phaseLength(0) < ShortLevelPhase;
    for (std::size_t j = 1; j < m && !anyShort; ++j)
        anyShort = phaseLength(j) < ShortLevelPhase;
    for (std::size_t from = first; from + 1 < m;) {
        const std::uint64_t stretch = edges_[from].at / SpanStretch;
        std::size_t to = anyShort ? from + 1 : m - 1;
        while (to + 1 < m && edges_[to].at / SpanStretch == stretch)
            ++to;
        closeSpan(stretch);
        gatherCrossings(from, to);
        Crossings(crossing_, from / 4 * 4, (to + 3) / 4 * 4, crossingAt_.data());
        if (anyShort)
            measureSpan(from, to);
        from = to;
    }
    addPeriods(first);
    prevPhase_ = phaseLength(m - 2);
    prevCrossing_ = crossingAt_[m - 2];
    prevOk_ = timed_[m - 2].ok;
    prev_ = edges_[m - 2];
    prevLevel_ = levels_[m - 1];
    havePrev_ = true;
    last_ = edges_[m - 1];
    haveLast_ = true;
}

void WaveTiming::untimedSlot(std::size_t i)
{
    // A crossing that cannot fail, for a slot no edge is timed in.
    CrossingSamples& x = crossing_;
    x.taps[i] = 0x0101010100000000; // four samples of 0, then four of 1
    x.mid[i] = 0.5, x.from[i] = 0, x.fir[i] = 0;
    if (i < timed_.size())
        timed_[i].ok = false;
}

void WaveTiming::gatherCrossings(std::size_t from, std::size_t to)
{
    const std::uint8_t* s = buffer_.data();
    CrossingSamples& x = crossing_;
    for (std::size_t i = from; i < to; ++i) {
        Timed& t = timed_[i];
        const double mid = midpointOf(i);
        t.span = std::fabs(levels_[i + 1] - levels_[i]);
        t.ok = t.span >= 1 &&
               CrossingPair(s, buffer_.size(), base_, edges_[i].at - base_, edges_[i].rising, mid, x, i, t.slope);
        if (!t.ok) {
            untimedSlot(i);
            continue;
        }
        // The sinc where its samples hold this edge alone: with another
        // edge among them it weighs that one in as well, which a sound
        // card's band-limited wave carries but a wave of bare steps (a
        // program's) does not; the cubic reads both alike there.
        const std::uint64_t before = edges_[i].at - (i > 0 ? edges_[i - 1].at : prev_.at);
        const std::uint64_t after = edges_[i + 1].at - edges_[i].at;
        if (std::min(before, after) < SincPhaseSamples)
            x.fir[i] = 0;
    }
    // The slots up to the next multiple of four, until the next stretch fills them.
    for (std::size_t i = to; i < (to + 3) / 4 * 4; ++i)
        untimedSlot(i);
}

std::uint64_t WaveTiming::phaseLength(std::size_t j) const
{
    if (j >= edges_.size())
        return 0;
    if (j > 0)
        return edges_[j].at - edges_[j - 1].at;
    return havePrev_ ? edges_[0].at - prev_.at : 0;
}

double WaveTiming::midpointOf(std::size_t i) const
{
    // Edge i ends the phase of levels_[i] and starts that of levels_[i + 1].
    const double before = levels_[i], after = levels_[i + 1];
    if (haveSpan_) {
        const std::uint64_t lengthBefore = phaseLength(i), lengthAfter = phaseLength(i + 1);
        const double half = (edges_[i].rising ? 0.5 : -0.5) * span_;
        if (lengthAfter < ShortLevelPhase && lengthBefore >= LongLevelPhase)
            return before + half;
        if (lengthBefore < ShortLevelPhase && lengthAfter >= LongLevelPhase)
            return after - half;
    }
    return (before + after) / 2;
}

void WaveTiming::closeSpan(std::uint64_t stretch)
{
    // What the short phases of earlier stretches gave becomes the swing in use.
    if (stretch != spanStretch_ && spanCount_ > 0) {
        const double mean = spanSum_ / spanCount_;
        span_ = haveSpan_ ? span_ + SpanKeep * (mean - span_) : mean;
        haveSpan_ = true;
        spanSum_ = 0;
        spanCount_ = 0;
    }
    spanStretch_ = stretch;
}

void WaveTiming::measureSpan(std::size_t from, std::size_t to)
{
    // Phase j, from edge j - 1 (the one carried from the last block, for j
    // 0) to edge j, both timed; the phases either side long enough to settle.
    const std::uint8_t* s = buffer_.data();
    for (std::size_t j = from; j < to; ++j) {
        const bool okBefore = j > 0 ? timed_[j - 1].ok : prevOk_;
        const std::uint64_t lengthBefore = j > 0 ? phaseLength(j - 1) : prevPhase_;
        if (!okBefore || !timed_[j].ok || phaseLength(j) >= ShortLevelPhase || lengthBefore < LongLevelPhase ||
            phaseLength(j + 1) < LongLevelPhase)
            continue;
        const double width = crossingAt_[j] - (j > 0 ? crossingAt_[j - 1] : prevCrossing_);
        const std::uint64_t start = (j > 0 ? edges_[j - 1].at : prev_.at) - base_, end = edges_[j].at - base_;
        if (!(width > 0.5) || start < AreaLead + BaselineSamples || end + AreaTail + BaselineSamples > buffer_.size())
            continue;
        // The baseline from the means beyond the ends, a line between them
        // (hum and droop tilt it), and the phase's area against it.
        const std::size_t a = start - AreaLead, b = end + AreaTail; // the area is summed between them
        double left = 0, right = 0;
        for (std::size_t k = 0; k < BaselineSamples; ++k) {
            left += s[a - 1 - k];
            right += s[b + k];
        }
        left /= BaselineSamples;
        right /= BaselineSamples;
        const double leftAt = static_cast<double>(a) - (BaselineSamples + 1) / 2.0;
        const double rise = (right - left) / (static_cast<double>(b) + (BaselineSamples - 1) / 2.0 - leftAt);
        double area = 0;
        for (std::size_t k = a; k < b; ++k)
            area += left + rise * (static_cast<double>(k) - leftAt) - s[k];
        if (!edges_[j].rising) // a short high phase
            area = -area;
        const double span = area / width;
        if (span >= 1) {
            spanSum_ += span;
            ++spanCount_;
        }
    }
}

void WaveTiming::addPeriods(std::size_t first)
{
    // The crossings' state and the sums in locals, kept in registers: stored
    // to members edge by edge and loaded back twice as wide, they stalled the
    // processor at each edge.
    bool haveRise = haveRise_, haveFall = haveFall_;
    double rise = rise_, fall = fall_;
    PeriodSums sums = sums_;
    for (std::size_t i = first; i + 1 < edges_.size(); ++i) {
        const Timed& t = timed_[i];
        const double at = crossingAt_[i];
        const bool rising = edges_[i].rising;
        if (!t.ok) {
            haveRise = haveFall = false;
        } else {
            sums.edgeSpan += t.span;
            sums.edgeSlope += std::fabs(t.slope);
            if (!rising) {
                if (haveRise) {
                    fall = at;
                    haveFall = true;
                }
            } else {
                if (haveRise && haveFall && rise < fall && fall < at) {
                    const double high = fall - rise, length = at - rise;
                    sums.high += high;
                    sums.length += length;
                    sums.shorter += std::min(high, length - high);
                    ++sums.periods;
                }
                rise = at;
                haveRise = true;
                haveFall = false;
            }
        }
    }
    // The levels the hysteresis band of the next block starts from.
    for (std::size_t i = 0; i + 1 < edges_.size(); ++i)
        (edges_[i].rising ? highLevel_ : lowLevel_) = levels_[i + 1];
    haveRise_ = haveRise, haveFall_ = haveFall;
    rise_ = rise, fall_ = fall;
    sums_ = sums;
}

} // namespace kivo
