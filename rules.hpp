// The reading rules, as pure functions over bytes in memory, and the decimal form of the result. The reader
// applies them on its blocks of input, and the scanning kernels take their byte classes from here, so that
// what a read takes is defined once.
//
// A read skips whitespace, then takes an optional '+' or '-' and the decimal digits after it, and stops
// before the first byte that cannot go on with the number. Without a digit it takes 0 and fails; out of the
// 32-bit range it takes the nearest limit and fails. The functions below that scan bytes need the data to end
// in a sentinel, a byte that is neither whitespace nor a digit, followed by `readable_past_end` more bytes:
// it ends their loops without a bounds check on every byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace rules {

// A class of bytes that lie together: `count` bytes from `first`.
struct ByteRange {
    unsigned char first;
    unsigned char count;

    [[nodiscard]] constexpr bool holds(char c) const noexcept
    {
        return static_cast<unsigned char>(static_cast<unsigned char>(c) - first) < count;
    }
};

// The byte classes, as the C locale has them. Whitespace is the space and the control characters from '\t'
// to '\r': '\t', '\n', '\v', '\f' and '\r'.
inline constexpr ByteRange digits{'0', 10};
inline constexpr ByteRange control_spaces{'\t', '\r' - '\t' + 1};
inline constexpr char space = ' ';
inline constexpr char plus = '+';
inline constexpr char minus = '-';

constexpr bool is_digit(char c) noexcept
{
    return digits.holds(c);
}

constexpr bool is_space(char c) noexcept
{
    return c == space || control_spaces.holds(c);
}

constexpr bool is_sign(char c) noexcept
{
    return c == plus || c == minus;
}

// Bytes that may be read past the sentinel, so that digits can be taken eight at a time.
inline constexpr std::size_t readable_past_end = 8;

inline const char* skip_space(const char* first) noexcept
{
    while (is_space(*first)) {
        ++first;
    }
    return first;
}

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// Whether the processor counts the zeros at either end of a 64-bit word with its own instructions. Where it
// does not (a 32-bit processor; a 64-bit RISC-V one without its bit-manipulation extension), the compiler
// would call its runtime library for them, a function of libgcc's that would have the program load that
// library and pay a call for every number read: there they are computed by one of the ways below instead.
#if (UINTPTR_MAX > 0xFFFFFFFF) && !(defined(__riscv) && !defined(__riscv_zbb))
inline constexpr bool word_zero_counts = true;
#else
inline constexpr bool word_zero_counts = false;
#endif
inline constexpr bool half_word_zero_counts = UINTPTR_MAX <= 0xFFFFFFFF;

// The ways to count without the instruction, each for `x` not 0, but for the leading zeros of 0, which are 64
// each way. A 32-bit processor counts a 32-bit word's zeros itself, so the word is taken as two halves.
constexpr int trailing_zeros_by_halves(std::uint64_t x) noexcept
{
    const auto low = static_cast<std::uint32_t>(x);
    return low != 0 ? std::countr_zero(low) : 32 + std::countr_zero(static_cast<std::uint32_t>(x >> 32));
}

constexpr int leading_zeros_by_halves(std::uint64_t x) noexcept
{
    const auto high = static_cast<std::uint32_t>(x >> 32);
    return high != 0 ? std::countl_zero(high) : 32 + std::countl_zero(static_cast<std::uint32_t>(x));
}

// With no count of zeros at all: the lowest set bit alone, multiplied by a de Bruijn sequence (every six bits
// in a row of it are different), has a different top six bits for each place.
inline constexpr std::uint64_t de_bruijn = 0x03F79D71B4CB0A89;
struct DeBruijnPlaces {
    unsigned char of[64];
};
inline constexpr DeBruijnPlaces de_bruijn_places = [] {
    DeBruijnPlaces t{};
    for (unsigned i = 0; i < 64; ++i) {
        t.of[(de_bruijn << i) >> 58] = static_cast<unsigned char>(i);
    }
    return t;
}();

constexpr int trailing_zeros_by_de_bruijn(std::uint64_t x) noexcept
{
    return de_bruijn_places.of[((x & (0 - x)) * de_bruijn) >> 58];
}

// The highest set bit's place is one less than that of the lowest bit of the word with every bit below the
// highest set as well, and one added.
constexpr int leading_zeros_by_de_bruijn(std::uint64_t x) noexcept
{
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    x |= x >> 32;
    return x == ~std::uint64_t{0} ? 0 : 64 - trailing_zeros_by_de_bruijn(x + 1);
}

// How many zero bits come below the lowest set bit of `x`, which is not 0.
[[gnu::always_inline]] constexpr int trailing_zeros(std::uint64_t x) noexcept
{
    if constexpr (word_zero_counts) {
        return std::countr_zero(x);
    } else if constexpr (half_word_zero_counts) {
        return trailing_zeros_by_halves(x);
    } else {
        return trailing_zeros_by_de_bruijn(x);
    }
}

// How many zero bits come above the highest set bit of `x`: 64 when it is 0, so that the place of the highest
// set bit, 63 less this, is below 0 then.
[[gnu::always_inline]] constexpr int leading_zeros(std::uint64_t x) noexcept
{
    if constexpr (word_zero_counts) {
        return std::countl_zero(x);
    } else if constexpr (half_word_zero_counts) {
        return leading_zeros_by_halves(x);
    } else {
        return leading_zeros_by_de_bruijn(x);
    }
}

// The eight bytes at `p` as one word with the first byte lowest, whatever the processor's byte order: every
// computation on eight digits at once counts on it, so that none needs a branch of its own for byte order.
[[gnu::always_inline]] inline std::uint64_t load_little_endian(const char* p) noexcept
{
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// The value of up to eight digits, by the published SWAR technique: `digits` holds one digit's value (0 to 9)
// a byte, in the order they are written from the lowest byte, with zero bytes before a shorter number's
// first digit. Pairs, then fours, then the two fours are combined by multiplication. A 32-bit processor
// multiplies 64-bit words in three instructions or more, so there the two halves are combined apart, four
// digits each, and then together.
[[gnu::always_inline]] inline std::uint32_t value_of_eight_digits(std::uint64_t digits) noexcept
{
    if constexpr (UINTPTR_MAX > 0xFFFFFFFF) {
        std::uint64_t v = digits * 10 + (digits >> 8);
        v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
             (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
            32;
        return static_cast<std::uint32_t>(v);
    } else {
        const auto four = [](std::uint32_t d) {
            // Each pair as 10 times its first digit and its second, in bytes 0 and 2; then the two pairs as 100
            // times the first and the second, in the high half.
            const std::uint32_t pairs = (d * 10 + (d >> 8)) & 0x00FF00FF;
            return (pairs * (100 << 16 | 1)) >> 16;
        };
        return four(static_cast<std::uint32_t>(digits)) * 10000 + four(static_cast<std::uint32_t>(digits >> 32));
    }
}

// For each of the eight bytes of `word` that is below '0' or above '9', its high bit (the byte minus '0'
// borrows into it, the byte plus 0x80 - '9' - 1 carries into it); exact up to the first such byte, past which
// borrows and carries may garble the rest.
[[gnu::always_inline]] inline std::uint64_t not_digit_bytes(std::uint64_t word) noexcept
{
    return ((word + 0x4646464646464646) | (word - 0x3030303030303030)) & 0x8080808080808080;
}

// How many of the eight bytes at a place are digits before the first that is not one (8 when all are), and
// their value.
struct LeadingDigits {
    int count;
    std::uint32_t value;
};

// The first byte that is not a digit is found exactly; what lies beyond it may be garbled by borrows and
// carries, and is not used.
[[gnu::always_inline]] inline LeadingDigits leading_digits(const char* p) noexcept
{
    const std::uint64_t chunk = load_little_endian(p);
    const std::uint64_t values = chunk - 0x3030303030303030;
    const std::uint64_t not_digit = not_digit_bytes(chunk);
    const int count = not_digit == 0 ? 8 : trailing_zeros(not_digit) / 8;
    if (count == 0) {
        return {0, 0};
    }
    // The digits moved to the high end, with zero bytes before them.
    return {count, value_of_eight_digits(values << (8 * (8 - count)))};
}

// Any magnitude above this is out of range for either sign, so a magnitude is clamped to it: a number of any
// length is taken without overflow.
inline constexpr std::uint64_t magnitude_clamp = std::uint64_t{1} << 31 | 1;

inline constexpr std::uint64_t powers_of_ten[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Adds the digits at `first` to `magnitude`, clamped, and returns where they stop. From a magnitude at most
// magnitude_clamp, eight more digits stay far below 2^64, so one clamp for each eight is enough.
inline const char* take_digits(const char* first, std::uint64_t& magnitude) noexcept
{
    std::uint64_t m = magnitude;
    for (;;) {
        const LeadingDigits d = leading_digits(first);
        m = m * powers_of_ten[d.count] + d.value;
        first += d.count;
        if (m > magnitude_clamp) {
            m = magnitude_clamp;
        }
        if (d.count < 8) {
            break;
        }
    }
    magnitude = m;
    return first;
}

// A read whose number lies wholly before `end`, where the sentinel is, and has one to seven digits and no
// sign: the common case, in range whatever its digits. Returns where the number stops and sets `value`, or
// returns nullptr when the read needs the whole of the rules.
[[gnu::always_inline]] inline const char* read_short_number(const char* first, const char* end,
                                                            std::int32_t& value) noexcept
{
    const char* const p = skip_space(first);
    const LeadingDigits d = leading_digits(p);
    if (d.count == 0 || d.count == 8 || p + d.count == end) {
        return nullptr;
    }
    value = static_cast<std::int32_t>(d.value);
    return p + d.count;
}

struct Value {
    std::int32_t value;
    bool in_range;
};

// A number out of range becomes the nearest limit; the limits themselves are in range.
constexpr Value to_int32(bool negative, std::uint64_t magnitude) noexcept
{
    constexpr std::uint64_t highest = std::numeric_limits<std::int32_t>::max();
    if (negative) {
        if (magnitude > highest + 1) {
            return {std::numeric_limits<std::int32_t>::min(), false};
        }
        return {static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude)), true};
    }
    if (magnitude > highest) {
        return {std::numeric_limits<std::int32_t>::max(), false};
    }
    return {static_cast<std::int32_t>(magnitude), true};
}

// The most bytes format_decimal writes: a sign and 19 digits.
inline constexpr std::size_t longest_decimal = 20;

// Writes `value` in decimal backward from `last`, with a leading '-' when it is negative; returns where the
// text begins. Any value, the lowest too: its magnitude is taken in unsigned arithmetic.
inline char* format_decimal(std::int64_t value, char* last) noexcept
{
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        *--last = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--last = '-';
    }
    return last;
}

} // namespace rules
