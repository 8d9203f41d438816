// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A block as a sound card delivers the sensor's wave: about 1 kHz, 30 % high,
// AC-coupled (the levels sag between edges) with a little noise, 8-bit unsigned.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<std::uint8_t> benchSquareWave(std::size_t n, double hz = 1000.0, double duty = 0.3)
{
    std::vector<std::uint8_t> out(n);
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 1.5);
    const double alpha = 1.0 / (1.0 + 2 * M_PI * 20.0 / 44100.0); // 20 Hz high-pass
    double prevIn = 0, prevOut = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = std::fmod(i * hz / 44100.0, 1.0);
        const double in = phase < duty ? 90.0 : -90.0;
        prevOut = alpha * (prevOut + in - prevIn);
        prevIn = in;
        const double v = std::round(128.0 + prevOut + noise(rng));
        out[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    return out;
}
