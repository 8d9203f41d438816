// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which vector instructions the measurement's passes use: SSE2 where the
// target has it, AVX2 on x86-64 where the processor has it (since 2013),
// chosen once at run time. KIVO_NO_SIMD builds the plain loops, which the
// tests hold against the others; KIVO_NO_AVX2 stops at SSE2.
#if defined(__SSE2__) && !defined(KIVO_NO_SIMD)
#include <emmintrin.h>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(KIVO_NO_AVX2)
#define KIVO_AVX2 1
#include <immintrin.h>
#endif
#endif

namespace kivo {

#if defined(KIVO_AVX2)
// AVX2 and, with it, a popcount instruction.
inline bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}
#endif

} // namespace kivo
