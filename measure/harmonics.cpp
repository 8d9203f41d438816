// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/harmonics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo {

namespace {
// The third harmonic only well inside a codec's passband: in its filter's
// transition, aliases of higher ones come near it.
constexpr double ThirdHarmonicBand = 0.4;
} // namespace

std::optional<Harmonics> BlockHarmonics(const std::uint8_t* samples, std::uint32_t n, double cyclesPerSample)
{
    if (n < 64 || !(cyclesPerSample > 0) || cyclesPerSample * 2 >= 0.5)
        return std::nullopt;
    double mean = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        mean += samples[i];
    mean /= n;
    // The harmonics and the window by rotating phasors: no sine per sample.
    const double w1 = 2 * std::numbers::pi * cyclesPerSample, wh = 2 * std::numbers::pi / (n - 1);
    double r1 = 1, i1 = 0, rh = 1, ih = 0;
    const double c1r = std::cos(w1), c1i = -std::sin(w1), chr = std::cos(wh), chi = std::sin(wh);
    double a1r = 0, a1i = 0, a2r = 0, a2i = 0, a3r = 0, a3i = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const double x = (samples[k] - mean) * 0.5 * (1 - rh);
        const double r2 = r1 * r1 - i1 * i1, i2 = 2 * r1 * i1;
        a1r += x * r1;
        a1i += x * i1;
        a2r += x * r2;
        a2i += x * i2;
        a3r += x * (r2 * r1 - i2 * i1);
        a3i += x * (r2 * i1 + i2 * r1);
        const double nr = r1 * c1r - i1 * c1i, ni = r1 * c1i + i1 * c1r;
        const double mr = rh * chr - ih * chi, mi = rh * chi + ih * chr;
        r1 = nr, i1 = ni, rh = mr, ih = mi;
        if ((k & 255) == 255) { // the phasors kept on the unit circle
            const double g1 = 1 / std::hypot(r1, i1), gh = 1 / std::hypot(rh, ih);
            r1 *= g1, i1 *= g1, rh *= gh, ih *= gh;
        }
    }
    const double m1 = std::hypot(a1r, a1i), m2 = std::hypot(a2r, a2i);
    if (!(m1 > 4.0 * n / 2048)) // a first harmonic of a few steps over the block at least
        return std::nullopt;
    Harmonics h;
    h.ratio = m2 / m1;
    // arg c2 - 2 arg c1: 0 for a share below one half, pi above, plus what
    // the input turns; arg c3 - 3 arg c1: 0 or pi, plus what it turns.
    const double arg1 = std::atan2(a1i, a1r);
    h.theta2 = std::remainder(std::atan2(a2i, a2r) - 2 * arg1, 2 * std::numbers::pi);
    h.above = std::fabs(h.theta2) > std::numbers::pi / 2;
    h.theta2 = std::remainder(h.theta2, std::numbers::pi);
    if (cyclesPerSample * 3 < ThirdHarmonicBand) {
        h.theta3 = std::remainder(std::atan2(a3i, a3r) - 3 * arg1, std::numbers::pi);
        h.weight3 = (a3r * a3r + a3i * a3i) / (m1 * m1);
    }
    return h;
}

namespace {

// What a first-order low-pass at u = f / fc turns arg c2 - 2 arg c1 and arg
// c3 - 3 arg c1 by, and a first-order high-pass (the input's coupling
// capacitor) at a = fc / f; and their slopes.
double LowPass2(double u)
{
    return 2 * std::atan(u) - std::atan(2 * u);
}
double LowPass3(double u)
{
    return 3 * std::atan(u) - std::atan(3 * u);
}
double Coupling2(double a)
{
    return std::atan(a / 2) - 2 * std::atan(a);
}
double Coupling3(double a)
{
    return std::atan(a / 3) - 3 * std::atan(a);
}
double LowPass2Slope(double u)
{
    return 2 / (1 + u * u) - 2 / (1 + 4 * u * u);
}
double LowPass3Slope(double u)
{
    return 3 / (1 + u * u) - 3 / (1 + 9 * u * u);
}
double Coupling2Slope(double a)
{
    return 0.5 / (1 + a * a / 4) - 2 / (1 + a * a);
}
double Coupling3Slope(double a)
{
    return (1.0 / 3) / (1 + a * a / 9) - 3 / (1 + a * a);
}

// The low-pass's u whose turn of arg c2 - 2 arg c1 is theta; 0 for none.
double LowPassOf(double theta)
{
    if (!(theta > 0))
        return 0;
    double lo = 0, hi = 20;
    for (int i = 0; i < 50; ++i) {
        const double mid = (lo + hi) / 2;
        (LowPass2(mid) < theta ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// A few thousandths of a radian are a block's own noise: only a turn beyond
// them is a low-pass (its 2u^3 at small u would blow noise up).
constexpr double PhaseNoise = 0.0015;

double ShareOf(const Harmonics& h, double theta)
{
    const double u = LowPassOf(theta);
    const double ratio = std::min(1.0, h.ratio * std::sqrt((1 + 4 * u * u) / (1 + u * u)));
    return std::acos(h.above ? -ratio : ratio) / std::numbers::pi;
}

} // namespace

std::optional<double> HarmonicShare(const std::uint8_t* samples, std::uint32_t n, double cyclesPerSample)
{
    const std::optional<Harmonics> h = BlockHarmonics(samples, n, cyclesPerSample);
    if (!h)
        return std::nullopt;
    return ShareOf(*h, h->theta2 - PhaseNoise);
}

std::optional<double> HarmonicReader::share(const std::uint8_t* samples, std::uint32_t n, double cyclesPerSample)
{
    const std::optional<Harmonics> h = BlockHarmonics(samples, n, cyclesPerSample);
    if (!h)
        return std::nullopt;
    // The low-pass and the coupling together from the two phase differences,
    // by Newton's method from a low-pass alone.
    double u = std::max(LowPassOf(h->theta2), 0.3), a = 0;
    bool solved = false;
    for (int i = 0; i < 30 && h->weight3 > 0; ++i) {
        const double f2 = LowPass2(u) + Coupling2(a) - h->theta2, f3 = LowPass3(u) + Coupling3(a) - h->theta3;
        if (std::fabs(f2) + std::fabs(f3) < 1e-12) {
            solved = true;
            break;
        }
        const double j11 = LowPass2Slope(u), j12 = Coupling2Slope(a), j21 = LowPass3Slope(u), j22 = Coupling3Slope(a);
        const double det = j11 * j22 - j12 * j21;
        if (std::fabs(det) < 1e-9)
            break;
        u = std::clamp(u - (f2 * j22 - f3 * j12) / det, -20.0, 20.0);
        a = std::clamp(a - (f3 * j11 - f2 * j21) / det, -1.0, 1.0);
    }
    // The coupling's corner (in cycles per sample) is the input's own:
    // averaged over blocks, each weighed by its third harmonic and by how
    // well the two phases tell the two filters apart (hardly at all where a
    // strong low-pass leaves the third harmonic little), and drawn toward
    // none where little has been weighed.
    const double keep =
        std::min<double>(blocks_, CouplingBlocks - 1) / (std::min<double>(blocks_, CouplingBlocks - 1) + 1);
    if (solved) {
        const double det = LowPass2Slope(u) * Coupling3Slope(a) - Coupling2Slope(a) * LowPass3Slope(u);
        const double weight = h->weight3 * det * det;
        couplingSum_ = keep * couplingSum_ + (1 - keep) * weight * a * cyclesPerSample;
        couplingWeight_ = keep * couplingWeight_ + (1 - keep) * weight;
        ++blocks_;
    }
    const double corner = std::clamp(couplingSum_ / (couplingWeight_ + CouplingPrior), 0.0, MaxCoupling);
    // What the low-pass turns, the coupling's part taken out, averaged over
    // the last blocks: averaged, its noise is a fraction of a block's.
    const double theta = h->theta2 - Coupling2(corner / cyclesPerSample);
    const double thetaKeep =
        std::min<double>(thetaBlocks_, ThetaBlocks - 1) / (std::min<double>(thetaBlocks_, ThetaBlocks - 1) + 1);
    theta_ = thetaBlocks_ == 0 ? theta : thetaKeep * theta_ + (1 - thetaKeep) * theta;
    ++thetaBlocks_;
    return ShareOf(*h, theta_ - PhaseNoise / 4);
}

void HarmonicReader::restart()
{
    *this = HarmonicReader{};
}

} // namespace kivo
