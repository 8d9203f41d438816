// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One block of 8-bit samples turned into its level statistics, ratio and frequency.
#include "platform/checked_float.h"

#include <cstdint>

namespace kivo {

constexpr std::uint32_t SampleRate = 44100;
// A full block: the capture's buffer size, 2048 samples (about 46 ms).
constexpr std::uint32_t BufferBytes = 2048;

struct TBlockStats {
    std::uint8_t InMin = 255;
    std::uint8_t InMax = 0;
    Extended Avg = 0;
    std::uint8_t Mean = 127;
    std::uint32_t RisingCount = 0;
    std::uint32_t AboveCount = 0;
    Extended BlockRatio = 0;
    Extended Frequency = 0;
};

// The block's swing, from its lowest to its highest sample, in per cent of the input's range.
inline double SwingPercent(const TBlockStats& s)
{
    return s.InMax > s.InMin ? (s.InMax - s.InMin) * 100.0 / 255.0 : 0.0;
}

// The words of a map of a block's rises: bit i % 64 of word i / 64 is set
// where sample i rises across the threshold (above it after one at or below).
constexpr std::uint32_t RiseWords(std::uint32_t n)
{
    return (n + 63) / 64;
}

// The map of the samples above `threshold`, bit i % 64 of word i / 64 for
// sample i; `map` has room for RiseWords(n) words, written whole.
void AboveMap(const std::uint8_t* samples, std::uint32_t n, std::uint8_t threshold, std::uint64_t* map);

// With `invert` every sample is replaced in place by 255 minus itself first.
// `samples` may be null when n is 0. `rises`, when given, has room for
// RiseWords(n) words and receives the map of the rises counted.
TBlockStats AnalyseBlock(std::uint8_t* samples, std::uint32_t n, bool invert, Extended previousBlockRatio,
                         std::uint64_t* rises = nullptr);

} // namespace kivo
