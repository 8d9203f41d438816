// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calibration from points: a reference temperature and what the running
// average read there, fitted by a model of the sensor. Beside the settings
// file ("Kivo.txt" -> "Kivo.points.csv"); without that file nothing changes
// and the two-point line of Kivo.txt converts.
//
// A thermistor in the timer circuit is not straight in Tlow: the circuit turns
// the wave's share into a resistance ratio, and a thermistor's resistance
// follows 1/T = A + B ln R + C (ln R)^3. The ratio's logarithm is ln R less
// that of the unknown fixed resistor, which turns the cubic into a curve with
// a square term as well: 1/T = a + b x + c x^2 in the ratio's logarithm x
// follows a thermistor within a few hundredths of a kelvin over 80 K,
// whatever the resistor.
#include "platform/checked_float.h"
#include "platform/result.h"

#include <optional>
#include <string>
#include <vector>

namespace kivo {

enum class PointModel {
    Line,  // least squares; through two points it is the two-point line
    Curve, // a smooth monotone curve through the points, for a circuit Kivo does not know
    NtcR1, // the thermistor as the timer's R1: the low share L gives Rt/R2 = 1/L - 2
    NtcR2, // the thermistor as the timer's R2: the high share H gives Rt/R1 = (1 - H)/(2H - 1)
    NtcB,  // a thermistor of a known B constant in either place: one point fixes its R25 against the resistor
};

// A model and what it needs besides the points: ntc-b the thermistor's B and
// which of the timer's resistors it is.
struct ModelChoice {
    PointModel model = PointModel::Line;
    int circuit = -1; // ntc-b: -1 the thermistor as R1, 1 as R2
    double beta = 0;  // ntc-b: B in kelvins
    bool operator==(const ModelChoice&) const = default;
};
// "line", "ntc-b,circuit=r1,B=3950": the points file's first line after "model,".
std::string ModelText(const ModelChoice& chosen);
// The same text back ("ntc-b,circuit=r1,B=3950"), refused with the reason.
Result<ModelChoice> ModelChoiceOf(const std::string& text);
// What a user may give as --model, for sentences.
inline constexpr const char* ModelChoices = "line, curve, ntc-r1, ntc-r2 or ntc-b,circuit=r1|r2,B=KELVINS";

// What a reading is converted from: the block figures' running average and
// frequency, and the wave's own share and frequency, averaged the same way
// (share 0 where they were not measured: a point of the earlier form).
struct ReadingFigures {
    Extended tlow = 0;
    double frequency = 0;
    double share = 0;
    double waveFrequency = 0;
};

// The model's name in the file and on the command line, and back.
const char* ModelName(PointModel model);
std::optional<PointModel> ModelNamed(const std::string& name);
// The fewest points a model can be fitted through.
std::size_t MinimumPoints(PointModel model);

struct CalPoint : ReadingFigures {
    double celsius = 0;
    int line = 0; // where it stands in the file (0: not from a file)
};

// The wave's share of samples above the average that a settled Tlow stands
// for: the block ratio settles at (above + rises) / (n - 1), and the rises
// follow the frequency.
Extended ShareOf(Extended tlow, double frequency);

// What the model made of the points: each point's residual, and the error
// expected between them, from fitting again with each point left out.
struct FitQuality {
    std::vector<double> residuals;       // model minus reference, kelvins, in the points' order
    std::optional<double> betweenPoints; // the largest left-out error; none at the fewest points
};

class PointCalibration {
public:
    PointModel model = PointModel::Line;
    int circuit = -1; // ntc-b only, as in ModelChoice
    double beta = 0;  // ntc-b only
    std::vector<CalPoint> points;

    ModelChoice choice() const { return {model, circuit, beta}; }
    void choose(const ModelChoice& s)
    {
        model = s.model;
        circuit = s.circuit;
        beta = s.beta;
    }

    // Every point holds the wave's own share: the models convert that. A file
    // of the earlier form (Tlow and Frequency only) converts as it did.
    bool timed() const;
    // Points there, and any of them without the wave's share: retaking them makes the file more exact.
    bool earlierForm() const { return !points.empty() && !timed(); }

    // The file's text: "model,NAME", the header, a point a line.
    std::string text() const;
    // Refused with "line N: ..." where a line is wrong.
    static Result<PointCalibration> Parse(const std::string& text);

    // Every temperature once, and the share (or Tlow) rising or falling with
    // it all the way; refused naming the point that breaks it.
    Result<> inOrder() const;
    // Fits the model; refused with the reason (naming the point's line where
    // one is to blame) when the points cannot make it.
    Result<> fit();
    bool fitted() const { return fitted_; }
    // The temperature of a running average; fit() must have succeeded.
    double temperatureOf(const ReadingFigures& figures) const;
    // Degrees per unit of Tlow around `figures`: how much a step of the average weighs.
    double slopeAt(const ReadingFigures& figures) const;
    const FitQuality& quality() const { return quality_; }

private:
    Result<> fitOnly();
    Extended shareOf(const ReadingFigures& f) const;
    Extended keyOf(const CalPoint& p) const; // what the fit runs in: the share, or Tlow
    void fitLine(const std::vector<CalPoint>& sorted);
    void fitMonotoneCubic(const std::vector<CalPoint>& sorted);
    Result<> fitThermistor(const std::vector<CalPoint>& sorted);
    void fitSpline(const std::vector<CalPoint>& sorted);
    int side() const; // of one half the model's shares lie: -1 below, 1 above
    double spline(double x) const;

    bool fitted_ = false;
    bool byShare_ = false; // fitted on the wave's share (timed() then)
    // Line: T = a + b*(Tlow*10000 - x0). Ntc: 1/T = a + b*x + c*x^2 with x the
    // ratio's logarithm, straight on beyond [xLo, xHi]; ntc-b has b = 1/B, c = 0.
    Extended a_ = 0, b_ = 0, c_ = 0, x0_ = 0, xLo_ = 0, xHi_ = 0;
    // Curve: the knots (ascending) and their slopes, or for the wave's share
    // their second derivatives (a natural spline of 1/T in the ratio's logarithm).
    std::vector<double> knotX_, knotY_, knotSlope_;
    int side_ = 0; // of one half the shares lie: -1 below, 1 above, 0 both
    FitQuality quality_;
};

// The points file with `point` in it: a point at the same temperature is
// replaced, a new model is taken. The sentence says what changed. Refused,
// with the reason and how to mend it, where the point would break the order
// of the others or would put a calibration in use out of use.
struct PointAdded {
    PointCalibration points;
    std::string said;
};
// "25.00 °C, Tlow 0.3565178870, 1022.705 Hz"
std::string PointText(const CalPoint& point);
Result<PointAdded> AddPoint(std::optional<PointCalibration> existing, const CalPoint& point,
                            std::optional<ModelChoice> model);

// "DIR/Kivo.txt" -> "DIR/Kivo.points.csv"; a name without ".txt" gets ".points.csv" added.
std::string PointsPathFor(const std::string& settingsPath);

// The file's points; none when there is no file. Refused with a sentence
// that names the file and the line.
Result<std::optional<PointCalibration>> LoadPoints(const std::string& path);
// Written whole beside the file, then moved over it: a crash leaves the old file or the new.
Result<> SavePoints(const std::string& path, const PointCalibration& cal);

} // namespace kivo
