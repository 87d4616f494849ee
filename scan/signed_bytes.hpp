// The vector pieces of the kernels whose byte comparisons are signed and give a vector of results, SSE2 and
// AVX2, written once for both widths. It is included, with no guard, inside each such kernel's target region
// and namespace, right after the kernel names its `Vector`: __m128i or __m256i. Each instruction is chosen
// by the vector's width, in a template, so that the one not taken is never compiled for a kernel that lacks
// it.

// The instructions, byte by byte.
template <typename V> [[gnu::always_inline]] inline V load_bytes(const char* p) noexcept
{
    if constexpr (sizeof(V) == 16) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
}

template <typename V> [[gnu::always_inline]] inline V splat_byte(char c) noexcept
{
    if constexpr (sizeof(V) == 16) {
        return _mm_set1_epi8(c);
    } else {
        return _mm256_set1_epi8(c);
    }
}

// Wrapping.
template <typename V> [[gnu::always_inline]] inline V add_bytes(V a, V b) noexcept
{
    if constexpr (sizeof(V) == 16) {
        return _mm_add_epi8(a, b);
    } else {
        return _mm256_add_epi8(a, b);
    }
}

// All ones where the signed byte of `a` is greater.
template <typename V> [[gnu::always_inline]] inline V greater_bytes(V a, V b) noexcept
{
    if constexpr (sizeof(V) == 16) {
        return _mm_cmpgt_epi8(a, b);
    } else {
        return _mm256_cmpgt_epi8(a, b);
    }
}

template <typename V> [[gnu::always_inline]] inline V equal_bytes(V a, V b) noexcept
{
    if constexpr (sizeof(V) == 16) {
        return _mm_cmpeq_epi8(a, b);
    } else {
        return _mm256_cmpeq_epi8(a, b);
    }
}

template <typename V> [[gnu::always_inline]] inline V or_bits(V a, V b) noexcept
{
    if constexpr (sizeof(V) == 16) {
        return _mm_or_si128(a, b);
    } else {
        return _mm256_or_si256(a, b);
    }
}

// The top bit of byte i, in bit i.
template <typename V> [[gnu::always_inline]] inline std::uint32_t high_bits(V a) noexcept
{
    if constexpr (sizeof(V) == 16) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(a));
    } else {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(a));
    }
}

// The pieces the shared loop takes (scan/window.hpp).
using Lanes = Vector;
inline constexpr std::size_t lanes = sizeof(Vector);

// A range's bytes moved so that it starts at the lowest signed byte: one signed comparison tells it.
struct Range {
    Vector bias;
    Vector limit;
};

[[gnu::always_inline]] inline Vector load(const char* p) noexcept
{
    return load_bytes<Vector>(p);
}

[[gnu::always_inline]] inline Vector splat(char c) noexcept
{
    return splat_byte<Vector>(c);
}

[[gnu::always_inline]] inline Range range(rules::ByteRange r) noexcept
{
    return {splat(static_cast<char>(0x80 - r.first)), splat(static_cast<char>(-0x80 + r.count))};
}

[[gnu::always_inline]] inline Lanes in_range(Vector x, const Range& r) noexcept
{
    return greater_bytes(r.limit, add_bytes(x, r.bias));
}

[[gnu::always_inline]] inline Lanes equal(Vector x, Vector c) noexcept
{
    return equal_bytes(x, c);
}

[[gnu::always_inline]] inline Lanes either(Lanes a, Lanes b) noexcept
{
    return or_bits(a, b);
}

[[gnu::always_inline]] inline std::uint64_t bits(Lanes l) noexcept
{
    return high_bits(l);
}

// The compiler keeps the comparison values in registers, or takes them from memory as operands, itself.
template <typename Classes> [[gnu::always_inline]] inline void keep_in_registers(Classes& /*classes*/) noexcept {}
