// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/simulated_sensor.h"

#include "measure/block_analysis.h"
#include "measure/calibration_page.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo {

namespace {
// Turns a temperature into 8-bit samples of a rectangular wave. follow() sets the duty and the
// phase step from the temperature; generate() draws the wave from them, passes it through a
// high-pass filter and adds noise. Phase, filter, noise and sample count carry over between calls,
// so consecutive blocks join without a break. The pair runs two such signals and interleaves their
// samples.
constexpr double DesignT0 = DesignCalibration::T0, DesignT1 = DesignCalibration::T1;
constexpr double DesignPW0 = DesignCalibration::PW0, DesignPW1 = DesignCalibration::PW1;
constexpr double RateHz = SampleRate;
constexpr double Block = BufferBytes;
constexpr double CouplingHz = 20; // the input capacitor's high-pass corner
constexpr double Amplitude = 100; // peak to peak, in 8-bit steps
} // namespace

constexpr double NtcOhms = 10e3, NtcBeta = 3950, FixedOhms = 10e3, TimingFarads = 47e-9;

SensorSignal::SensorSignal(double celsius, double swing, double periodSeconds, SensorCircuit circuit,
                           std::uint32_t seed)
    : celsius_(celsius), swing_(swing), period_(periodSeconds), circuit_(circuit), rng_(seed)
{
    follow(celsius);
}

namespace {
double NtcOhmsAt(double celsius)
{
    // At 25 °C the exponent is 0 and this gives 10 kOhm; at 35 °C it is about -0.43, giving 6.5
    // kOhm.
    return NtcOhms * std::exp(NtcBeta * (1 / (celsius + 273.15) - 1 / 298.15));
}
} // namespace

double SensorSignal::ntcShare(SensorCircuit circuit, double celsius)
{
    // At 25 °C rt is 10 kOhm, so the share is 1/3 as R1 and 2/3 as R2; both rise with warmth.
    const double rt = NtcOhmsAt(celsius);
    // The 555 is high for 0.693 (R1 + R2) C and low for 0.693 R2 C.
    if (circuit == SensorCircuit::NtcR1)
        return FixedOhms / (rt + 2 * FixedOhms);
    return (FixedOhms + rt) / (FixedOhms + 2 * rt);
}

double SensorSignal::ntcFrequency(SensorCircuit circuit, double celsius)
{
    const double rt = NtcOhmsAt(celsius);
    const double r1 = circuit == SensorCircuit::NtcR1 ? rt : FixedOhms;
    const double r2 = circuit == SensorCircuit::NtcR1 ? FixedOhms : rt;
    return 1.0 / (std::log(2.0) * (r1 + 2 * r2) * TimingFarads);
}

void SensorSignal::follow(double celsius)
{
    if (circuit_ == SensorCircuit::Design) {
        duty_ = dutyFor(celsius);
        step_ = Frequency / RateHz;
        return;
    }
    duty_ = std::clamp(ntcShare(circuit_, celsius), 0.02, 0.98);
    step_ = ntcFrequency(circuit_, celsius) / RateHz;
}

double SensorSignal::dutyFor(double celsius)
{
    const double reading = DesignPW0 + (celsius - DesignT0) * (DesignPW1 - DesignPW0) / (DesignT1 - DesignT0);
    // The running ratio settles at (above + rises) / (n - 1) per block: take
    // the rises' share out to get the share of samples above the mean.
    const double ratio = reading / 10000;
    // A reading of 5000 is a ratio of 0.5; less the 997.3 / 44100 = 0.0226 rises per sample, the
    // duty is about 0.477.
    const double duty = ratio * (Block - 1) / Block - Frequency / RateHz;
    return std::clamp(duty, 0.02, 0.98);
}

double SensorSignal::noise()
{
    // Two uniform draws (xorshift) add up to a bell-shaped spread around 0.
    auto next = [this] {
        // The state must not be 0: xorshift would stay there and the noise would be a constant -2.
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 17;
        rng_ ^= rng_ << 5;
        return static_cast<double>(rng_) / 4294967296.0;
    };
    return (next() + next() - 1.0) * 2.0;
}

void SensorSignal::generate(std::uint8_t* dst, std::size_t n)
{
    const double alpha = 1.0 / (1.0 + 2 * std::numbers::pi * CouplingHz / RateHz);
    for (std::size_t i = 0; i < n; ++i, ++sample_) {
        // 441 samples are 10 ms, so a swing moves in fine steps without a sine for each sample.
        if (swing_ != 0 && sample_ % 441 == 0) {
            const double t = static_cast<double>(sample_) / RateHz;
            follow(celsius_ + swing_ * std::sin(2 * std::numbers::pi * t / period_));
        }
        const double duty = duty_, step = step_;
        // The two levels average to 0 over a period: at duty 0.3, 70 for 30 % of it and -30 for 70
        // %.
        const double in = phase_ < duty ? Amplitude * (1 - duty) : -Amplitude * duty;
        phase_ += step;
        if (phase_ >= 1)
            phase_ -= 1;
        prevOut_ = alpha * (prevOut_ + in - prevIn_);
        prevIn_ = in;
        // Clamped before the cast, since converting a double beyond the byte's range is undefined.
        const double v = std::clamp(128.5 + prevOut_ + noise(), 0.0, 255.0);
        dst[i] = static_cast<std::uint8_t>(v); // truncation of v + 0.5: rounding
    }
}

// The right signal gets a seed of its own, or both channels would carry the same noise.
SimulatedSensorPair::SimulatedSensorPair(double celsius, double swing, double celsius2, double swing2,
                                         int blocksPerDelivery, SensorCircuit circuit)
    : PacedSource(blocksPerDelivery, 2), left_(celsius, swing, 120, circuit),
      right_(celsius2, swing2, 120, circuit, 19700101)
{}

void SimulatedSensorPair::generate(std::uint8_t* dst, std::size_t n)
{
    const std::size_t frames = n / 2;
    one_.resize(frames);
    two_.resize(frames);
    left_.generate(one_.data(), frames);
    right_.generate(two_.data(), frames);
    for (std::size_t i = 0; i < frames; ++i) {
        dst[2 * i] = one_[i];
        dst[2 * i + 1] = two_[i];
    }
}

} // namespace kivo
