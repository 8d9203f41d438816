// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wave's own timing, for the calibrated reading. The block figures count
// whole samples against the block's mean, which sits at the share itself
// between the two levels: a rounded edge crosses it off its centre, so the
// short phase is counted short by an amount that depends on the share and the
// frequency together, and a period of whole samples locks to the sample grid.
// Here each edge is timed where it crosses the midpoint between the levels on
// either side of it (hum and droop move them), to a fraction of a sample, and
// the share and frequency are taken over whole periods, across block edges.
#include "measure/block_analysis.h"
#include "measure/edge_crossings.h"
#include "measure/harmonics.h"

#include <cstdint>
#include <vector>

namespace kivo {

// The coarse edges are found with hysteresis, this share of the span either
// side of the midpoint, so noise and hum on a level make no edge of their own.
constexpr double TimingHysteresisShare = 0.2;
// A phase shorter than this many samples is timed less exactly: it does not
// settle at its level, and its edges overlap where they cross. Measured on
// thermistor circuits through modelled sound cards: a few hundredths of a
// kelvin at 10 samples and more, tenths at 5 to 7; under HarmonicPhaseSamples
// the harmonics take over.
constexpr double ShortPhaseSamples = 8;
// Below this many samples the shorter phase is no longer timed by its edges
// but read from the wave's first two harmonics: a rectangle of share D has
// |c2| / |c1| = |cos(pi D)|, whatever its edges' rounding by a flat filter,
// and a first-order low-pass (a microphone input) shows itself in their
// phases, by which the ratio is corrected.
constexpr double HarmonicPhaseSamples = 4;
// Edges of bare steps have a time constant of half a sample (a whole swing
// from one sample to the next); a codec's filter rounds them to 0.7 and more.
constexpr double BandLimitedEdgeSamples = 0.6;

// What the whole periods that ended in one block add up to, in samples.
struct PeriodSums {
    double high = 0;           // time above the midpoint
    double length = 0;         // the periods' lengths
    std::uint32_t periods = 0; // how many
    double shorter = 0;        // the shorter of the two phases, summed
    // The edges' swings and their slopes where they cross, summed.
    double edgeSpan = 0, edgeSlope = 0;
    // The share by the harmonics, over this block; weight 0 where not read.
    double harmonicShare = 0, harmonicWeight = 0;
};

// What limits the share's exactness, averaged over blocks: the shorter phase
// and the edges' time constant, in samples (0 before a period).
struct EdgeTiming {
    double shorterPhase = 0;
    double edgeTimeConstant = 0;
    std::uint32_t blocks = 0; // in the average
    // Enough blocks to tell, and the shorter phase too short.
    bool tooShort() const { return blocks >= 16 && shorterPhase > 0 && shorterPhase < ShortPhaseSamples; }
};

// Holds its buffers between blocks, so a block allocates nothing once warm.
class WaveTiming {
public:
    // `samples` the block as AnalyseBlock left it (inverted when Invert is on).
    const PeriodSums& feed(const std::uint8_t* samples, std::uint32_t n);
    // The stream broke, or the wave turned over: no period spans it.
    void restart();

private:
    struct Edge {
        std::uint64_t at = 0; // the first sample past the hysteresis band
        bool rising = false;
    };
    void findEdges(std::uint32_t from, std::uint32_t n);
    void timeEdges();
    std::uint64_t phaseLength(std::size_t j) const; // of the phase that edge j ends, 0 where not known
    double midpointOf(std::size_t i) const;         // where edge i is timed
    void untimedSlot(std::size_t i);
    void gatherCrossings(std::size_t from, std::size_t to); // the samples at each edge's crossing
    void closeSpan(std::uint64_t stretch);
    void measureSpan(std::size_t from, std::size_t to); // across the short phases these edges end
    void forgetSpan();
    void addPeriods(std::size_t first); // the crossings in order, into the periods' sums

    std::vector<std::uint8_t> buffer_;                   // what is kept of earlier blocks, then this block
    std::uint64_t base_ = 0;                             // the stream's index of buffer_[0]
    std::uint64_t end_ = 0;                              // of the sample after the last one fed
    std::uint64_t lastEdge_ = 0;                         // of the last edge found, or of the last look for levels
    std::vector<std::uint64_t> aboveUpper_, aboveLower_; // maps of the block against the band's two levels
    // The block's edges, the levels of the phases they end, and their times.
    struct Timed {
        double slope = 0, span = 0;
        bool ok = false;
    };
    std::vector<Edge> edges_;
    std::vector<double> levels_;
    std::vector<Timed> timed_;
    CrossingSamples crossing_;       // the samples at each edge's crossing
    std::vector<double> crossingAt_; // and where it lies

    bool haveLevels_ = false;
    double lowLevel_ = 0, highLevel_ = 0; // the levels last measured
    bool up_ = false;                     // the hysteresis state at end_

    // The edges not yet timed: an edge is timed once the phases on both of
    // its sides are measured.
    bool havePrev_ = false, haveLast_ = false;
    Edge prev_, last_;
    double prevLevel_ = 0; // of the phase from prev_ to last_

    // The last rising crossing and the falling one after it.
    bool haveRise_ = false, haveFall_ = false;
    double rise_ = 0, fall_ = 0;

    // The swing from level to level, measured across short phases by their
    // area: a short phase never reaches its level, its long neighbours do.
    bool haveSpan_ = false;
    double span_ = 0;
    std::uint64_t spanStretch_ = 0; // the stretch of the stream being measured
    double spanSum_ = 0;
    std::uint32_t spanCount_ = 0;
    std::uint64_t prevPhase_ = 0; // the phase that prev_ ends
    double prevCrossing_ = 0;     // and where prev_ crossed
    bool prevOk_ = false;

    HarmonicReader harmonics_;
    PeriodSums sums_;
    double shorterLast_ = 0; // the last block's shorter phase, samples: whether the harmonics are read
};

} // namespace kivo
