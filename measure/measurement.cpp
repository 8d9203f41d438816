#include "measure/measurement.h"

namespace kivo {

void Measurement::activate(bool capturing, const std::string& settingsPath)
{
    ActivateCalibration(page_, calibration_, state_, fs_, capturing, settingsPath);
}

void Measurement::save(const std::string& settingsPath)
{
    SaveCalibration(page_, calibration_, fs_, settingsPath);
}

void Measurement::resetForStart()
{
    ResetForStart(state_);
}

BlockOutcome Measurement::HandleBlock(std::uint8_t* samples, std::uint32_t n)
{
    BlockOutcome out;
    out.Samples = n;
    out.Data = samples;
    out.Stats = AnalyseBlock(samples, n, page_.invert(), state_.BlockRatio);
    if (n > 0) {
        state_.BlockRatio = out.Stats.BlockRatio;
        AdvanceTlow(state_, calibration_);
    }
    out.Valid = IsValidBlock(out.Stats.Frequency);
    if (out.Valid) {
        ConvertTemperature(state_, calibration_, page_, fs_);
        out.Heading = DialHeading(state_.Temp);
    }
    return out;
}

} // namespace kivo
