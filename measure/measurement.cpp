#include "measure/measurement.h"

namespace kivo {

BlockOutcome Measurement::HandleBlock(std::uint8_t* samples, std::uint32_t n)
{
    BlockOutcome out;
    out.Samples = n;
    out.Stats = AnalyseBlock(samples, n, page_.invert(), State.BlockRatio);
    if (n > 0) {
        State.BlockRatio = out.Stats.BlockRatio;
        AdvanceTlow(State, Calibration);
    }
    out.Valid = IsValidBlock(out.Stats.Frequency);
    if (out.Valid) {
        ConvertTemperature(State, Calibration, page_, fs_);
        out.Heading = DialHeading(State.Temp);
    }
    return out;
}

} // namespace kivo
