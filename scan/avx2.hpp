// The kernel for AVX2: a window as two 32-byte vectors. Chosen only where the processor has AVX2 and the
// system saves its registers.
#pragma once

#include "scan/scan.hpp"

#include <immintrin.h>

// Every processor with AVX2 has these too; the kernel finds and counts bits with them.
#define MEDIA_SCAN_AVX2 "avx2,bmi,bmi2,popcnt"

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

// The eight bytes that end with the next token, those before it cleared, and the token's bits taken off
// the masks. Past the last token the end is 64: still inside the window, and whatever the length, it
// indexes the table; what comes of it is not counted.
[[gnu::target(MEDIA_SCAN_AVX2), gnu::always_inline]] inline long long next_digits(const char* at, std::uint64_t& ends,
                                                                                  std::uint64_t& starts) noexcept
{
    const auto end = static_cast<unsigned>(std::countr_zero(ends));
    const auto start = static_cast<unsigned>(std::countr_zero(starts));
    ends &= ends - 1;
    starts &= starts - 1;
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, at + end - 8, sizeof chunk);
    return static_cast<long long>((chunk ^ 0x3030303030303030) & token_bytes[(end - start) & 7]);
}

// Four values in one vector: digits combined in pairs, fours and eights by multiply-adds.
[[gnu::target(MEDIA_SCAN_AVX2), gnu::always_inline]] inline void
four_values(const char* at, std::uint64_t& ends, std::uint64_t& starts, std::int32_t*& out) noexcept
{
    const long long a = next_digits(at, ends, starts);
    const long long b = next_digits(at, ends, starts);
    const long long c = next_digits(at, ends, starts);
    const long long d = next_digits(at, ends, starts);
    const __m256i digits = _mm256_set_epi64x(d, c, b, a);
    const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
    const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    const __m256i packed = _mm256_packus_epi32(fours, fours);
    const __m256i eights = _mm256_madd_epi16(packed, _mm256_set1_epi32(0x00012710));
    const __m256i values = _mm256_permute4x64_epi64(eights, 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(values));
    out += 4;
}

// The values of the window's tokens, without their signs, one after another from `out`. The last group may
// write past the last token, within the room the walk keeps.
[[gnu::target(MEDIA_SCAN_AVX2), gnu::always_inline]] inline void magnitudes(const char* at, const Tokens& t,
                                                                            std::int32_t* out) noexcept
{
    std::uint64_t ends = t.ends;
    std::uint64_t starts = t.starts;
    while (ends != 0) {
        four_values(at, ends, starts, out);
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
        avx2_detail::magnitudes(walk.at, t, walk.out());
        if (!walk.next<true>(m, t)) {
            break;
        }
    }
    return walk.result(out);
}

inline bool has_avx2() noexcept
{
    __builtin_cpu_init();
    return static_cast<bool>(__builtin_cpu_supports("avx2")) && static_cast<bool>(__builtin_cpu_supports("bmi")) &&
           static_cast<bool>(__builtin_cpu_supports("bmi2")) && static_cast<bool>(__builtin_cpu_supports("popcnt"));
}

inline constexpr Kernel avx2{"avx2", scan_avx2, has_avx2};

} // namespace scan

#undef MEDIA_SCAN_AVX2
