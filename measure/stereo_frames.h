// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two sensors on one stereo input: its frames (left, right, left, ...) parted
// into each sensor's block.
#include <cstdint>

namespace kivo {

// Parts `frames` frames of two 8-bit samples into `left` and `right`, `frames` samples each.
void SplitFrames(const std::uint8_t* data, std::uint32_t frames, std::uint8_t* left, std::uint8_t* right);

} // namespace kivo
