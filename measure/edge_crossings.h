// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where edges cross a level between two samples, several edges at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivo {

// The samples around each edge's crossing, gathered for the crossings'
// arithmetic, which is done on several edges at once.
struct CrossingSamples {
    // taps[i]: the sample i - 3 after the pair's first (taps[3], taps[4]
    // are the pair); fir: all ones where all eight are in the buffer.
    std::array<std::vector<double>, 8> taps;
    std::vector<double> mid, from;
    std::vector<std::int64_t> curve, fir; // all ones where the curve, and all eight samples, are used
    void resize(std::size_t n)
    {
        for (auto& t : taps)
            t.resize(n);
        mid.resize(n);
        from.resize(n);
        curve.resize(n);
        fir.resize(n);
    }
};

// The crossings of slots `from` to `to` (multiples of four) into `at`: the
// cubic through the four middle samples, then the windowed sinc through all
// eight where `fir`, the straight line where not `curve`.
void Crossings(const CrossingSamples& x, std::size_t from, std::size_t to, double* at);

} // namespace kivo
