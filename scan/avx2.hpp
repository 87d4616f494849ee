// The kernel for AVX2: a window as two 32-byte vectors. Chosen only where the processor has AVX2 and the
// system saves its registers.
#pragma once

#include "scan/scan.hpp"

#include <immintrin.h>

// Every processor with AVX2 has the others too; the kernel finds and counts bits with them.
#define MEDIA_SCAN_AVX2_FEATURES(first, then) first(avx2) then(bmi) then(bmi2) then(popcnt)
#define MEDIA_SCAN_AVX2 MEDIA_SCAN_TARGET(MEDIA_SCAN_AVX2_FEATURES)

namespace scan {

namespace avx2_detail {

struct Bits {
    std::uint32_t digit;
    std::uint32_t space;
    std::uint32_t sign;
    std::uint32_t minus;
};

// Which of the 32 bytes at `p` are digits, whitespace, signs and minus signs.
[[gnu::target(MEDIA_SCAN_AVX2), gnu::always_inline]] inline Bits classify(const char* p) noexcept
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // Moved so that the wanted range starts at the lowest signed byte, one signed comparison tells it.
    const __m256i digit =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(-0x80 + 10), _mm256_add_epi8(x, _mm256_set1_epi8(0x80 - '0')));
    const __m256i control =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(-0x80 + 5), _mm256_add_epi8(x, _mm256_set1_epi8(0x80 - '\t')));
    const __m256i space = _mm256_or_si256(control, _mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')));
    const __m256i minus = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('-'));
    const __m256i sign = _mm256_or_si256(minus, _mm256_cmpeq_epi8(x, _mm256_set1_epi8('+')));
    return {static_cast<std::uint32_t>(_mm256_movemask_epi8(digit)),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(space)),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(sign)),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(minus))};
}

[[gnu::always_inline]] inline std::uint64_t join(std::uint32_t low, std::uint32_t high) noexcept
{
    return static_cast<std::uint64_t>(high) << 32 | low;
}

// Where the eight bytes that end with the next token begin; its end taken off the mask. Past the last token
// the end is the window's last byte, as if it ended one more: still inside the window, and what comes of it
// is not counted. Where a group is known to have all its tokens, `guard` is 0, and that case costs nothing.
[[gnu::target(MEDIA_SCAN_AVX2), gnu::always_inline]] inline const void* next_chunk(const char* at, std::uint64_t& ends,
                                                                                   std::uint64_t guard) noexcept
{
    const auto end = static_cast<unsigned>(std::countr_zero(ends | guard));
    ends &= ends - 1;
    return at + end - 8;
}

// The next four tokens, each as two 32-bit values with its sign, the value of its first four digits and of
// its last four, from the eight bytes that end where each token does. In a window that starts at
// whitespace, a token's own bytes are the digits at the top of its eight; the byte below them is whitespace
// or its sign, as the walk takes no token after a sign anywhere else. The digits are combined in pairs and
// fours by multiply-adds.
[[gnu::target(MEDIA_SCAN_AVX2), gnu::always_inline]] inline __m256i four_halves(const char* at, std::uint64_t& ends,
                                                                                std::uint64_t guard) noexcept
{
    const __m128i a = _mm_loadl_epi64(static_cast<const __m128i*>(next_chunk(at, ends, guard)));
    const __m128i ab =
        _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(a), static_cast<const double*>(next_chunk(at, ends, guard))));
    const __m128i c = _mm_loadl_epi64(static_cast<const __m128i*>(next_chunk(at, ends, guard)));
    const __m128i cd =
        _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(c), static_cast<const double*>(next_chunk(at, ends, guard))));
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(ab), cd, 1);
    // Each byte that is not a digit marks itself and every byte below it, in its token's eight.
    __m256i below =
        _mm256_cmpgt_epi8(_mm256_add_epi8(bytes, _mm256_set1_epi8(0x80 - '0')), _mm256_set1_epi8(-0x80 + 9));
    below = _mm256_or_si256(below, _mm256_srli_epi64(below, 8));
    below = _mm256_or_si256(below, _mm256_srli_epi64(below, 16));
    below = _mm256_or_si256(below, _mm256_srli_epi64(below, 32));
    // The byte right below the digits is a minus sign: as the last byte is a digit, that makes the eight a
    // positive 64-bit number, and 0 for the others.
    const __m256i sign = _mm256_andnot_si256(_mm256_srli_epi64(below, 8), below);
    const __m256i minus = _mm256_and_si256(sign, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-')));
    const __m256i negative = _mm256_cmpgt_epi64(minus, _mm256_setzero_si256());
    const __m256i digits = _mm256_andnot_si256(below, _mm256_sub_epi8(bytes, _mm256_set1_epi8('0')));
    const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
    const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    // Both halves of a negative value turned, so that the last multiply-add, which is signed, gives its sign.
    return _mm256_sub_epi32(_mm256_xor_si256(fours, negative), negative);
}

// Halves of tokens, at most 9999 each, packed to 16 bits and combined: 10^4 times the first and the last.
[[gnu::target(MEDIA_SCAN_AVX2), gnu::always_inline]] inline __m256i combined(__m256i low, __m256i high) noexcept
{
    return _mm256_madd_epi16(_mm256_packs_epi32(low, high), _mm256_set1_epi32(0x00012710));
}

// The next four tokens' values, from `out`.
[[gnu::target(MEDIA_SCAN_AVX2), gnu::always_inline]] inline void four_values(const char* at, std::uint64_t& ends,
                                                                             std::int32_t*& out) noexcept
{
    const __m256i halves = four_halves(at, ends, std::uint64_t{1} << 63);
    // The values of the two 128-bit lanes, next to each other in the low one.
    const __m256i values = _mm256_permute4x64_epi64(combined(halves, halves), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(values));
    out += 4;
}

// The next eight tokens' values, from `out`, when there are eight: two groups of four combined together.
[[gnu::target(MEDIA_SCAN_AVX2), gnu::always_inline]] inline void eight_values(const char* at, std::uint64_t& ends,
                                                                              std::int32_t* out) noexcept
{
    const __m256i first = four_halves(at, ends, 0);
    const __m256i second = four_halves(at, ends, 0);
    // Each lane holds two values of each group; put the first group's four before the second's.
    const __m256i values = _mm256_permute4x64_epi64(combined(first, second), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), values);
}

// The values of the window's tokens, one after another from `out`, when the window starts at whitespace.
// The last group may write past the last token, within the room the walk keeps.
[[gnu::target(MEDIA_SCAN_AVX2), gnu::always_inline]] inline void window_values(const char* at, std::uint64_t ends,
                                                                               std::int32_t* out) noexcept
{
    while (ends != 0) {
        four_values(at, ends, out);
    }
}

} // namespace avx2_detail

[[gnu::target(MEDIA_SCAN_AVX2)]] inline Result scan_avx2(const char* first, std::int32_t* out,
                                                         std::size_t room) noexcept
{
    using avx2_detail::join;
    Walk walk(first, out, room);
    while (walk.room()) {
        const avx2_detail::Bits low = avx2_detail::classify(walk.at);
        const avx2_detail::Bits high = avx2_detail::classify(walk.at + 32);
        const Masks m{join(low.digit, high.digit), join(low.space, high.space), join(low.sign, high.sign),
                      join(low.minus, high.minus)};
        const Tokens t = tokens_of(m);
        if ((m.space & 1) != 0) [[likely]] {
            if (ones<true>(t.ends) >= 8) {
                std::uint64_t ends = t.ends;
                avx2_detail::eight_values(walk.at, ends, walk.out());
                walk.take_first<true>(t.ends ^ ends);
                continue;
            }
            avx2_detail::window_values(walk.at, t.ends, walk.out());
        } else {
            // Only the first window can start inside a token, and only when `first` does.
            walk.values_one_at_a_time<true>(t);
        }
        if (!walk.next<true>(m, t)) {
            break;
        }
    }
    return walk.result(out);
}

inline constexpr Feature avx2_features[] = {MEDIA_SCAN_FEATURES(MEDIA_SCAN_AVX2_FEATURES)};
inline constexpr Kernel avx2{"avx2", scan_avx2, MEDIA_SCAN_AVX2, avx2_features};

} // namespace scan

#undef MEDIA_SCAN_AVX2
#undef MEDIA_SCAN_AVX2_FEATURES
