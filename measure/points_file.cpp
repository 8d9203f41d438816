// SPDX-License-Identifier: GPL-3.0-or-later
// The points file: its models' names, its text and its place beside the
// settings file, read and written whole.
#include "measure/calibration_points.h"

#include "measure/points_text.h"
#include "platform/exceptions.h"
#include "platform/number_text.h"
#include "platform/shown_text.h"
#include "platform/text_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kivo {

namespace {

using points_text::Degrees;
using points_text::LineWord;
using points_text::Shortest;

// text() writes these two, and Parse quotes them in its refusals but compares each column with
// lower-case literals of its own, so a renamed column has to change there as well.
constexpr const char* Header = "temperature_C,Tlow,Frequency";
constexpr const char* TimedHeader = "temperature_C,Tlow,Frequency,Share,WaveFrequency";

struct ModelRow {
    PointModel model;
    const char* name;
    std::size_t minimum;
};
// The names stay in lower case, because ModelNamed lowers only the text it is given. ntc-b gets by
// with one point as its B constant comes with the model's line instead of from the points.
constexpr std::array<ModelRow, 5> Models = {{
    {PointModel::Line, "line", 2},
    {PointModel::Curve, "curve", 3},
    {PointModel::NtcR1, "ntc-r1", 3},
    {PointModel::NtcR2, "ntc-r2", 3},
    {PointModel::NtcB, "ntc-b", 1},
}};
// What a thermistor's B can be: datasheets give 2000 to 6000 K.
constexpr double BetaLow = 500, BetaHigh = 20000;

// The cast to unsigned char is needed: std::tolower is undefined for the negative values a plain
// char may hold, such as the bytes of UTF-8 text.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits at every comma, with no quoting, and gives at least one field even for an empty line, so
// callers may read the first without a check. Empty fields are kept: "20,0.45,50,," gives five,
// the last two empty, which is how a point without wave figures keeps its column count.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const auto comma = line.find(',', from);
        // With no comma left the length comes out far past the end, and substr cuts it to what
        // remains.
        out.push_back(Trim(line.substr(from, comma - from)));
        if (comma == std::string::npos)
            return out;
        from = comma + 1;
    }
}

// The whole text has to be a finite number: "12x", "inf" and the empty text are refused.
// from_chars reads '.' whatever the locale, but takes no leading '+', which is therefore stepped
// over. After a refusal `out` may still have been written (12 for "12x"), so callers use it only
// on true.
bool Number(const std::string& text, double& out)
{
    const char* begin = text.data();
    if (!text.empty() && text[0] == '+')
        ++begin;
    const auto r = std::from_chars(begin, text.data() + text.size(), out);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(out);
}

constexpr const char* FirstLineRule = "the first line names the model: model,line, model,curve, model,ntc-r1, "
                                      "model,ntc-r2 or model,ntc-b,circuit=r1,B=3950";

} // namespace

const char* ModelName(PointModel model)
{
    for (const ModelRow& row : Models)
        if (row.model == model)
            return row.name;
    return "line";
}

std::optional<PointModel> ModelNamed(const std::string& name)
{
    for (const ModelRow& row : Models)
        if (Lower(Trim(name)) == row.name)
            return row.model;
    return std::nullopt;
}

// Writes what ModelChoiceOf reads back: a negative circuit is r1, any other r2, so circuit -1 with
// a beta of 3950 gives "ntc-b,circuit=r1,B=3950".
std::string ModelText(const ModelChoice& chosen)
{
    std::string text = ModelName(chosen.model);
    if (chosen.model == PointModel::NtcB)
        text += std::string(",circuit=") + (chosen.circuit < 0 ? "r1" : "r2") + ",B=" + Shortest(chosen.beta);
    return text;
}

// Takes the model's name and, for ntc-b alone, its two settings. The text comes without the
// leading "model," of the file's line, which Parse cuts off first.
Result<ModelChoice> ModelChoiceOf(const std::string& text)
{
    const std::vector<std::string> f = Fields(text);
    ModelChoice chosen;
    const std::optional<PointModel> model = ModelNamed(f[0]);
    if (!model)
        return Failure{Fault::Invalid, "'" + ShownText(Trim(text)) + "' is not a model: use " + ModelChoices};
    chosen.model = *model;
    if (chosen.model != PointModel::NtcB) {
        if (f.size() > 1)
            return Failure{Fault::Invalid, std::string(ModelName(chosen.model)) + " takes nothing more than its name"};
        return chosen;
    }
    // The settings may come in either order, and a repeated one replaces the earlier value; the
    // two flags record that each was given at least once.
    bool haveCircuit = false, haveBeta = false;
    for (std::size_t i = 1; i < f.size(); ++i) {
        const auto eq = f[i].find('=');
        const std::string key = Lower(Trim(f[i].substr(0, eq)));
        // Without a '=' the key is the whole field and the value is empty. The test is needed
        // because npos + 1 wraps to 0 and would take the whole field as the value.
        const std::string value = eq == std::string::npos ? std::string() : Trim(f[i].substr(eq + 1));
        if (key == "circuit" && (Lower(value) == "r1" || Lower(value) == "r2")) {
            chosen.circuit = Lower(value) == "r1" ? -1 : 1;
            haveCircuit = true;
        } else if (key == "b" && Number(value, chosen.beta) && chosen.beta >= BetaLow && chosen.beta <= BetaHigh) {
            haveBeta = true;
        } else if (key == "b") {
            // Reached by a B that is no number or lies outside the range, so it gets its own
            // message; a bad circuit falls through to the general one below.
            return Failure{Fault::Invalid, "'" + ShownText(value) + "' is not a thermistor's B constant (" +
                                               Shortest(BetaLow) + " to " + Shortest(BetaHigh) +
                                               " kelvins, as in B=3950)"};
        } else {
            return Failure{Fault::Invalid, "'" + ShownText(f[i]) +
                                               "' is not what ntc-b takes: circuit=r1 or circuit=r2, and B=KELVINS"};
        }
    }
    if (!haveCircuit || !haveBeta)
        return Failure{Fault::Invalid, std::string("ntc-b needs ") + (haveCircuit ? "" : "the thermistor's place") +
                                           (!haveCircuit && !haveBeta ? " and " : "") +
                                           (haveBeta ? "" : "its B constant") + ", as in ntc-b,circuit=r1,B=3950"};
    return chosen;
}

// A model missing from the table counts as a line, here as in ModelName, hence the 2.
std::size_t MinimumPoints(PointModel model)
{
    for (const ModelRow& row : Models)
        if (row.model == model)
            return row.minimum;
    return 2;
}

std::string PointCalibration::text() const
{
    // The earlier form stays as it was until a point with the wave's share joins it.
    const bool anyTimed = std::any_of(points.begin(), points.end(), [](const CalPoint& p) { return p.share > 0; });
    // One timed point is enough to give the whole file five columns, since Parse holds every point
    // to the header's count.
    std::string out = "model," + ModelText(choice()) + "\n" + (anyTimed ? TimedHeader : Header) + "\n";
    for (const CalPoint& p : points) {
        char buf[128];
        // Tlow is a long double, which the L in the format must match.
        std::snprintf(buf, sizeof buf, ",%.10Lf,%.3f", p.tlow, p.frequency);
        out += Shortest(p.celsius) + buf;
        if (anyTimed && p.share > 0) {
            std::snprintf(buf, sizeof buf, ",%.10f,%.4f", p.share, p.waveFrequency);
            out += buf;
        } else if (anyTimed) {
            // Two commas make two empty fields, which PointOf accepts as a point without wave
            // figures.
            out += ",,";
        }
        out += "\n";
    }
    return out;
}

namespace {
// A point's line: its fields read and checked, each refusal naming the line.
Result<CalPoint> PointOf(const std::vector<std::string>& f, int number, std::size_t columns)
{
    // Relies on Parse having matched the field count to `columns`: the first three fields are read
    // unchecked, and the last two only where there are five.
    CalPoint p;
    double tlow = 0;
    p.line = number;
    if (!Number(f[0], p.celsius) || p.celsius <= -273.15 || p.celsius > 1000)
        return Failure{Fault::Unreadable,
                       LineWord(number) + ": '" + ShownText(f[0]) + "' is not a temperature in degrees Celsius"};
    if (!Number(f[1], tlow) || tlow <= 0 || tlow >= 1)
        return Failure{Fault::Unreadable, LineWord(number) + ": '" + ShownText(f[1]) +
                                              "' is not a Tlow (a number between 0 and 1, with '.')"};
    if (!Number(f[2], p.frequency) || p.frequency < 0)
        return Failure{Fault::Unreadable, LineWord(number) + ": '" + ShownText(f[2]) + "' is not a frequency in Hz"};
    // The text's digits as written, not the nearest double's.
    p.tlow = std::strtold(f[1].c_str(), nullptr);
    // A point of the earlier form may stand in the later one with its wave fields empty.
    if (columns == 5 && !(f[3].empty() && f[4].empty())) {
        // Share and wave frequency come together or not at all: with just one filled in, the empty
        // one fails as a number and the line is refused.
        if (!Number(f[3], p.share) || p.share <= 0 || p.share >= 1)
            return Failure{Fault::Unreadable, LineWord(number) + ": '" + ShownText(f[3]) +
                                                  "' is not a share (a number between 0 and 1, with '.')"};
        if (!Number(f[4], p.waveFrequency) || p.waveFrequency <= 0)
            return Failure{Fault::Unreadable,
                           LineWord(number) + ": '" + ShownText(f[4]) + "' is not a frequency in Hz"};
    }
    return p;
}
} // namespace

// Goes through the text in three stages: the model's line, the column names, then points until the
// end. The first bad line ends it with a refusal. The result is not fitted, nor are its points
// counted against the model's minimum here; Measurement::activate calls fit() before using it.
Result<PointCalibration> PointCalibration::Parse(const std::string& text)
{
    PointCalibration cal;
    bool haveModel = false, haveHeader = false;
    std::size_t columns = 3;
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Counted from 1 over all lines, blank ones and '#' comments included, so the number
        // matches what an editor shows.
        const int number = static_cast<int>(i) + 1;
        const std::string line = Trim(lines[i]);
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = Fields(line);
        if (!haveModel) {
            if (f.size() < 2 || Lower(f[0]) != "model" || !ModelNamed(f[1]))
                return Failure{Fault::Unreadable, LineWord(number) + ": " + FirstLineRule};
            // Everything after the first comma: "model,ntc-b,circuit=r1,B=3950" hands on
            // "ntc-b,circuit=r1,B=3950". The comma is sure to be there, as the line had at least
            // two fields.
            const Result<ModelChoice> chosen = ModelChoiceOf(line.substr(line.find(',') + 1));
            if (!chosen)
                return Failure{Fault::Unreadable, LineWord(number) + ": " + chosen.why()};
            cal.choose(*chosen);
            haveModel = true;
            continue;
        }
        if (!haveHeader) {
            const bool earlier = f.size() == 3,
                       timed = f.size() == 5 && Lower(f[3]) == "share" && Lower(f[4]) == "wavefrequency";
            if (!(earlier || timed) || Lower(f[0]) != "temperature_c" || Lower(f[1]) != "tlow" ||
                Lower(f[2]) != "frequency")
                return Failure{Fault::Unreadable, LineWord(number) + ": the second line names the columns: " +
                                                      TimedHeader + " (or " + Header + ")"};
            // From here on each point must have as many fields as the header, 3 or 5.
            columns = f.size();
            haveHeader = true;
            continue;
        }
        if (f.size() != columns)
            return Failure{Fault::Unreadable,
                           LineWord(number) + ": a point has " + (columns == 3 ? "three fields, " : "five fields, ") +
                               (columns == 3 ? Header : TimedHeader) + "; this line has " + std::to_string(f.size())};
        const Result<CalPoint> p = PointOf(f, number, columns);
        if (!p)
            return p.failure();
        cal.points.push_back(*p);
    }
    // Reached without a model only when the text holds nothing but blank lines and comments, so
    // there is no line of its own to name.
    if (!haveModel)
        return Failure{Fault::Unreadable, std::string("line 1: ") + FirstLineRule};
    if (!haveHeader)
        return Failure{Fault::Unreadable, "line 2: the second line names the columns: " + std::string(TimedHeader) +
                                              " (or " + Header + ")"};
    return cal;
}

std::string PointText(const CalPoint& p)
{
    std::string text = FixedText(p.celsius, 2) + " °C, Tlow " + FixedText(static_cast<double>(p.tlow), 10) + ", " +
                       FixedText(p.frequency, 3) + " Hz";
    if (p.share > 0)
        text += ", share " + FixedText(p.share, 6) + " at " + FixedText(p.waveFrequency, 3) + " Hz";
    return text;
}

// Only a ".txt" ending is dropped: "Kivo.txt" gives "Kivo.points.csv", while "Kivo.ini" gives
// "Kivo.ini.points.csv".
std::string PointsPathFor(const std::string& settingsPath)
{
    std::filesystem::path p(settingsPath);
    if (p.extension() == ".txt")
        p.replace_extension();
    return p.string() + ".points.csv";
}

// Three outcomes: no file is a success holding no calibration, a file that cannot be read or
// parsed is a failure with its path in the message, and otherwise the parsed points come back,
// still to be fitted. activate() relies on the difference to leave its note empty when there is no
// file.
Result<std::optional<PointCalibration>> LoadPoints(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::optional<PointCalibration>{};
    const std::string shown = std::filesystem::absolute(path, ec).string();
    std::string text;
    // LoadLines reports trouble by raising; it is turned into a Failure here so that callers have
    // one way of hearing about errors.
    try {
        for (const std::string& line : LoadLines(path))
            text += line + "\n";
    } catch (const Exception& e) {
        return Failure{Fault::Io, shown + ": " + e.what()};
    }
    Result<PointCalibration> cal = PointCalibration::Parse(text);
    // The parser knows only line numbers, so the path goes in front, and its kind of fault is
    // kept.
    if (!cal)
        return Failure{cal.fault(), shown + ", " + cal.why()};
    return std::optional<PointCalibration>{std::move(*cal)};
}

// Writes the text() form, so Tlow is stored to ten decimals and the frequency to three. The fit
// itself is not stored; it is made again from the points after loading.
Result<> SavePoints(const std::string& path, const PointCalibration& cal)
{
    try {
        SaveLines(path, SplitLines(cal.text()));
    } catch (const Exception& e) {
        return Failure{Fault::Io, e.what()};
    }
    return {};
}

} // namespace kivo
