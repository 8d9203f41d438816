// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The share of a rectangle wave from its harmonics, where its phases are
// too short to time by their edges.
#include "measure/block_analysis.h"

#include <cstdint>
#include <optional>

namespace kivo {

// A block's harmonics as a rectangle wave of `cyclesPerSample` shows them
// (a Hann window, so a block of whole periods or not reads the same); none
// where the wave has no first harmonic to speak of.
struct Harmonics {
    double ratio = 0;   // |c2| / |c1|: |cos(pi D)| for a share D
    bool above = false; // the share is above one half
    // arg c2 - 2 arg c1 and arg c3 - 3 arg c1, within a quarter turn: 0 for
    // a bare rectangle, turned by the input's low-pass and its coupling.
    double theta2 = 0, theta3 = 0;
    double weight3 = 0; // (|c3| / |c1|)^2; 0 where the third harmonic is past the input's band
};
std::optional<Harmonics> BlockHarmonics(const std::uint8_t* samples, std::uint32_t n, double cyclesPerSample);

// The share of a rectangle wave of `cyclesPerSample` from one block's first
// two harmonics, a first-order low-pass taken out by their phases.
std::optional<double> HarmonicShare(const std::uint8_t* samples, std::uint32_t n, double cyclesPerSample);

// The share from the harmonics block after block. A microphone input's
// coupling capacitor turns the harmonics' phases the other way from its
// low-pass (at 20 Hz and 2.7 kHz by a third of what a 10 kHz low-pass does),
// so that one block's two phases cannot tell how much low-pass to take out:
// the third harmonic's phase tells the two apart, and the coupling's corner,
// the input's own, is averaged over blocks.
class HarmonicReader {
public:
    std::optional<double> share(const std::uint8_t* samples, std::uint32_t n, double cyclesPerSample);
    void restart();

private:
    static constexpr std::uint32_t CouplingBlocks = 64, ThetaBlocks = 16;
    // The weight below which the corner is drawn toward none, and the
    // largest corner a sound input's coupling has, in cycles per sample.
    static constexpr double CouplingPrior = 0.001, MaxCoupling = 200.0 / SampleRate;
    double couplingSum_ = 0, couplingWeight_ = 0; // the corner, in cycles per sample, times the weights
    std::uint32_t blocks_ = 0;
    double theta_ = 0; // the low-pass's turn, averaged
    std::uint32_t thetaBlocks_ = 0;
};

} // namespace kivo
