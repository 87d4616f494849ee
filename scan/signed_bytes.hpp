// The vector pieces of the kernels whose byte comparisons are signed and give a vector of results, SSE2 and
// AVX2, written once for both widths: MEDIA_SCAN_SIGNED_BYTES(prefix, width) inside a kernel's region and
// namespace defines them on `width`-bit vectors, whose intrinsics are named from `prefix` (_mm, _mm256).
#pragma once

#include "rules.hpp"

#include <cstddef>
#include <cstdint>

#define MEDIA_SCAN_SIGNED_BYTES(prefix, width)                                                                         \
    using Vector = __m##width##i;                                                                                      \
    using Lanes = __m##width##i;                                                                                       \
    inline constexpr std::size_t lanes = (width) / 8;                                                                  \
                                                                                                                       \
    /* A range's bytes moved so that it starts at the lowest signed byte: one signed comparison tells it. */           \
    struct Range {                                                                                                     \
        Vector bias;                                                                                                   \
        Vector limit;                                                                                                  \
    };                                                                                                                 \
                                                                                                                       \
    [[gnu::always_inline]] inline Vector load(const char* p) noexcept                                                  \
    {                                                                                                                  \
        return prefix##_loadu_si##width(reinterpret_cast<const Vector*>(p));                                           \
    }                                                                                                                  \
    [[gnu::always_inline]] inline Vector splat(char c) noexcept                                                        \
    {                                                                                                                  \
        return prefix##_set1_epi8(c);                                                                                  \
    }                                                                                                                  \
    [[gnu::always_inline]] inline Range range(rules::ByteRange r) noexcept                                             \
    {                                                                                                                  \
        return {splat(static_cast<char>(0x80 - r.first)), splat(static_cast<char>(-0x80 + r.count))};                  \
    }                                                                                                                  \
    [[gnu::always_inline]] inline Lanes in_range(Vector x, const Range& r) noexcept                                    \
    {                                                                                                                  \
        return prefix##_cmpgt_epi8(r.limit, prefix##_add_epi8(x, r.bias));                                             \
    }                                                                                                                  \
    [[gnu::always_inline]] inline Lanes equal(Vector x, Vector c) noexcept                                             \
    {                                                                                                                  \
        return prefix##_cmpeq_epi8(x, c);                                                                              \
    }                                                                                                                  \
    [[gnu::always_inline]] inline Lanes either(Lanes a, Lanes b) noexcept                                              \
    {                                                                                                                  \
        return prefix##_or_si##width(a, b);                                                                            \
    }                                                                                                                  \
    [[gnu::always_inline]] inline std::uint64_t bits(Lanes l) noexcept                                                 \
    {                                                                                                                  \
        return static_cast<std::uint32_t>(prefix##_movemask_epi8(l));                                                  \
    }                                                                                                                  \
    /* The compiler keeps the comparison values in registers, or takes them from memory as operands, itself. */        \
    template <typename Classes> [[gnu::always_inline]] inline void keep_in_registers(Classes& /*classes*/) noexcept {}
