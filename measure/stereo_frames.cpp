// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/stereo_frames.h"

#if defined(__SSE2__) && !defined(KIVO_NO_SIMD)
#include <emmintrin.h>
#define KIVO_SPLIT_SSE2 1
#elif defined(__ARM_NEON) && !defined(KIVO_NO_SIMD)
#include <arm_neon.h>
#define KIVO_SPLIT_NEON 1
#endif

namespace kivo {

void SplitFrames(const std::uint8_t* data, std::uint32_t frames, std::uint8_t* left, std::uint8_t* right)
{
    std::uint32_t i = 0;
    // Sixteen frames at a time: a byte loop was half the cost of a block's analysis.
#if defined(KIVO_SPLIT_SSE2)
    const __m128i low = _mm_set1_epi16(0x00ff);
    // `i` counts the frames already done, and the byte loop at the end takes the rest: of 35
    // frames, two passes take 32 and it takes 3. Loads and stores are the unaligned kind, as no
    // alignment is asked of the callers.
    for (; i + 16 <= frames; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i + 16));
        // Each 16-bit lane has the left sample in its low byte and the right one in its high byte.
        // Masked or shifted, a lane is at most 255, so the saturating pack changes no value.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i),
                         _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
#elif defined(KIVO_SPLIT_NEON)
    for (; i + 16 <= frames; i += 16) {
        const uint8x16x2_t both = vld2q_u8(data + 2 * i);
        vst1q_u8(left + i, both.val[0]);
        vst1q_u8(right + i, both.val[1]);
    }
#endif
    for (; i < frames; ++i) {
        left[i] = data[2 * i];
        right[i] = data[2 * i + 1];
    }
}

} // namespace kivo
