// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sensor's wave as a sound card really delivers it: rounded edges, an
// input capacitor's droop, noise, hum, clipping, jitter, a wandering frequency,
// a tiny level. Made here from the physics, not by the program's simulator,
// and quantised to 8 bits as the capture hands it over.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kivo::test {

struct WaveKind {
    double seconds = 40;
    long samples = 0; // instead of seconds, when set
    double frequency = 1000;
    double duty = 0.33;      // share of each period high
    double amplitude = 0.45; // of full scale, either side of the middle
    double rcCornerHz = 0;   // the edges rounded by a first-order low pass
    double acCornerHz = 0;   // an input capacitor: a first-order high pass
    double snrDb = 0;        // white noise this far below the wave (0: none)
    double humShare = 0;     // a 50 Hz hum, a share of the amplitude
    double fmShare = 0;      // the frequency wandering by this share ...
    double fmHz = 50;        // ... at this rate
    double jitterShare = 0;  // each period off by this share (standard deviation)
    double gain = 1;         // amplified, then clipped at full scale
    unsigned seed = 1;
};

// 8-bit unsigned samples, 128 the middle.
inline std::vector<std::uint8_t> MakeWave(const WaveKind& k, int rate = 44100)
{
    const long n = k.samples > 0 ? k.samples : std::lround(k.seconds * rate);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    std::mt19937 random(k.seed);
    std::normal_distribution<double> gauss(0, 1);
    const double sigma = k.snrDb > 0 ? k.amplitude / std::pow(10, k.snrDb / 20) : 0;
    const double rc = k.rcCornerHz > 0 ? 1 - std::exp(-2 * M_PI * k.rcCornerHz / rate) : 1;
    const double ac = k.acCornerHz > 0 ? 1 - std::exp(-2 * M_PI * k.acCornerHz / rate) : 0;
    double phase = 0, stretch = 1, low = 0, slow = 0;
    for (long i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double f = k.frequency * (1 + k.fmShare * std::sin(2 * M_PI * k.fmHz * t));
        phase += f / rate / stretch;
        if (phase >= 1) {
            phase -= 1;
            if (k.jitterShare > 0)
                stretch = 1 + k.jitterShare * gauss(random);
        }
        double v = phase < k.duty ? k.amplitude : -k.amplitude;
        low += rc * (v - low); // the rounded edge
        v = low;
        slow += ac * (v - slow); // what the capacitor holds back
        v -= slow;
        v += k.humShare * k.amplitude * std::sin(2 * M_PI * 50 * t) + sigma * gauss(random);
        v = std::clamp(v * k.gain, -1.0, 1.0);
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp(std::floor(v * 128) + 128, 0.0, 255.0));
    }
    return out;
}

} // namespace kivo::test
