// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sensor without the circuit: the timer chip's rectangular wave whose duty
// cycle makes the design calibration read a chosen temperature, passed through
// a sound card's AC coupling, with a little noise, quantised to 8 bits.
#include "capture/paced_source.h"

#include <cstdint>
#include <vector>

namespace kivo {

// Which sensor: one that the design calibration reads exactly, or a 10 kOhm
// thermistor (B = 3950) in a 555 astable with 47 nF and a fixed 10 kOhm, as
// R1 (the wave's low share measured) or as R2 (its high share measured).
enum class SensorCircuit { Design, NtcR1, NtcR2 };

class SensorSignal {
public:
    // `swing` degrees either side of `celsius`, once every `periodSeconds` (0: steady).
    // `seed` tells one sensor's noise from another's.
    explicit SensorSignal(double celsius, double swing = 0, double periodSeconds = 120,
                          SensorCircuit circuit = SensorCircuit::Design, std::uint32_t seed = 20261216);
    void generate(std::uint8_t* dst, std::size_t n);

    // The share of each period spent high for a reading of `celsius` (design calibration).
    static double dutyFor(double celsius);
    static constexpr double Frequency = 997.3; // Hz; not a divisor of the rate, so edges fall everywhere
    // The thermistor circuits: the share above the average and the frequency at `celsius`.
    static double ntcShare(SensorCircuit circuit, double celsius);
    static double ntcFrequency(SensorCircuit circuit, double celsius);

private:
    void follow(double celsius);
    double celsius_, swing_, period_;
    SensorCircuit circuit_;
    double duty_ = 0.5, step_ = 0;
    std::int64_t sample_ = 0;
    double phase_ = 0;
    double prevIn_ = 0, prevOut_ = 0;
    std::uint32_t rng_ = 20261216;
    double noise(); // about 0.8 steps wide, cheap enough to run 44100 times a second
};

class SimulatedSensor : public PacedSource {
public:
    explicit SimulatedSensor(double celsius, double swing = 0, int blocksPerDelivery = 1,
                             SensorCircuit circuit = SensorCircuit::Design)
        : PacedSource(blocksPerDelivery), signal_(celsius, swing, 120, circuit)
    {}
    Result<> available() override { return {}; }

protected:
    void generate(std::uint8_t* dst, std::size_t n) override { signal_.generate(dst, n); }

private:
    SensorSignal signal_;
};

// Two sensors on the two channels of one input, each its own oscillator.
class SimulatedSensorPair : public PacedSource {
public:
    SimulatedSensorPair(double celsius, double swing, double celsius2, double swing2, int blocksPerDelivery,
                        SensorCircuit circuit);
    Result<> available() override { return {}; }

protected:
    void generate(std::uint8_t* dst, std::size_t n) override;

private:
    SensorSignal left_, right_;
    std::vector<std::uint8_t> one_, two_;
};

} // namespace kivo
