// The kernel for SSE2: a window as four 16-byte vectors, and each token's value from its own eight bytes.
// Every x86-64 processor has it; a 32-bit one is asked.
#pragma once

#include "scan/walk.hpp"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#define MEDIA_SCAN_SSE2_FEATURES(first, then) first(sse2)

MEDIA_SCAN_TARGET_REGION(MEDIA_SCAN_SSE2_FEATURES)
namespace scan::on_sse2 {

using Vector = __m128i;
#include "scan/signed_bytes.hpp"

// Counting bits needs an instruction that SSE2 does not promise.
inline constexpr bool has_popcnt = false;
inline constexpr bool has_values_from_whitespace = false;

// Each token from its own eight bytes, in every window.
[[gnu::always_inline]] inline bool values_from_whitespace(Walk<has_popcnt>& /*walk*/, const Tokens& /*t*/) noexcept
{
    return false;
}

#include "scan/window.hpp"

} // namespace scan::on_sse2
MEDIA_SCAN_TARGET_REGION_END

MEDIA_SCAN_KERNEL(sse2, MEDIA_SCAN_SSE2_FEATURES)
