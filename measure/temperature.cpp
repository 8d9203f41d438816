// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/temperature.h"
#include "platform/shown_text.h"

#include "platform/exceptions.h"
#include "platform/number_text.h"

namespace kivo {

Extended CalibrationNumber(const std::string& text, const FormatSettings& fs)
{
    try {
        return StrToFloat(text, fs);
    } catch (const EConvertError&) {
        // A Kivo.txt saved under a language with the other decimal separator
        // means the same calibration: numbers have no digit grouping here, so
        // the other separator cannot be anything else.
        FormatSettings other = fs;
        other.DecimalSeparator = fs.DecimalSeparator == "," ? "." : ",";
        // Without the other separator in the text a second try has nothing new to read, so the
        // first error goes on.
        if (text.find(other.DecimalSeparator) == std::string::npos)
            throw;
        try {
            return StrToFloat(text, other);
        } catch (const EConvertError&) {
        }
        // The inner handler has ended by here, so this rethrows the first error, the one for the
        // user's own separator.
        throw;
    }
}

Extended PageNumber(const CalibrationPage& page, CalField field, const FormatSettings& fs)
{
    const std::string text = page.text(field);
    return page.holdsFileText(field) ? CalibrationNumber(text, fs) : StrToFloat(text, fs);
}

bool DeriveCalibration(const CalibrationPage& page, TCalibration& cal, const FormatSettings& fs,
                       const std::function<void(double)>& slopeFormed)
{
    const Extended t1 = PageNumber(page, CalField::T1, fs);
    const Extended t0 = PageNumber(page, CalField::T0, fs);
    // Both texts are read before `cal` is touched, so an unreadable T1 or T0 leaves the whole
    // calibration as it was.
    cal.DeltaT = toDouble(checked(t1 - t0));
    cal.T0 = t0;

    const Extended pw1 = PageNumber(page, CalField::PW1, fs);
    const Extended pw0 = PageNumber(page, CalField::PW0, fs);
    cal.DeltaPW = toDouble(checked(pw1 - pw0));

    cal.Slope = toDouble(checkedDivide(cal.DeltaT, cal.DeltaPW));
    if (slopeFormed)
        slopeFormed(cal.Slope);

    // Only the low 16 bits count: 65546 gives 10, and 65537 gives 1, which is raised to 2.
    const auto low16 = static_cast<std::uint16_t>(AvgCountOf(page.text(CalField::Avg)));
    const bool raised = low16 < 2;
    cal.AvgCount = raised ? 2 : low16;
    return raised;
}

std::uint32_t AvgCountOf(const std::string& text)
{
    const int n = StrToInt(text);
    // A negative number would wrap to an average of some 65000 blocks, and
    // the reading would never settle.
    if (n < 0)
        throw Exception("'" + ShownText(text) + "' is not a running average: give a number of blocks, 2 or more");
    return static_cast<std::uint32_t>(n);
}

// With the ratio equal to the average, an AdvanceTlow before the next block leaves Tlow at 0.3.
// Temp keeps its last value.
void ResetOnActivation(TMeasureState& state)
{
    state.BlockRatio = InitialTlow;
    state.Tlow = InitialTlow;
}

void ResetForStart(TMeasureState& state)
{
    state.BlockRatio = 0;
    state.Tlow = InitialTlow;
}

void AdvanceTlow(TMeasureState& state, const TCalibration& cal)
{
    const std::uint32_t n = cal.AvgCount == 0 ? DesignAvgCount : cal.AvgCount;
    state.Tlow = (static_cast<Extended>(n - 1) * state.Tlow + state.BlockRatio) / static_cast<Extended>(n);
}

// The limit itself is refused: a frequency of exactly 100 is not valid.
bool IsValidBlock(Extended frequency)
{
    return frequency > MinFrequency;
}

// PW0 typed on the page acts at the next conversion, while T0 and Slope wait in `cal` for
// DeriveCalibration. An unreadable PW0 raises before Temp is assigned, so the old temperature
// stays.
void ConvertTemperature(TMeasureState& state, const TCalibration& cal, const CalibrationPage& page,
                        const FormatSettings& fs)
{
    state.Temp = TemperatureOf(state.Tlow, cal, PageNumber(page, CalField::PW0, fs));
}

// With Tlow 0.35, PW0 3000, Slope 0.02 and T0 10: 3500 - 3000 = 500, times 0.02 is 10, plus 10
// gives 20.
double TemperatureOf(Extended tlow, const TCalibration& cal, Extended pw0)
{
    const Extended reading = checked(tlow * PwScale - pw0);
    return toDouble(checked(cal.T0 + checked(reading * static_cast<Extended>(cal.Slope))));
}

// Three units of heading for each degree, from -120 at 0: 20 gives -60 and 40 gives 0. Unsigned
// arithmetic keeps the wrap defined, where a signed overflow would not be.
std::int32_t DialHeading(double temp)
{
    const std::int64_t r = roundHalfEven(temp);
    // The low 32 bits in wrapping 32-bit arithmetic, as the needle always took them.
    const std::uint32_t low = static_cast<std::uint32_t>(r);
    return static_cast<std::int32_t>(low * 3u - 120u);
}

} // namespace kivo
