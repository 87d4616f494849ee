// The kernel for SSE2: a window as four 16-byte vectors. Every x86-64 processor has it; a 32-bit one asks.
#pragma once

#include "scan/scan.hpp"

#include <emmintrin.h>

#define MEDIA_SCAN_SSE2_FEATURES(first, then) first(sse2)
#define MEDIA_SCAN_SSE2 MEDIA_SCAN_TARGET(MEDIA_SCAN_SSE2_FEATURES)

namespace scan {

namespace sse2_detail {

// The bits of the 16 bytes at `p` that are digits, whitespace, signs and minus signs, in the low 16 bits.
[[gnu::target(MEDIA_SCAN_SSE2), gnu::always_inline]] inline void classify(const char* p, std::size_t shift,
                                                                          Masks& m) noexcept
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Moved so that the wanted range starts at the lowest signed byte, one signed comparison tells it.
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(0x80 - '0')), _mm_set1_epi8(-0x80 + 10));
    const __m128i control = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(0x80 - '\t')), _mm_set1_epi8(-0x80 + 5));
    const __m128i space = _mm_or_si128(control, _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')));
    const __m128i minus = _mm_cmpeq_epi8(x, _mm_set1_epi8('-'));
    const __m128i sign = _mm_or_si128(minus, _mm_cmpeq_epi8(x, _mm_set1_epi8('+')));
    m.digit |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(digit))) << shift;
    m.space |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(space))) << shift;
    m.sign |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(sign))) << shift;
    m.minus |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(minus))) << shift;
}

} // namespace sse2_detail

// A 32-bit system may hand over a stack aligned to 4 bytes only; the vectors want 16.
#if defined(__i386__)
#define MEDIA_SCAN_ALIGN_STACK gnu::force_align_arg_pointer,
#else
#define MEDIA_SCAN_ALIGN_STACK
#endif

[[MEDIA_SCAN_ALIGN_STACK gnu::target(MEDIA_SCAN_SSE2)]] inline Result scan_sse2(const char* first, std::int32_t* out,
                                                                                std::size_t room) noexcept
{
    Walk walk(first, out, room);
    while (walk.room()) {
        Masks m{};
        for (std::size_t part = 0; part < 4; ++part) {
            sse2_detail::classify(walk.at + 16 * part, 16 * part, m);
        }
        const Tokens t = tokens_of(m);
        walk.values_one_at_a_time<false>(t);
        if (!walk.next<false>(m, t)) {
            break;
        }
    }
    return walk.result(out);
}

#undef MEDIA_SCAN_ALIGN_STACK

inline constexpr Feature sse2_features[] = {MEDIA_SCAN_FEATURES(MEDIA_SCAN_SSE2_FEATURES)};
inline constexpr Kernel sse2{"sse2", scan_sse2, MEDIA_SCAN_SSE2, sse2_features};

} // namespace scan

#undef MEDIA_SCAN_SSE2
#undef MEDIA_SCAN_SSE2_FEATURES
