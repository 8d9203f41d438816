#pragma once
// Whether a block holds the sensor's wave from its first sample to its last.
// The frequency test alone passes a block that is half wave and half silence,
// and a block of noise: their ratios are wrong, and a running average that
// takes them shows a wrong temperature for seconds.
#include "measure/block_analysis.h"

#include <cstdint>

namespace kivo {

// Why a block cannot carry a true reading; None for a steady wave.
enum class BlockFault : std::uint8_t {
    None,
    Empty,     // no samples (a capture stopping)
    TooSlow,   // the frequency test fails: 100 Hz or less
    Flat,      // a span of fewer than FlatSpan levels: no wave, whatever the crossings say
    Irregular, // the rises are not evenly spread: a gap, noise or a break inside the block
};

constexpr int FlatSpan = 8;

// `rises` the map of the block's rises that AnalyseBlock made with `stats`,
// `valid` the frequency test's answer.
BlockFault CheckBlock(const std::uint64_t* rises, std::uint32_t n, const TBlockStats& stats, bool valid);

} // namespace kivo
