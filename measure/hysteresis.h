// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A hysteresis state over 64 samples at once, from maps of the samples above
// an upper level and of those above a lower one: up from a sample above the
// upper level until one at or below the lower.
#include <cstdint>

namespace kivo {

// Bit i of the result is the state after sample i of the word; `up` holds the
// state before the word and receives the state after it. `valid` masks the
// word's samples (a block's last word may be partial).
inline std::uint64_t HysteresisState(std::uint64_t high, std::uint64_t aboveLow, std::uint64_t valid, bool& up)
{
    // As a carry chain, up[i] = high[i] | (neither[i] & up[i - 1]), which one
    // addition per word forms: generate where high, propagate where neither.
    const std::uint64_t below = ~aboveLow & valid;
    const std::uint64_t p = ~(high | below);
    const std::uint64_t a = high | p, b = high;
    const std::uint64_t sum = a + b;
    bool carry = sum < a;
    const std::uint64_t withIn = sum + (up ? 1 : 0);
    carry = carry || withIn < sum;
    const std::uint64_t into = withIn ^ a ^ b; // the carry into each bit
    up = carry;
    return (into >> 1) | (std::uint64_t{carry} << 63);
}

// The samples where the state turns up, and where it turns down, given the state before the word.
inline std::uint64_t Ups(std::uint64_t state, bool before)
{
    return state & ~((state << 1) | (before ? 1 : 0));
}
inline std::uint64_t Downs(std::uint64_t state, bool before, std::uint64_t valid)
{
    return ~state & ((state << 1) | (before ? 1 : 0)) & valid;
}

} // namespace kivo
