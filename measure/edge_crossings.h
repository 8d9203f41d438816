// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where edges cross a level between two samples, several edges at once.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivo {

// The samples around each edge's crossing, gathered for the crossings'
// arithmetic, which is done on several edges at once.
struct CrossingSamples {
    // The eight samples from three before the pair's first to four after it,
    // a byte each, the first in the lowest: bytes 3 and 4 are the pair. Where
    // the buffer does not hold all eight, the pair's outer neighbours stand
    // for those beyond them, and `fir` is off.
    std::vector<std::uint64_t> taps;
    std::vector<double> mid, from;
    std::vector<std::int64_t> fir; // all ones where all eight samples are used
    void resize(std::size_t n)
    {
        taps.resize(n);
        mid.resize(n);
        from.resize(n);
        fir.resize(n);
    }
};

// The crossings of slots `from` to `to` (multiples of four) into `at`: the
// cubic through the four middle samples, then the windowed sinc through all
// eight where `fir`; the straight line where the pair's outer neighbours do
// not lie on their sides of the level.
void Crossings(const CrossingSamples& x, std::size_t from, std::size_t to, double* at);

} // namespace kivo
