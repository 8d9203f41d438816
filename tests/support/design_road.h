// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The design's road of a block stream, literally and apart from the program's
// own code: the block analysis in extended precision, Tlow advanced for every
// block with a sample, validity above 100 Hz, Temp and the heading for valid
// blocks, with the design calibration (26 C at 3332, 0 C at 2360, 64 blocks)
// after Start (BlockRatio 0, Tlow 0.3).
#include <cmath>
#include <cstdint>
#include <vector>

namespace kivo::test {

struct RoadRow {
    std::uint32_t n = 0;
    int inMin = 255, inMax = 0, mean = 127;
    long double avg = 0;
    std::uint32_t rising = 0, above = 0;
    long double blockRatio = 0, frequency = 0, tlow = 0;
    bool valid = false;
    double temp = 0;
    std::int32_t heading = 0;
};

inline std::vector<RoadRow> DesignRoad(const std::vector<std::uint8_t>& samples, std::uint32_t block = 2048)
{
    std::vector<RoadRow> rows;
    long double ratio = 0, tlow = 0.3L;
    double temp = 0;
    std::int32_t heading = 0;
    const double slope = 26.0 / 972.0;
    for (std::size_t at = 0; at < samples.size(); at += block) {
        RoadRow r;
        r.n = static_cast<std::uint32_t>(std::min<std::size_t>(block, samples.size() - at));
        const std::uint8_t* s = samples.data() + at;
        long double sum = 0;
        for (std::uint32_t i = 0; i < r.n; ++i) {
            r.inMin = std::min<int>(r.inMin, s[i]);
            r.inMax = std::max<int>(r.inMax, s[i]);
            sum += s[i];
        }
        r.mean = (r.inMin + r.inMax) >> 1;
        if (r.n > 0)
            r.avg = sum / r.n;
        for (std::uint32_t i = 1; i < r.n; ++i) {
            r.rising += s[i - 1] <= r.avg && s[i] > r.avg;
            r.above += s[i] > r.avg;
        }
        if (r.n > 0) {
            ratio = (ratio + r.above + r.rising) / r.n;
            r.frequency = static_cast<long double>(r.rising) * 44100 / r.n;
            tlow = (63 * tlow + ratio) / 64;
        }
        r.blockRatio = ratio;
        r.tlow = tlow;
        r.valid = r.frequency > 100;
        if (r.valid) {
            temp = static_cast<double>(0.0L + (tlow * 10000 - 2360.0L) * static_cast<long double>(slope));
            const auto rounded = static_cast<std::int64_t>(std::nearbyint(temp)); // halves to even
            heading = static_cast<std::int32_t>(static_cast<std::uint32_t>(rounded) * 3u - 120u);
        }
        r.temp = temp;
        r.heading = heading;
        rows.push_back(r);
    }
    return rows;
}

} // namespace kivo::test
