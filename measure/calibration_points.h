#pragma once
// Calibration from points: a reference temperature and what the running
// average read there, fitted by a model of the sensor. Beside the settings
// file ("Kivo.txt" -> "Kivo.points.csv"); without that file nothing changes
// and the two-point line of Kivo.txt converts.
//
// A thermistor in the timer circuit is not straight in Tlow: the circuit turns
// the wave's share into a resistance ratio, and a thermistor's resistance
// follows 1/T = A + B ln R + C (ln R)^3. The unknown fixed resistor moves only
// where ln R starts, which the fit absorbs, so no resistor need be known.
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
};

// The model's name in the file and on the command line, and back.
const char* ModelName(PointModel model);
std::optional<PointModel> ModelNamed(const std::string& name);
// The fewest points a model can be fitted through.
std::size_t MinimumPoints(PointModel model);

struct CalPoint {
    double celsius = 0;
    Extended tlow = 0;    // the running average, settled
    double frequency = 0; // the frequency, averaged the same way
    int line = 0;         // where it stands in the file (0: not from a file)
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
    std::vector<CalPoint> points;

    // The file's text: "model,NAME", the header, a point a line.
    std::string text() const;
    // Refused with "line N: ..." where a line is wrong.
    static Result<PointCalibration> Parse(const std::string& text);

    // Fits the model; refused with the reason (naming the point's line where
    // one is to blame) when the points cannot make it.
    Result<> fit();
    bool fitted() const { return fitted_; }
    // The temperature of a running average; fit() must have succeeded.
    double temperatureOf(Extended tlow, double frequency) const;
    // Degrees per unit of Tlow around `tlow`: how much a step of the average weighs.
    double slopeAt(Extended tlow, double frequency) const;
    const FitQuality& quality() const { return quality_; }

private:
    Result<> fitOnly();

    bool fitted_ = false;
    // Line: T = a + b*(Tlow*10000 - x0). Ntc: 1/T = a + b*x + c*x^3 with x the
    // ratio's logarithm, held within [xLo, xHi].
    Extended a_ = 0, b_ = 0, c_ = 0, x0_ = 0, xLo_ = 0, xHi_ = 0;
    // Curve: the knots (Tlow ascending) and their slopes.
    std::vector<double> knotX_, knotY_, knotSlope_;
    FitQuality quality_;
};

// The points file with `point` in it: a point at the same temperature is
// replaced, a new model is taken. The sentence says what changed.
struct PointAdded {
    PointCalibration points;
    std::string said;
};
// "25.00 °C, Tlow 0.3565178870, 1022.705 Hz"
std::string PointText(const CalPoint& point);
Result<PointAdded> AddPoint(std::optional<PointCalibration> existing, const CalPoint& point,
                            std::optional<PointModel> model);

// "DIR/Kivo.txt" -> "DIR/Kivo.points.csv"; a name without ".txt" gets ".points.csv" added.
std::string PointsPathFor(const std::string& settingsPath);

// The file's points; none when there is no file. Refused with a sentence
// that names the file and the line.
Result<std::optional<PointCalibration>> LoadPoints(const std::string& path);
// Written whole beside the file, then moved over it: a crash leaves the old file or the new.
Result<> SavePoints(const std::string& path, const PointCalibration& cal);

} // namespace kivo
