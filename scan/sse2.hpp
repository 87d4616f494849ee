// The kernel for SSE2: a window as four 16-byte vectors, and each token's value from its own eight bytes.
// Every x86-64 processor has it; a 32-bit one is asked.
#pragma once

#include "scan/scan.hpp"

#include <emmintrin.h>

#define MEDIA_SCAN_SSE2_FEATURES(first, then) first(sse2)
#define MEDIA_SCAN_SSE2 MEDIA_SCAN_TARGET(MEDIA_SCAN_SSE2_FEATURES)

MEDIA_SCAN_TARGET_REGION(MEDIA_SCAN_SSE2)
namespace scan::on_sse2 {

using Vector = __m128i;
using Lanes = __m128i;
inline constexpr std::size_t lanes = 16;
// Counting bits needs an instruction that SSE2 does not promise.
inline constexpr bool has_popcnt = false;
inline constexpr bool has_values_from_whitespace = false;

// A range's bytes moved so that it starts at the lowest signed byte: then one signed comparison tells it.
struct Range {
    __m128i bias;
    __m128i limit;
};

[[gnu::always_inline]] inline Vector load(const char* p) noexcept
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

[[gnu::always_inline]] inline Vector splat(char c) noexcept
{
    return _mm_set1_epi8(c);
}

[[gnu::always_inline]] inline Range range(rules::ByteRange r) noexcept
{
    return {splat(static_cast<char>(0x80 - r.first)), splat(static_cast<char>(-0x80 + r.count))};
}

[[gnu::always_inline]] inline Lanes in_range(Vector x, const Range& r) noexcept
{
    return _mm_cmplt_epi8(_mm_add_epi8(x, r.bias), r.limit);
}

[[gnu::always_inline]] inline Lanes equal(Vector x, Vector c) noexcept
{
    return _mm_cmpeq_epi8(x, c);
}

[[gnu::always_inline]] inline Lanes either(Lanes a, Lanes b) noexcept
{
    return _mm_or_si128(a, b);
}

[[gnu::always_inline]] inline std::uint64_t bits(Lanes l) noexcept
{
    return static_cast<unsigned>(_mm_movemask_epi8(l));
}

template <typename Classes> [[gnu::always_inline]] inline void keep_in_registers(Classes& /*classes*/) noexcept {}

// Each token from its own eight bytes, in every window.
[[gnu::always_inline]] inline bool values_from_whitespace(Walk<has_popcnt>& /*walk*/, const Tokens& /*t*/) noexcept
{
    return false;
}

#include "scan/window.hpp"

// A 32-bit system may hand over a stack aligned to 4 bytes only; the vectors want 16.
#if defined(__i386__)
[[gnu::force_align_arg_pointer]]
#endif
inline Result
scan(const char* first, std::int32_t* out, std::size_t room) noexcept
{
    return walk_windows(first, out, room);
}

} // namespace scan::on_sse2
MEDIA_SCAN_TARGET_REGION_END

namespace scan {

inline constexpr Feature sse2_features[] = {MEDIA_SCAN_FEATURES(MEDIA_SCAN_SSE2_FEATURES)};
inline constexpr Kernel sse2{"sse2", on_sse2::scan, MEDIA_SCAN_SSE2, sse2_features};

} // namespace scan

#undef MEDIA_SCAN_SSE2
#undef MEDIA_SCAN_SSE2_FEATURES
