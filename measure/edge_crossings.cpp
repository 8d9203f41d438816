// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/edge_crossings.h"

#include "measure/simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kivo {

namespace {

// Four edges' worth of doubles, in the compiler's own vectors: element by
// element the same arithmetic as one edge's, so the figures do not change
// with the processor; with AVX2 one instruction does the four.
using Four = double __attribute__((vector_size(32)));
using FourMask = std::int64_t __attribute__((vector_size(32)));

// The wave between two samples as a sound card's samples carry it: a sum of
// the eight samples around them, each weighed by a windowed sinc (a Kaiser
// window of beta 2, over four samples either side). A cubic through four
// samples bends a band-limited edge off its course by up to a twelfth of a
// sample, by where the edge falls between samples: over a wave whose period
// is a whole number of samples every edge falls at the same place, and the
// share is off by that much (0.3 K on a thermistor at 36 samples). The sinc
// is off by a third of that, on codecs' filters and microphone inputs alike.
// Each tap's weight over the interval is a polynomial of degree 5 in v, the
// place between the samples less one half (within 5e-5 of the weight, under
// a thousandth of a sample on an edge), so the wave there is one polynomial
// too, and a Newton step from the cubic's answer finds its crossing. The
// weights mirror each other about the middle: tap 7 - i weighs at v what tap
// i weighs at -v, so four taps' coefficients serve all eight.
constexpr int Taps = 8, Degree = 5;
constexpr double KaiserBeta = 2.0;

double BesselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

double SincWeight(double t)
{
    constexpr double Half = Taps / 2;
    if (std::fabs(t) >= Half)
        return 0;
    const double r = t / Half;
    const double window = BesselI0(KaiserBeta * std::sqrt(1 - r * r)) / BesselI0(KaiserBeta);
    return t == 0 ? window : window * std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
}

// kernel[i][d]: the coefficient of v^d in the weight of tap i (the sample at
// i - 3) at v in [-1/2, 1/2], by interpolation at Chebyshev points of the
// interval; for the first four taps.
using Kernel = std::array<std::array<double, Degree + 1>, Taps / 2>;
Kernel MakeKernel()
{
    Kernel k{};
    std::array<double, Degree + 1> nodes{};
    for (int n = 0; n <= Degree; ++n)
        nodes[n] = -0.5 * std::cos(std::numbers::pi * (2 * n + 1) / (2 * (Degree + 1)));
    for (int i = 0; i < Taps / 2; ++i) {
        // The Vandermonde system for the coefficients, solved by elimination.
        std::array<std::array<double, Degree + 2>, Degree + 1> m{};
        for (int n = 0; n <= Degree; ++n) {
            double power = 1;
            for (int d = 0; d <= Degree; ++d, power *= nodes[n])
                m[n][d] = power;
            m[n][Degree + 1] = SincWeight(nodes[n] + 0.5 - (i - 3));
        }
        for (int col = 0; col <= Degree; ++col) {
            int pivot = col;
            for (int r = col + 1; r <= Degree; ++r)
                if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                    pivot = r;
            std::swap(m[col], m[pivot]);
            for (int r = 0; r <= Degree; ++r) {
                if (r == col)
                    continue;
                const double f = m[r][col] / m[col][col];
                for (int c = col; c <= Degree + 1; ++c)
                    m[r][c] -= f * m[col][c];
            }
        }
        for (int d = 0; d <= Degree; ++d)
            k[i][d] = m[d][Degree + 1] / m[d][d];
    }
    return k;
}

const Kernel& SincKernel()
{
    static const Kernel kernel = MakeKernel();
    return kernel;
}

// Four edges' eight samples from their bytes: each shifted down and masked,
// then made a double by its bits (2^52 plus the byte) less 2^52, which AVX2
// does four at once where it has no conversion of 64-bit integers. Gathered
// as bytes, an edge is one store, not eight conversions.
[[gnu::always_inline]] inline std::array<Four, Taps> Unpacked(const std::uint64_t* taps)
{
    constexpr double TwoTo52 = 4503599627370496.0;
    constexpr std::int64_t TwoTo52Bits = 0x4330000000000000;
    FourMask packed;
    std::memcpy(&packed, taps, sizeof packed);
    std::array<Four, Taps> t; // NOLINT(cppcoreguidelines-pro-type-member-init): filled below
    for (int k = 0; k < Taps; ++k) {
        const FourMask bits = ((packed >> (8 * k)) & 0xff) | TwoTo52Bits;
        std::memcpy(&t[k], &bits, sizeof(Four));
        t[k] -= TwoTo52;
    }
    return t;
}

// Where between b (0) and c (1) the cubic through a, b, c, d (at -1, 0, 1, 2)
// takes the value m: one Newton step from the straight line's answer p / q,
// which is within a tenth of a sample. Written over the common denominator,
// the step costs one division. From there the windowed sinc's crossing, where
// all its samples are at hand; where the curve is not used, the straight
// line. The crossing is then `from` plus that fraction, four edges at a time.
[[gnu::always_inline]] inline void CrossingsBody(const CrossingSamples& x, std::size_t first, std::size_t last,
                                                 double* at, const Kernel& kernel)
{
    constexpr double Third = 1.0 / 3, Sixth = 1.0 / 6; // multiplied: a division is many times the cost
    const Four zero = {}, one = zero + 1.0, half = zero + 0.5;
    for (std::size_t i = first; i < last; i += 4) {
        const std::array<Four, Taps> t = Unpacked(&x.taps[i]);
        Four m, from;
        FourMask fir;
        std::memcpy(&m, &x.mid[i], sizeof m);
        std::memcpy(&from, &x.from[i], sizeof from);
        std::memcpy(&fir, &x.fir[i], sizeof fir);
        const Four a = t[2], b = t[3], c = t[4], d = t[5];
        const FourMask curve = ((a - m) * (b - m) > zero) & ((d - m) * (c - m) > zero);
        const Four p = m - b, q = c - b;
        const Four c1 = c - Third * a - 0.5 * b - Sixth * d, c2 = 0.5 * (a + c) - b,
                   c3 = Sixth * (d - a) + 0.5 * (b - c);
        // The curve less m at u = p / q, times q^3, and its slope there, times q^2.
        const Four y = -p * q * q * q + p * (c1 * q * q + p * (c2 * q + p * c3));
        const Four dy = c1 * q * q + p * (2.0 * c2 * q + 3.0 * p * c3);
        // One division for either answer: the step where the curve is used, the line's elsewhere.
        const Four slope = dy < zero ? -dy : dy;
        const FourMask use = curve & (slope > 1e-9 * q * q);
        Four u = (use ? p * dy - y : p) / (use ? q * dy : q);
        u = use ? (u < zero ? zero : (one < u ? one : u)) : u;
        // The sinc's wave less m between the two samples, as a polynomial in
        // v. Eight taps' weights do not add up to one between the samples (to
        // 0.97 halfway): taken of the wave less m, its crossing of m is that
        // of the weighed mean, whose weights do. Mirrored taps go in as their
        // sum to the even powers, their difference to the odd. Worked out for
        // all four edges (a branch on whether any takes it cost more).
        std::array<Four, Taps / 2> sum, difference; // NOLINT(cppcoreguidelines-pro-type-member-init): filled below
        for (int k = 0; k < Taps / 2; ++k) {
            sum[k] = (t[k] - m) + (t[Taps - 1 - k] - m);
            difference[k] = (t[k] - m) - (t[Taps - 1 - k] - m);
        }
        // Tap by tap into all the coefficients: sums that do not wait on each other.
        std::array<Four, Degree + 1> e{};
#pragma GCC unroll 4
        for (int k = 0; k < Taps / 2; ++k)
#pragma GCC unroll 8
            for (int deg = 0; deg <= Degree; ++deg)
                e[deg] += kernel[k][deg] * (deg % 2 == 0 ? sum[k] : difference[k]);
        // One Newton step from the cubic's answer (a second moved no reading).
        Four v = u - 0.5, value = e[Degree], rise = zero;
        for (int deg = Degree - 1; deg >= 0; --deg) {
            rise = rise * v + value;
            value = value * v + e[deg];
        }
        const FourMask steep = q * rise > 1e-6 * q * q; // rising as the pair does
        const Four next = v - value / (steep ? rise : one);
        v = steep ? (next < -half ? -half : (half < next ? half : next)) : v;
        u = (fir & use) ? v + 0.5 : u;
        const Four where = from + u;
        std::memcpy(at + i, &where, sizeof where);
    }
}

#if defined(KIVO_AVX2)
__attribute__((target("avx2"))) void CrossingsAvx2(const CrossingSamples& x, std::size_t from, std::size_t to,
                                                   double* at, const Kernel& kernel)
{
    CrossingsBody(x, from, to, at, kernel);
}
#endif

} // namespace

void Crossings(const CrossingSamples& x, std::size_t from, std::size_t to, double* at)
{
#if defined(KIVO_AVX2)
    if (HasAvx2()) {
        CrossingsAvx2(x, from, to, at, SincKernel());
        return;
    }
#endif
    CrossingsBody(x, from, to, at, SincKernel());
}

} // namespace kivo
