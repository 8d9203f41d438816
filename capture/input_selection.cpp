#include "capture/input_selection.h"

#include "capture/simulated_sensor.h"
#include "capture/system_input.h"
#include "capture/wav_file_source.h"

namespace kivo {

SourceFactory MakeSourceFactory(const InputChoice& choice)
{
    switch (choice.kind) {
    case InputChoice::Kind::Simulate:
        return [c = choice] { return std::make_unique<SimulatedSensor>(c.celsius, c.swing, c.blocksPerDelivery); };
    case InputChoice::Kind::File:
        return [c = choice] { return std::make_unique<WavFileSource>(c.name, c.blocksPerDelivery); };
    case InputChoice::Kind::System: break;
    }
    return [c = choice] { return MakeSystemInput(c.name, c.blocksPerDelivery); };
}

} // namespace kivo
