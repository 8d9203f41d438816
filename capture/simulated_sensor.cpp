#include "capture/simulated_sensor.h"

#include "measure/block_analysis.h"
#include "measure/calibration_page.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {
constexpr double DesignT0 = DesignCalibration::T0, DesignT1 = DesignCalibration::T1;
constexpr double DesignPW0 = DesignCalibration::PW0, DesignPW1 = DesignCalibration::PW1;
constexpr double RateHz = SampleRate;
constexpr double Block = BufferBytes;
constexpr double CouplingHz = 20; // the input capacitor's high-pass corner
constexpr double Amplitude = 100; // peak to peak, in 8-bit steps
} // namespace

SensorSignal::SensorSignal(double celsius, double swing, double periodSeconds)
    : celsius_(celsius), swing_(swing), period_(periodSeconds)
{}

double SensorSignal::dutyFor(double celsius)
{
    const double reading = DesignPW0 + (celsius - DesignT0) * (DesignPW1 - DesignPW0) / (DesignT1 - DesignT0);
    // The running ratio settles at (above + rises) / (n - 1) per block: take
    // the rises' share out to get the share of samples above the mean.
    const double ratio = reading / 10000;
    const double duty = ratio * (Block - 1) / Block - Frequency / RateHz;
    return std::clamp(duty, 0.02, 0.98);
}

double SensorSignal::noise()
{
    // Two uniform draws (xorshift) add up to a bell-shaped spread around 0.
    auto next = [this] {
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 17;
        rng_ ^= rng_ << 5;
        return static_cast<double>(rng_) / 4294967296.0;
    };
    return (next() + next() - 1.0) * 2.0;
}

void SensorSignal::generate(std::uint8_t* dst, std::size_t n)
{
    const double alpha = 1.0 / (1.0 + 2 * M_PI * CouplingHz / RateHz);
    const double step = Frequency / RateHz;
    double duty = dutyFor(celsius_);
    for (std::size_t i = 0; i < n; ++i, ++sample_) {
        if (swing_ != 0 && sample_ % 441 == 0) {
            const double t = static_cast<double>(sample_) / RateHz;
            duty = dutyFor(celsius_ + swing_ * std::sin(2 * M_PI * t / period_));
        }
        const double in = phase_ < duty ? Amplitude * (1 - duty) : -Amplitude * duty;
        phase_ += step;
        if (phase_ >= 1)
            phase_ -= 1;
        prevOut_ = alpha * (prevOut_ + in - prevIn_);
        prevIn_ = in;
        const double v = std::clamp(128.5 + prevOut_ + noise(), 0.0, 255.0);
        dst[i] = static_cast<std::uint8_t>(v); // truncation of v + 0.5: rounding
    }
}

} // namespace kivo
