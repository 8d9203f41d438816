// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/calibration_points.h"

#include "measure/block_analysis.h"
#include "measure/points_text.h"
#include "platform/exceptions.h"
#include "platform/number_text.h"
#include "platform/text_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <system_error>

namespace kivo {

namespace {

using points_text::Degrees;
using points_text::LineWord;
using points_text::Shortest;

// Added to degrees Celsius before a temperature is inverted, because the thermistor and spline
// fits work in 1/T on the absolute scale: 25 degrees becomes 1/298.15, about 0.003354.
constexpr Extended Kelvin = 273.15L;

// The logarithm of the resistance ratio the timer circuit makes of a share:
// side -1 the thermistor as R1 (shares below one half), 1 as R2 (above), 0 a
// circuit Kivo does not know (the share's odds). Held where the ratio is defined.
Extended RatioLog(int side, Extended share)
{
    // Keeps the share off the ends of its range, where the logarithm's argument would reach zero
    // or the divisor would vanish.
    constexpr Extended Edge = 1e-4L;
    // A share of 0.25 gives 1/0.25 - 2 = 2, so ln 2 = 0.693. The result falls as the share rises.
    if (side < 0) {
        share = std::clamp<Extended>(share, Edge, 0.5L - Edge);
        return std::log(1 / share - 2);
    }
    // A share of 0.75 gives 0.25 / 0.5 = 0.5, so ln 0.5 = -0.693. The divisor 2 * share - 1 is why
    // the share must stay above one half.
    if (side > 0) {
        share = std::clamp<Extended>(share, 0.5L + Edge, 1 - Edge);
        return std::log((1 - share) / (2 * share - 1));
    }
    share = std::clamp<Extended>(share, Edge, 1 - Edge);
    return std::log(share / (1 - share));
}

// Tests the share as measured, before RatioLog would clamp an impossible one into range and hide
// it. The bounds are strict, so exactly one half fits neither side.
bool ShareFits(int side, Extended share)
{
    return side < 0 ? share > 0 && share < 0.5L : share > 0.5L && share < 1;
}

// Least squares by the normal equations, small enough for Gauss with pivoting.
template <std::size_t N>
bool SolveLeastSquares(const std::vector<std::array<Extended, N>>& rows, const std::vector<Extended>& ys,
                       std::array<Extended, N>& out)
{
    // Row i of m holds the sums of products of column i with the N columns, and in the extra last
    // column its product with ys. ys needs an entry for each row.
    std::array<std::array<Extended, N + 1>, N> m{};
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t i = 0; i < N; ++i) {
            for (std::size_t j = 0; j < N; ++j)
                m[i][j] += rows[r][i] * rows[r][j];
            m[i][N] += rows[r][i] * ys[r];
        }
    // Clears each column above and below its pivot, not just below, so no back substitution is
    // needed and the answers can be read off the diagonal.
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < N; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        // Too small a pivot means the rows do not determine all N unknowns, for instance three
        // coefficients from two distinct x values. Written as a negation so that a NaN pivot fails
        // as well.
        if (!(std::fabs(m[pivot][col]) > 1e-30L))
            return false;
        std::swap(m[col], m[pivot]);
        for (std::size_t r = 0; r < N; ++r) {
            if (r == col)
                continue;
            const Extended f = m[r][col] / m[col][col];
            // Starting at col is enough: earlier steps have already made the pivot row zero to the
            // left of it.
            for (std::size_t c = col; c <= N; ++c)
                m[r][c] -= f * m[col][c];
        }
    }
    for (std::size_t i = 0; i < N; ++i)
        out[i] = m[i][N] / m[i][i];
    return true;
}

} // namespace

// One point without a share is enough to make this false, and the whole set is then judged by
// Tlow; the two kinds of key are not mixed within a fit. An empty set is not timed.
bool PointCalibration::timed() const
{
    return !points.empty() && std::all_of(points.begin(), points.end(), [](const CalPoint& p) { return p.share > 0; });
}

// Depends on byShare_, which fitOnly sets before it calls a model's fit. After a fit by Tlow a
// reading's own share is ignored, so that readings are converted the same way as the points were.
Extended PointCalibration::shareOf(const ReadingFigures& f) const
{
    // A reading without a whole period yet stands on its block figures' share.
    return byShare_ && f.share > 0 ? static_cast<Extended>(f.share) : ShareOf(f.tlow, f.frequency);
}

// Undoes the block ratio of AnalyseBlock. Once that ratio r has settled, r * (n - 1) / n equals
// (above + rising) / n, and frequency / SampleRate equals rising / n, which leaves above / n. With
// 1000 above and 10 rising, r is 1010/2047; the result is 1010/2048 - 10/2048 = 0.488.
Extended ShareOf(Extended tlow, double frequency)
{
    const Extended n = BufferBytes;
    return tlow * (n - 1) / n - static_cast<Extended>(frequency) / SampleRate;
}

// The thermistor models' side comes from the model, or from circuit where the model does not name
// one. The spline does not use this: fitSpline works out side_ from the shares themselves.
int PointCalibration::side() const
{
    return model == PointModel::NtcR1 ? -1 : model == PointModel::NtcR2 ? 1 : circuit;
}

namespace {
std::string Where(const CalPoint& p)
{
    return p.line > 0 ? LineWord(p.line) + ": " : std::string();
}

// Sorts its own copy, so the caller's points keep their order. Being stable, it leaves points of
// equal temperature in their given order, and inOrder then names the later one.
std::vector<CalPoint> ByTemperature(std::vector<CalPoint> points)
{
    std::stable_sort(points.begin(), points.end(),
                     [](const CalPoint& a, const CalPoint& b) { return a.celsius < b.celsius; });
    return points;
}
} // namespace

// Checks that the temperatures are distinct and that the key rises or falls strictly with them.
// The fits rely on this, since they divide by differences between keys. Fewer than two points
// pass, so a set still being collected can be checked too.
Result<> PointCalibration::inOrder() const
{
    const std::vector<CalPoint> sorted = ByTemperature(points);
    // After sorting, equal temperatures are neighbours, so comparing adjacent pairs finds every
    // duplicate.
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].celsius == sorted[i - 1].celsius)
            return Failure{Fault::Invalid, Where(sorted[i]) + "a second point at " + Degrees(sorted[i].celsius) +
                                               "; remove one of them"};
    // What the models convert: the wave's share, or for the earlier form Tlow.
    const bool byShare = timed();
    const auto key = [&](const CalPoint& p) { return byShare ? static_cast<Extended>(p.share) : p.tlow; };
    const char* keyName = byShare ? "the share" : "Tlow";
    // The coldest and warmest points set the direction that the steps between must follow. Keys
    // 0.40, 0.38, 0.39 fall from end to end, so the third point is the one reported.
    const bool rising = sorted.size() > 1 && key(sorted.back()) > key(sorted.front());
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if ((key(sorted[i]) > key(sorted[i - 1])) != rising || key(sorted[i]) == key(sorted[i - 1]))
            return Failure{Fault::Invalid, Where(sorted[i]) + "the point at " + Degrees(sorted[i].celsius) +
                                               " breaks the order of the others: " + keyName + " must " +
                                               (rising ? "rise" : "fall") + " with the temperature all the way"};
    return {};
}

// Fits the model without judging its quality. fit builds on it, and also calls it for the trial
// sets with a point left out, which would otherwise start trials of their own.
Result<> PointCalibration::fitOnly()
{
    // Cleared first, so that an early return leaves the calibration marked as not fitted.
    fitted_ = false;
    const std::size_t minimum = MinimumPoints(model);
    if (points.size() < minimum) {
        const int line = points.empty() ? 0 : points.back().line;
        std::string what = std::string(ModelName(model)) + " needs at least " + CountText(minimum, "point") +
                           "; there " + (points.size() == 1 ? "is " : "are ") + std::to_string(points.size());
        return Failure{Fault::Invalid, line > 0 ? LineWord(line) + ": " + what : what};
    }
    if (Result<> ordered = inOrder(); !ordered)
        return ordered;
    const std::vector<CalPoint> sorted = ByTemperature(points);
    // Must come before the fits below: keyOf and shareOf read it.
    byShare_ = timed();
    Result<> done;
    // By shares the curve is a spline of 1/T over the log ratio; by Tlow it is a cubic of degrees
    // directly over Tlow. Only the thermistor fit can fail at this stage, so for the others done
    // stays a success.
    switch (model) {
    case PointModel::Line: fitLine(sorted); break;
    case PointModel::Curve:
        if (byShare_)
            fitSpline(sorted);
        else
            fitMonotoneCubic(sorted);
        break;
    case PointModel::NtcR1:
    case PointModel::NtcR2:
    case PointModel::NtcB: done = fitThermistor(sorted); break;
    }
    fitted_ = bool(done);
    return done;
}

Extended PointCalibration::keyOf(const CalPoint& p) const
{
    // What the models convert: the wave's share, or for the earlier form Tlow.
    return byShare_ ? static_cast<Extended>(p.share) : p.tlow;
}

// Leaves the line as a_ + (key * 10000 - x0_) * b_, the form temperatureOf evaluates. The key is
// scaled to the units of the page's readings.
void PointCalibration::fitLine(const std::vector<CalPoint>& sorted)
{
    if (sorted.size() == 2) {
        // The two-point line exactly as Kivo.txt's page forms it.
        const Extended pw0 = keyOf(sorted[0]) * 10000, pw1 = keyOf(sorted[1]) * 10000;
        // Points of 0 degrees at 2360 and 26 degrees at 3332 give 26 / 972 = 0.02675 degrees per
        // unit. A reading of 3000 is then 640 * 0.02675 = 17.1 degrees.
        b_ = static_cast<double>((sorted[1].celsius - sorted[0].celsius) / static_cast<double>(pw1 - pw0));
        a_ = sorted[0].celsius;
        x0_ = pw0;
        return;
    }
    // Three or more points get the least squares line. It passes through the means, so these
    // become a_ and x0_, and working with differences from them keeps the sums small.
    Extended mx = 0, my = 0;
    for (const CalPoint& p : sorted) {
        mx += keyOf(p) * 10000;
        my += p.celsius;
    }
    mx /= sorted.size();
    my /= sorted.size();
    Extended sxy = 0, sxx = 0;
    for (const CalPoint& p : sorted) {
        sxy += (keyOf(p) * 10000 - mx) * (p.celsius - my);
        sxx += (keyOf(p) * 10000 - mx) * (keyOf(p) * 10000 - mx);
    }
    b_ = sxy / sxx;
    a_ = my;
    x0_ = mx;
}

void PointCalibration::fitMonotoneCubic(const std::vector<CalPoint>& sorted)
{
    // Fritsch and Carlson's monotone cubic in Tlow: no overshoot between points.
    std::vector<CalPoint> byX = sorted;
    // The knots must ascend in x for the search in temperatureOf. inOrder has made the key
    // strictly monotone, so reversing is enough where it falls with the temperature.
    if (keyOf(sorted.back()) < keyOf(sorted.front()))
        std::reverse(byX.begin(), byX.end());
    const std::size_t n = byX.size();
    knotX_.resize(n);
    knotY_.resize(n);
    knotSlope_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        knotX_[i] = static_cast<double>(byX[i].tlow);
        knotY_[i] = byX[i].celsius;
    }
    std::vector<double> d(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i)
        d[i] = (knotY_[i + 1] - knotY_[i]) / (knotX_[i + 1] - knotX_[i]);
    // The end knots take the slope of their only neighbouring piece, and temperatureOf continues
    // along it beyond the points.
    knotSlope_[0] = d[0];
    knotSlope_[n - 1] = d[n - 2];
    // Inner knots take the mean of the two adjacent slopes, or zero where these differ in sign,
    // which would make the knot a peak or a dip.
    for (std::size_t i = 1; i + 1 < n; ++i)
        knotSlope_[i] = d[i - 1] * d[i] <= 0 ? 0 : (d[i - 1] + d[i]) / 2;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (d[i] == 0) {
            knotSlope_[i] = knotSlope_[i + 1] = 0;
            continue;
        }
        // al and be are the knot slopes relative to the piece's own slope. Outside a circle of
        // radius 3 both are scaled back onto it. With al = 1 and be = 5.5, s is 31.25 and t is
        // 0.537, giving 0.537 and 2.95. Scaling only shrinks a slope, so pieces already handled
        // stay within the limit.
        const double al = knotSlope_[i] / d[i], be = knotSlope_[i + 1] / d[i];
        const double s = al * al + be * be;
        if (s > 9) {
            const double t = 3 / std::sqrt(s);
            knotSlope_[i] = t * al * d[i];
            knotSlope_[i + 1] = t * be * d[i];
        }
    }
}

// Fits 1/T = a_ + b_ * x + c_ * x * x, where x is the log of the resistance ratio. The lowest and
// highest x are kept because temperatureOf treats readings beyond them differently.
Result<> PointCalibration::fitThermistor(const std::vector<CalPoint>& sorted)
{
    std::vector<std::array<Extended, 3>> rows;
    std::vector<Extended> ys;
    Extended lo = 1e9L, hi = -1e9L;
    for (const CalPoint& p : sorted) {
        const Extended share = shareOf(p);
        if (!ShareFits(side(), share))
            return Failure{Fault::Invalid,
                           Where(p) +
                               (byShare_ ? "a share of " + Shortest(p.share) + " is not one the "
                                         : "a Tlow of " + Shortest(static_cast<double>(p.tlow)) + " at " +
                                               Shortest(p.frequency) + " Hz is not a share the ") +
                               ModelName(model) + " circuit makes (" +
                               (side() < 0 ? "below one half" : "above one half") +
                               "); check the model and the Invert box"};
        const Extended x = RatioLog(side(), share);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        rows.push_back({1, x, x * x});
        ys.push_back(1 / (p.celsius + Kelvin));
    }
    xLo_ = lo;
    xHi_ = hi;
    if (model == PointModel::NtcB) {
        // ln(Rt/Rfixed) = ln(R25/Rfixed) + B (1/T - 1/T25): with B known the
        // points fix only the offset, their mean where there are several.
        b_ = 1 / static_cast<Extended>(beta);
        // With no square term, temperatureOf can evaluate this model by the same formula as the
        // three-coefficient one.
        c_ = 0;
        a_ = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            a_ += ys[i] - b_ * rows[i][1];
        a_ /= static_cast<Extended>(rows.size());
        return {};
    }
    // Three unknowns need three distinct x values; otherwise the solver reports failure here.
    std::array<Extended, 3> k{};
    if (!SolveLeastSquares<3>(rows, ys, k))
        return Failure{Fault::Invalid,
                       "the points do not make a thermistor's curve; check the model and the Invert box"};
    a_ = k[0];
    b_ = k[1];
    c_ = k[2];
    // A thermistor's curve never turns back within the points.
    for (int i = 0; i <= 100; ++i) {
        const Extended x = lo + (hi - lo) * i / 100;
        const Extended slope = b_ + 2 * c_ * x;
        const Extended inverse = a_ + b_ * x + c_ * x * x;
        if (!(inverse > 0) || (slope > 0) != (b_ + 2 * c_ * lo > 0) || slope == 0)
            return Failure{Fault::Invalid, "the points do not follow a thermistor in the " +
                                               std::string(ModelName(model)) +
                                               " circuit; check the model and the Invert box"};
    }
    return {};
}

// Adds the quality figures to a successful fitOnly. A positive residual means that the model reads
// warmer than the reference.
Result<> PointCalibration::fit()
{
    if (Result<> r = fitOnly(); !r)
        return r;
    quality_ = FitQuality{};
    for (const CalPoint& p : points)
        quality_.residuals.push_back(temperatureOf(p) - p.celsius);
    // Leaving out a point must still leave enough for the model, so a set of the minimum size gets
    // no such figure.
    if (points.size() > MinimumPoints(model)) {
        // Each point between the coldest and the warmest, left out in turn: how
        // far the model, fitted without it, misses it.
        const auto [coldest, warmest] = std::minmax_element(
            points.begin(), points.end(), [](const CalPoint& a, const CalPoint& b) { return a.celsius < b.celsius; });
        double worst = 0;
        bool any = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Without an end point the model would have to extrapolate to it, which says nothing
            // about its accuracy between points.
            if (points[i].celsius == coldest->celsius || points[i].celsius == warmest->celsius)
                continue;
            PointCalibration without;
            without.model = model;
            for (std::size_t j = 0; j < points.size(); ++j)
                if (j != i)
                    without.points.push_back(points[j]);
            // A reduced set that cannot be fitted is passed over. If none can be, betweenPoints is
            // left as the fresh FitQuality has it.
            if (!without.fitOnly())
                continue;
            worst = std::max(worst, std::fabs(without.temperatureOf(points[i]) - points[i].celsius));
            any = true;
        }
        if (any)
            quality_.betweenPoints = worst;
    }
    return {};
}

// Needs a successful fitOnly or fit beforehand: fitted_ is not checked here, and the curve reads
// its first and last knots directly.
double PointCalibration::temperatureOf(const ReadingFigures& f) const
{
    switch (model) {
    case PointModel::Line: return static_cast<double>(a_ + ((byShare_ ? shareOf(f) : f.tlow) * 10000 - x0_) * b_);
    case PointModel::Curve: {
        // Uses side_, the side fitSpline chose, because a reading must go through the same branch
        // of RatioLog as the knots did.
        if (byShare_)
            return 1 / spline(static_cast<double>(RatioLog(side_, shareOf(f)))) - static_cast<double>(Kelvin);
        const double x = static_cast<double>(f.tlow);
        const std::size_t n = knotX_.size();
        if (x <= knotX_[0])
            return knotY_[0] + (x - knotX_[0]) * knotSlope_[0];
        if (x >= knotX_[n - 1])
            return knotY_[n - 1] + (x - knotX_[n - 1]) * knotSlope_[n - 1];
        // Finds the last knot at or below x. The two returns above have dealt with both ends, so i
        // + 1 is a valid knot as well.
        const std::size_t i =
            static_cast<std::size_t>(std::upper_bound(knotX_.begin(), knotX_.end(), x) - knotX_.begin()) - 1;
        // t runs from 0 to 1 across the piece. The slopes are per unit of x, hence the factor h on
        // their terms below.
        const double h = knotX_[i + 1] - knotX_[i], t = (x - knotX_[i]) / h;
        const double t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * knotY_[i] + (t3 - 2 * t2 + t) * h * knotSlope_[i] +
               (-2 * t3 + 3 * t2) * knotY_[i + 1] + (t3 - t2) * h * knotSlope_[i + 1];
    }
    case PointModel::NtcR1:
    case PointModel::NtcR2:
    case PointModel::NtcB: {
        // Beyond the points the curve goes on straight, along its slope at its
        // end (the square term would turn it back), and is held within a
        // twentieth and twenty times their ratios: further out it would be no
        // thermistor's.
        const Extended x = std::clamp(RatioLog(side(), shareOf(f)), xLo_ - 3, xHi_ + 3);
        // Within the points x equals at and the last term below vanishes. With a range of -1 to 1
        // and a log ratio of 5, x is held at 4 and at is 1, so the curve continues for 3 along its
        // end slope.
        const Extended at = std::clamp(x, xLo_, xHi_);
        const Extended inverse = a_ + b_ * at + c_ * at * at + (b_ + 2 * c_ * at) * (x - at);
        // The floor on 1/T avoids a division by zero and a negative absolute temperature; it caps
        // the result at 10000 K.
        return static_cast<double>(1 / std::max(inverse, 1e-4L) - Kelvin);
    }
    }
    return 0;
}

// A central difference, in degrees per whole unit of Tlow. A line by Tlow with b_ = 0.02675 gives
// about 267.5.
double PointCalibration::slopeAt(const ReadingFigures& f) const
{
    // A step of Tlow is a step of the share by (n - 1) / n of it.
    constexpr double H = 1e-5;
    constexpr double ShareStep = H * (BufferBytes - 1) / BufferBytes;
    ReadingFigures up = f, down = f;
    up.tlow += H;
    down.tlow -= H;
    // The share moves along with Tlow, so the result holds whichever of the two the model reads. A
    // share of zero must stay zero, or shareOf would take the small step for a measured share.
    if (f.share > 0) {
        up.share += ShareStep;
        down.share -= ShareStep;
    }
    return (temperatureOf(up) - temperatureOf(down)) / (2 * H);
}

// Interpolates 1/T over the log ratio. Here knotSlope_ holds second derivatives, unlike in
// fitMonotoneCubic, where it holds first derivatives; spline expects the former.
void PointCalibration::fitSpline(const std::vector<CalPoint>& sorted)
{
    // Of one half the shares lie: a timer circuit keeps to one side.
    const bool below = std::all_of(sorted.begin(), sorted.end(), [](const CalPoint& p) { return p.share < 0.5; });
    const bool above = std::all_of(sorted.begin(), sorted.end(), [](const CalPoint& p) { return p.share > 0.5; });
    // Shares on both sides of one half, or exactly on it, fit neither circuit formula, so side 0
    // selects the odds.
    side_ = below ? -1 : above ? 1 : 0;
    std::vector<std::pair<double, double>> knots;
    for (const CalPoint& p : sorted)
        knots.emplace_back(static_cast<double>(RatioLog(side_, p.share)),
                           1 / (p.celsius + static_cast<double>(Kelvin)));
    // RatioLog falls with the share for sides -1 and 1 and rises for side 0, so the temperature
    // order says nothing certain about the order in x.
    std::sort(knots.begin(), knots.end());
    const std::size_t n = knots.size();
    knotX_.resize(n);
    knotY_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        std::tie(knotX_[i], knotY_[i]) = knots[i];
    // The second derivatives of a natural spline (zero at both ends), by the
    // tridiagonal system's forward sweep and back substitution.
    knotSlope_.assign(n, 0);
    std::vector<double> c(n, 0), d(n, 0);
    // With knots one unit apart the first diagonal is 4 and c is 0.25, so the next diagonal is
    // 3.75. Two knots skip both loops, and the spline is a straight line.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double h0 = knotX_[i] - knotX_[i - 1], h1 = knotX_[i + 1] - knotX_[i];
        const double rhs = 6 * ((knotY_[i + 1] - knotY_[i]) / h1 - (knotY_[i] - knotY_[i - 1]) / h0);
        const double diag = 2 * (h0 + h1) - h0 * c[i - 1];
        c[i] = h1 / diag;
        d[i] = (rhs - h0 * d[i - 1]) / diag;
    }
    // Runs from n - 2 down to 1, since each value needs the one above it. The end knots keep their
    // zeros.
    for (std::size_t i = n - 1; i-- > 1;)
        knotSlope_[i] = d[i] - c[i] * knotSlope_[i + 1];
}

// Returns 1/T, not degrees; temperatureOf converts it. Beyond the end knots it continues in a
// straight line.
double PointCalibration::spline(double x) const
{
    const std::size_t n = knotX_.size();
    const auto slopeAtEnd = [&](std::size_t i) {
        // The first derivative at an end, where the second is zero.
        const std::size_t j = i == 0 ? 1 : n - 2;
        const double h = knotX_[std::max(i, j)] - knotX_[std::min(i, j)];
        const double m = (knotY_[std::max(i, j)] - knotY_[std::min(i, j)]) / h;
        return i == 0 ? m - h * knotSlope_[1] / 6 : m + h * knotSlope_[n - 2] / 6;
    };
    if (x <= knotX_[0])
        return knotY_[0] + (x - knotX_[0]) * slopeAtEnd(0);
    if (x >= knotX_[n - 1])
        return knotY_[n - 1] + (x - knotX_[n - 1]) * slopeAtEnd(n - 1);
    const std::size_t i =
        static_cast<std::size_t>(std::upper_bound(knotX_.begin(), knotX_.end(), x) - knotX_.begin()) - 1;
    // a and b are the weights of the left and right knot and add up to 1. At a knot the cubic
    // terms vanish, so the curve passes exactly through the points.
    const double h = knotX_[i + 1] - knotX_[i], a = (knotX_[i + 1] - x) / h, b = (x - knotX_[i]) / h;
    return a * knotY_[i] + b * knotY_[i + 1] +
           ((a * a * a - a) * knotSlope_[i] + (b * b * b - b) * knotSlope_[i + 1]) * h * h / 6;
}

namespace {
// The points without `p`'s temperature keep their order: then `p` is the one to blame.
bool OthersInOrder(const PointCalibration& with, const CalPoint& p)
{
    PointCalibration others = with;
    std::erase_if(others.points, [&](const CalPoint& o) { return o.celsius == p.celsius; });
    // Two points are the fewest that set a direction. With fewer, the blame cannot be put on p,
    // and inOrder's own message stands.
    return others.points.size() >= 2 && others.inOrder();
}

// "at 20 °C the share 0.44 lies beyond the point at 40 °C (0.395): …"
std::string BeyondNeighbour(const PointCalibration& with, const CalPoint& p)
{
    // Judged with p included, so if p lacks a share, all the points are compared by Tlow. The
    // caller has established through OthersInOrder that at least two others remain.
    const bool byShare = with.timed();
    const auto key = [&](const CalPoint& c) { return byShare ? static_cast<Extended>(c.share) : c.tlow; };
    std::vector<CalPoint> others = ByTemperature(with.points);
    std::erase_if(others, [&](const CalPoint& o) { return o.celsius == p.celsius; });
    const bool rising = key(others.back()) > key(others.front());
    const CalPoint* crossed = nullptr;
    for (const CalPoint& o : others) {
        // Against a colder point the key must have moved in the common direction, and against a
        // warmer one it must still have that way to go. With shares rising from 0.35 at 0 degrees
        // to 0.395 at 40, a share of 0.44 at 20 passes the first test and fails the second.
        const bool below = o.celsius < p.celsius;
        const bool beyond =
            below ? (key(p) > key(o)) != rising || key(p) == key(o) : (key(p) < key(o)) != rising || key(p) == key(o);
        // Of several crossed points the nearest in temperature is named; on a tie the colder one
        // stays, as it comes first.
        if (beyond && (!crossed || std::fabs(o.celsius - p.celsius) < std::fabs(crossed->celsius - p.celsius)))
            crossed = &o;
    }
    const auto figure = [&](const CalPoint& c) { return FixedText(static_cast<double>(key(c)), 4); };
    const char* keyName = byShare ? "the share" : "Tlow";
    if (!crossed)
        return "the point at " + Degrees(p.celsius) + " breaks the order of the others";
    return "at " + Degrees(p.celsius) + " " + keyName + " " + figure(p) + " lies beyond the point at " +
           Degrees(crossed->celsius) + " (" + figure(*crossed) + "): " + keyName + " must " +
           (rising ? "rise" : "fall") + " with the temperature all the way";
}
} // namespace

// Works on copies and returns the new set or the reason for refusal. The returned points are not
// refitted here, so a caller that wants temperatures from them must call fit.
Result<PointAdded> AddPoint(std::optional<PointCalibration> existing, const CalPoint& point,
                            std::optional<ModelChoice> model)
{
    PointAdded added;
    if (!existing && !model)
        return Failure{Fault::Invalid, std::string("the first point needs --model: ") + ModelChoices};
    bool wasInUse = false;
    if (existing) {
        // Fitted as a trial to learn whether the set worked before this point. That decides below
        // how strictly the new set is judged.
        PointCalibration before = *existing;
        wasInUse = bool(before.fit());
    }
    added.points = existing ? std::move(*existing) : PointCalibration{};
    std::string said;
    if (model && (!existing || added.points.choice() != *model)) {
        if (existing)
            said = "The model is now " + ModelText(*model) + ". ";
        added.points.choose(*model);
    }
    CalPoint p = point;
    // The new point has no line in the file yet, so Where puts no line number before a complaint
    // about it.
    p.line = 0;
    bool replaced = false;
    // Replacement needs exactly the same temperature; a point at 20.1 is added beside one at 20.
    for (CalPoint& old : added.points.points)
        if (old.celsius == p.celsius) {
            old = p;
            replaced = true;
        }
    if (!replaced)
        added.points.points.push_back(p);
    // A point that cannot belong to the others is refused, not stored: stored,
    // it would put the whole file out of use.
    PointCalibration after = added.points;
    Result<> fits = after.inOrder();
    if (!fits && OthersInOrder(added.points, p))
        fits = Failure{Fault::Invalid, BeyondNeighbour(added.points, p)};
    // A set that worked must still fit with the new point. One that did not, such as a set still
    // short of points, only has to be in order, so that it can grow point by point.
    if (fits && wasInUse)
        fits = after.fit();
    if (!fits) {
        std::string why = fits.why();
        if (why.rfind("line ", 0) == 0)
            why = why.substr(why.find(": ") + 2);
        return Failure{Fault::Invalid,
                       "the point is refused: " + why +
                           ". To replace a point, take it again at its reference temperature (or remove it on the "
                           "Points page); to start afresh, move the points file away"};
    }
    added.said = said + (replaced ? "Point replaced: " : "Point taken: ") + PointText(p) + ".";
    return added;
}

} // namespace kivo
