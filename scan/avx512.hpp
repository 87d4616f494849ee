// The kernel for AVX-512 with its byte permutes and compression: a window as one 64-byte vector, and the
// bytes of eight tokens gathered by one permute rather than a load each. Chosen only where the processor
// has these instructions and the system saves their registers.
#pragma once

#include "scan/scan.hpp"

#include <immintrin.h>

// Bytes are compressed (VBMI2) and permuted across the whole vector (VBMI); every processor with those
// has the rest.
#define MEDIA_SCAN_AVX512_FEATURES(first, then)                                                                        \
    first(avx512f) then(avx512bw) then(avx512vl) then(avx512vbmi) then(avx512vbmi2) then(bmi) then(bmi2) then(popcnt)
#define MEDIA_SCAN_AVX512 MEDIA_SCAN_TARGET(MEDIA_SCAN_AVX512_FEATURES)

namespace scan {

namespace avx512_detail {

// The bytes the classification compares with, each in every byte of a vector.
struct Classes {
    __m512i zero;  // '0'
    __m512i ten;   // how many digits there are
    __m512i tab;   // '\t', the first of the control characters that are whitespace
    __m512i five;  // how many of those there are, '\t' to '\r'
    __m512i space; // ' '
    __m512i minus; // '-'
    __m512i plus;  // '+'
};

// Made once before the loop and kept in registers there. Left to itself, the compiler makes most of them
// afresh in every window, a move and a broadcast each, which costs the loop about a twentieth of its time;
// an empty statement that may have changed them keeps it from knowing their value, so from remaking them.
[[gnu::target(MEDIA_SCAN_AVX512), gnu::always_inline]] inline Classes classes() noexcept
{
    Classes c{_mm512_set1_epi8('0'), _mm512_set1_epi8(10),  _mm512_set1_epi8('\t'), _mm512_set1_epi8('\r' - '\t' + 1),
              _mm512_set1_epi8(' '), _mm512_set1_epi8('-'), _mm512_set1_epi8('+')};
    asm("" : "+v"(c.zero), "+v"(c.ten), "+v"(c.tab), "+v"(c.five), "+v"(c.space), "+v"(c.minus), "+v"(c.plus));
    return c;
}

// Which of the 64 bytes in `x` are digits, whitespace, signs and minus signs.
[[gnu::target(MEDIA_SCAN_AVX512), gnu::always_inline]] inline Masks classify(__m512i x, const Classes& c) noexcept
{
    const __mmask64 digit = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, c.zero), c.ten);
    const __mmask64 control = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, c.tab), c.five);
    const __mmask64 space = control | _mm512_cmpeq_epi8_mask(x, c.space);
    const __mmask64 minus = _mm512_cmpeq_epi8_mask(x, c.minus);
    const __mmask64 sign = minus | _mm512_cmpeq_epi8_mask(x, c.plus);
    return {digit, space, sign, minus};
}

// What the window's tokens are, one after another: where each ends and starts, and whether it is negative.
// Past the last token the places hold what they hold; the values made of them are not counted.
struct Places {
    __m512i ends;           // byte t: where token t ends
    __m512i starts;         // byte t: where its first digit is, plus 8
    std::uint64_t negative; // bit t: it has a minus sign
    __m512i before;         // the 64 bytes from 8 before the window
    __m512i after;          // the 64 bytes from 56 into it
};

// Where `before` and `after` begin, from the window's first byte. A token's eight bytes may begin 8 before
// it; the window may begin at the sentinel, and `after` reads to 119 bytes past that.
inline constexpr std::ptrdiff_t before_begins = -8;
inline constexpr std::ptrdiff_t after_begins = 56;
static_assert(read_before >= -before_begins && read_after >= after_begins + sizeof(__m512i) - 1,
              "the padding around the data covers what the gathers read");

[[gnu::target(MEDIA_SCAN_AVX512), gnu::always_inline]] inline Places places_of(const char* at, const Tokens& t) noexcept
{
    const __m512i index =
        _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // A minus sign stands right before its token's first digit; the window's first start is its first token's,
    // as it starts at whitespace. The bits at the starts are gathered in order by one scalar instruction, where
    // a compression of bytes and two moves between masks and vectors would take the vector units' time, which
    // bounds the loop. Every processor with these vector instructions runs it in a few cycles.
    return {_mm512_maskz_compress_epi8(t.ends, index),
            _mm512_maskz_compress_epi8(t.starts, _mm512_add_epi8(index, _mm512_set1_epi8(8))),
            _pext_u64(t.minus << 1, t.starts), _mm512_loadu_si512(at + before_begins),
            _mm512_loadu_si512(at + after_begins)};
}

// The values of tokens `first` to `first` + 7, from `out`, in a window that starts at whitespace. Each
// token's eight bytes are the eight that end where it does, its digits at the top; the bytes below its first
// digit (whitespace, its sign, the end of the token before) are cleared. Digits are combined in pairs and
// fours by multiply-adds, then the two fours of each token.
[[gnu::target(MEDIA_SCAN_AVX512), gnu::always_inline]] inline void eight_values(const Places& p, unsigned first,
                                                                                std::int32_t* out) noexcept
{
    const __m512i token_of_byte =
        _mm512_add_epi8(_mm512_set_epi64(0x0707070707070707, 0x0606060606060606, 0x0505050505050505, 0x0404040404040404,
                                         0x0303030303030303, 0x0202020202020202, 0x0101010101010101, 0),
                        _mm512_set1_epi8(static_cast<char>(first)));
    // The permutes are given a source to merge with, though every byte is taken: the form without one
    // leaves a value undefined, which the compiler warns of.
    const __m512i zero = _mm512_setzero_si512();
    const __mmask64 every = ~__mmask64{0};
    // Byte j of a token's eight lies `end + j` bytes from the start of `before`, which `after` goes on.
    const __m512i place = _mm512_add_epi8(_mm512_mask_permutexvar_epi8(zero, every, token_of_byte, p.ends),
                                          _mm512_set1_epi64(0x0706050403020100));
    const __m512i bytes = _mm512_permutex2var_epi8(p.before, place, p.after);
    // A byte is the token's own where its place is at or past the token's first digit, both counted from
    // the start of `before`.
    const __mmask64 own =
        _mm512_cmpge_epu8_mask(place, _mm512_mask_permutexvar_epi8(zero, every, token_of_byte, p.starts));
    const __m512i digits = _mm512_maskz_sub_epi8(own, bytes, _mm512_set1_epi8('0'));
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
    // Each token's first four digits in the low half of its 64 bits, its last four in the high.
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    const __m256i halves = _mm512_maskz_cvtepi32_epi16(0xFFFF, fours);
    const __m256i values = _mm256_madd_epi16(halves, _mm256_set1_epi32(0x00012710));
    const auto negative = static_cast<__mmask8>(p.negative >> first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_mask_sub_epi32(values, negative, _mm256_setzero_si256(), values));
}

} // namespace avx512_detail

[[gnu::target(MEDIA_SCAN_AVX512)]] inline Result scan_avx512(const char* first, std::int32_t* out,
                                                             std::size_t room) noexcept
{
    Walk walk(first, out, room);
    const avx512_detail::Classes classes = avx512_detail::classes();
    while (walk.room()) {
        const __m512i bytes = _mm512_loadu_si512(walk.at);
        const Masks m = avx512_detail::classify(bytes, classes);
        const Tokens t = tokens_of(m);
        if ((m.space & 1) != 0) [[likely]] {
            const avx512_detail::Places p = avx512_detail::places_of(walk.at, t);
            // Sixteen places whatever the count: most windows hold nine or ten tokens, some fewer, and a
            // branch on which would often be foreseen wrong. The rest only where there are more.
            std::int32_t* const to = walk.out();
            avx512_detail::eight_values(p, 0, to);
            avx512_detail::eight_values(p, 8, to + 8);
            if (ones<true>(t.ends) > 16) [[unlikely]] {
                avx512_detail::eight_values(p, 16, to + 16);
                avx512_detail::eight_values(p, 24, to + 24);
            }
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

inline constexpr Feature avx512_features[] = {MEDIA_SCAN_FEATURES(MEDIA_SCAN_AVX512_FEATURES)};
inline constexpr Kernel avx512{"avx512", scan_avx512, MEDIA_SCAN_AVX512, avx512_features};

} // namespace scan

#undef MEDIA_SCAN_AVX512
#undef MEDIA_SCAN_AVX512_FEATURES
