// The console layer: the reading rules applied on large blocks of input, and output gathered in a buffer
// that is written out before every read that may wait for input and when the dialogue ends.
#pragma once

#include "scan/dispatch.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace console {

// Where the input comes from: the platform's standard input, or a test's bytes in whatever pieces it likes.
class Source {
public:
    // Reads at most `size` bytes into `buffer` and returns how many it read; 0 means the source is drained:
    // it has nothing more, whether its input ended or could not be read. A drained source is not asked again.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;

protected:
    ~Source() = default;
};

// Where the output goes.
class Sink {
public:
    // Writes all of [data, data + size); returns 0, or the system's error number when it could not.
    virtual int write(const char* data, std::size_t size) = 0;

protected:
    ~Sink() = default;
};

// ---------------------------------------------------------------------------------------------------------
// The scanning pieces: pure functions over the bytes from `first` to the end of the data, which is marked by
// a sentinel byte that is neither whitespace nor a digit and followed by scan_padding more readable bytes.
// The sentinel ends the loops below without a bounds check on every byte; they return where they stopped.

constexpr bool is_space(char c) noexcept
{
    // The C locale's set: space, \t, \n, \v, \f, \r.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool is_digit(char c) noexcept
{
    return static_cast<unsigned char>(c - '0') < 10;
}

inline const char* skip_space(const char* first) noexcept
{
    while (is_space(*first)) {
        ++first;
    }
    return first;
}

// Any magnitude above this is out of range for either sign, so it is held at this value: a token of any
// length is taken without holding it, and without overflow.
inline constexpr std::uint64_t magnitude_past_range = std::uint64_t{1} << 31 | 1;

// Bytes that may be read past the end of the data, so that digits can be taken eight at a time.
inline constexpr std::size_t scan_padding = 8;

// How many of the eight bytes at `p` are digits before the first that is not one (8 when all are), and
// their value, by the published SWAR technique of taking eight digits in one 64-bit word. The first byte
// that is not a digit is found exactly; what lies beyond it may be garbled by borrows and carries, and is
// not used.
inline int eight_digits(const char* p, std::uint64_t& value) noexcept
{
    const std::uint64_t chunk = scan::load_little_endian(p);
    const std::uint64_t digits = chunk - 0x3030303030303030;
    // A byte's high bit is set here when it is below '0' or above '9'.
    const std::uint64_t not_digit = ((chunk + 0x4646464646464646) | digits) & 0x8080808080808080;
    const int count = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
    if (count == 0) {
        value = 0;
        return 0;
    }
    // The digits moved to the high end, with zeros before them; then pairs, fours and eights combined.
    std::uint64_t v = digits << (8 * (8 - count));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
         (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
        32;
    value = v;
    return count;
}

inline constexpr std::uint64_t powers_of_ten[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Adds the digits at `first` to `magnitude` and returns where they stop; needs scan_padding readable
// bytes past the sentinel. From a magnitude at most magnitude_past_range, eight more digits stay far below
// 2^64, so one clamp for each eight is enough.
inline const char* take_digits(const char* first, std::uint64_t& magnitude) noexcept
{
    std::uint64_t m = magnitude;
    for (;;) {
        std::uint64_t value = 0;
        const int count = eight_digits(first, value);
        m = m * powers_of_ten[count] + value;
        first += count;
        if (m > magnitude_past_range) {
            m = magnitude_past_range;
        }
        if (count < 8) {
            break;
        }
    }
    magnitude = m;
    return first;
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

// Writes `value` in decimal backward from `last`; returns where the text begins. 20 bytes are enough.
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

// ---------------------------------------------------------------------------------------------------------

// The console's storage. It lives apart from the console, so that no pointer into it can reach the console's
// own members: the compiler may then keep those, read and written on every value, in registers through the
// dialogue's loop.
struct Buffers {
    // Large enough that a writer at the other end of a pipe is woken a few hundred times for 68 MB, not
    // a thousand; small enough for the buffers to live on a 32-bit Windows program's stack.
    static constexpr std::size_t input_size = std::size_t{256} * 1024;
    static constexpr std::size_t output_size = std::size_t{64} * 1024;
    // How many values the kernel takes at most before they are handed out. With room for fewer than one
    // window's worth, a kernel takes nothing at all.
    static constexpr std::size_t taken_size = 256;
    static_assert(taken_size >= scan::Walk::most_per_window, "the taken values hold one window's tokens");
    // Room for what a kernel may read before and after the data; the sentinel after it ends every loop.
    static constexpr std::size_t padding_after = scan::read_after > scan_padding ? scan::read_after : scan_padding;

    char input[scan::read_before + input_size + 1 + padding_after] = {};
    // Values the kernel took from the input, before the reading position, handed out one read at a time.
    std::int32_t taken[taken_size] = {};
    // Bytes that are not char, so that writing into them is known to change no pointer the loop holds.
    char8_t output[output_size] = {};
};

// Its public functions are always inlined into the caller, and their slow paths are given a copy of where
// reading and writing have got to: a call that took `this` would give the console's address away, and its
// cursors would go back to memory.
class Console {
public:
    static constexpr std::size_t input_size = Buffers::input_size;
    static constexpr std::size_t output_size = Buffers::output_size;

    // The kernel is the fastest the processor has unless a test names one.
    Console(Source& in, Sink& out, Sink& err, Buffers& buffers, const scan::Kernel& kernel = scan::chosen()) noexcept
        : wiring_{in, out, err, buffers, kernel.scan}, at_(beginning(buffers))
    {
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() = default;

    // The reading rules. Input has three states: good; failed (nothing is read any more and the variable is
    // left alone); ended right after a number, which the next read turns into failed. Nothing moves back.
    [[gnu::always_inline]] void read(std::int32_t& variable)
    {
        // The common case, small enough to be inlined into the caller's loop: a value the kernel took.
        if (at_.next != at_.taken_end) {
            variable = *at_.next++;
            return;
        }
        std::int32_t value = variable;
        on_a_copy([&](Progress& at, const Wiring& wiring) { value = read_more(at, wiring, value); });
        variable = value;
    }

    // False once the input has failed or ended: no read will take anything again.
    [[nodiscard]] bool good() const noexcept { return at_.input == State::good; }

    [[gnu::always_inline]] void write(std::string_view text)
    {
        if (output_room() < text.size()) {
            on_a_copy([text](Progress& at, const Wiring& wiring) { write_after_flush(at, wiring, text); });
            return;
        }
        char8_t* to = at_.output_next;
        for (const char c : text) {
            *to++ = static_cast<char8_t>(c);
        }
        at_.output_next = to;
    }

    // A text written in the program, copied with its terminating null byte in one fixed-size move where the
    // buffer has room for that byte too; the next write goes over it.
    template <std::size_t size_with_null> [[gnu::always_inline]] void write(const char (&text)[size_with_null])
    {
        constexpr std::size_t size = size_with_null - 1;
        if (output_room() < size_with_null) {
            write(std::string_view(text, size));
            return;
        }
        std::memcpy(at_.output_next, text, size_with_null);
        at_.output_next += size;
    }

    [[gnu::always_inline]] void write(std::int64_t value)
    {
        char digits[20];
        char* const last = digits + sizeof digits;
        const char* first = format_decimal(value, last);
        write(std::string_view(first, static_cast<std::size_t>(last - first)));
    }

    // `text` written `count` times, in blocks of the output buffer's size rather than a copy at a time.
    [[gnu::always_inline]] void write_repeated(std::string_view text, std::uint64_t count)
    {
        on_a_copy([text, count](Progress& at, const Wiring& wiring) { write_repeated(at, wiring, text, count); });
    }

    [[gnu::always_inline]] void flush()
    {
        on_a_copy([](Progress& at, const Wiring& wiring) { flush(at, wiring); });
    }

    // Writes out what is left; the exit status: 0, or 1 after one line on the error sink saying why the
    // output did not get out.
    [[gnu::always_inline]] int finish()
    {
        flush();
        if (!write_failed()) {
            return 0;
        }
        report_write_error(wiring_.err, at_.write_error);
        return 1;
    }

    [[nodiscard]] bool write_failed() const noexcept { return at_.write_error != 0; }

private:
    enum class State : std::uint8_t { good, failed, ended };

    // What does not change: where the input comes from and the output goes, the buffers, the kernel.
    struct Wiring {
        Source& in;
        Sink& out;
        Sink& err;
        Buffers& buffers;
        scan::Function scan;
    };

    // Where reading and writing have got to. The paths that are not taken for every value work on a copy,
    // given back when they return, so that the console's own members never have their address taken.
    struct Progress {
        const char* pos;               // where the next read begins
        const char* end;               // the end of the data read so far; the sentinel is there
        const std::int32_t* next;      // the next taken value to hand out
        const std::int32_t* taken_end; // the end of the taken values
        char8_t* output_next;          // where the next byte written goes
        State input = State::good;
        bool source_drained = false;
        std::uint8_t reads_without_kernel = 0; // reads left that go without asking the kernel
        int write_error = 0;
    };

    // How many reads after one where the kernel took nothing go by the rules alone: enough to spread the cost
    // of a call that takes nothing, few enough that common tokens after a rare one are soon taken in bulk.
    static constexpr std::uint8_t reads_after_a_miss = 15;

    // Neither whitespace nor a digit: it ends the scanning loops at the end of the data.
    static constexpr char sentinel = 'x';

    // Runs a path that is not taken for every value on a copy of the progress and the wiring, and takes the
    // progress back after it.
    template <typename Path> [[gnu::always_inline]] void on_a_copy(Path path)
    {
        Progress at = at_;
        const Wiring wiring = wiring_;
        path(at, wiring);
        at_ = at;
    }

    // How many bytes the output buffer has left.
    [[nodiscard]] std::size_t output_room() const noexcept
    {
        return static_cast<std::size_t>(wiring_.buffers.output + output_size - at_.output_next);
    }

    // Nothing read, taken or written yet.
    static Progress beginning(Buffers& buffers) noexcept
    {
        char* const data = buffers.input + scan::read_before;
        data[0] = sentinel;
        return {data, data, buffers.taken, buffers.taken, buffers.output};
    }

    // Text that does not fit in what is left of the buffer.
    static void write_after_flush(Progress& at, const Wiring& wiring, std::string_view text)
    {
        flush(at, wiring);
        if (text.size() > output_size) {
            send(at, wiring, text.data(), text.size());
            return;
        }
        std::memcpy(wiring.buffers.output, text.data(), text.size());
        at.output_next = wiring.buffers.output + text.size();
    }

    static void write_repeated(Progress& at, const Wiring& wiring, std::string_view text, std::uint64_t count)
    {
        if (count == 0 || text.empty()) {
            return;
        }
        flush(at, wiring);
        if (text.size() > output_size) {
            for (; count != 0 && at.write_error == 0; --count) {
                send(at, wiring, text.data(), text.size());
            }
            return;
        }
        char8_t* const output = wiring.buffers.output;
        const std::size_t per_block = output_size / text.size();
        const std::uint64_t copies = count < per_block ? count : per_block;
        for (std::uint64_t c = 0; c < copies; ++c) {
            std::memcpy(output + c * text.size(), text.data(), text.size());
        }
        const std::size_t block = static_cast<std::size_t>(copies) * text.size();
        for (; count >= copies; count -= copies) {
            send(at, wiring, reinterpret_cast<const char*>(output), block);
            if (at.write_error != 0) {
                return;
            }
        }
        // Fewer than a block's worth remain, and the buffer already starts with them.
        at.output_next = output + static_cast<std::size_t>(count) * text.size();
    }

    static void flush(Progress& at, const Wiring& wiring)
    {
        char8_t* const output = wiring.buffers.output;
        if (at.output_next != output) {
            send(at, wiring, reinterpret_cast<const char*>(output), static_cast<std::size_t>(at.output_next - output));
            at.output_next = output;
        }
    }

    // The taken values are all handed out: the kernel takes the next ones, or, where it takes none, the rules
    // read one. An unsigned number of one to seven digits that lies wholly inside the buffer is read here,
    // the rest by the full rules. The variable goes in and out by value, so that the caller's stays in a
    // register.
    [[nodiscard]] static std::int32_t read_more(Progress& at, const Wiring& wiring, std::int32_t variable)
    {
        if (at.input == State::good) {
            if (at.reads_without_kernel != 0) {
                --at.reads_without_kernel;
            } else {
                std::int32_t* const taken = wiring.buffers.taken;
                const scan::Result r = wiring.scan(at.pos, taken, Buffers::taken_size);
                if (r.count != 0) {
                    at.pos = r.stop;
                    at.next = taken + 1;
                    at.taken_end = taken + r.count;
                    return taken[0];
                }
                // The kernel stopped at once: the next token is one it does not take. Where the input is
                // made of such tokens, asking it before each would cost more than the reads themselves.
                at.reads_without_kernel = reads_after_a_miss;
            }
            const char* p = skip_space(at.pos);
            std::uint64_t value = 0;
            const int count = eight_digits(p, value);
            if (count > 0 && count < 8 && p + count != at.end) {
                at.pos = p + count;
                return static_cast<std::int32_t>(value);
            }
        }
        read_by_the_rules(at, wiring, variable);
        return variable;
    }

    static void read_by_the_rules(Progress& at, const Wiring& wiring, std::int32_t& variable)
    {
        if (at.input != State::good) {
            at.input = State::failed;
            return;
        }
        const char* p = skip_space(at.pos);
        while (p == at.end) {
            if (!refill(at, wiring)) {
                at.input = State::failed;
                return;
            }
            p = skip_space(at.pos);
        }
        const bool negative = *p == '-';
        if (negative || *p == '+') {
            ++p;
        }
        std::uint64_t magnitude = 0;
        const char* digits = p;
        p = take_digits(p, magnitude);
        bool any_digit = p != digits;
        bool ended = false;
        while (p == at.end) { // the number may go on in the next block
            if (!refill(at, wiring)) {
                ended = true;
                p = at.end;
                break;
            }
            digits = at.pos;
            p = take_digits(digits, magnitude);
            any_digit = any_digit || p != digits;
        }
        at.pos = p;
        if (!any_digit) {
            variable = 0;
            at.input = State::failed;
            return;
        }
        const Value v = to_int32(negative, magnitude);
        variable = v.value;
        if (!v.in_range) {
            at.input = State::failed;
        } else if (ended) {
            at.input = State::ended;
        }
    }

    // What was written so far must be visible before a read that may wait: a person at a terminal sees each
    // prompt before the program waits for the answer to it.
    static bool refill(Progress& at, const Wiring& wiring)
    {
        if (at.source_drained) {
            return false;
        }
        flush(at, wiring);
        // Once the output cannot get out, no answer could be seen: the source is taken as drained.
        char* const data = wiring.buffers.input + scan::read_before;
        const std::size_t got = at.write_error != 0 ? 0 : wiring.in.read(data, input_size);
        if (got == 0) {
            at.source_drained = true;
        }
        at.pos = data;
        at.end = data + got;
        data[got] = sentinel;
        return got != 0;
    }

    // One line, in plain ASCII whatever the system's text for the error holds.
    static void report_write_error(Sink& err, int error)
    {
        static constexpr std::string_view prefix = "media: eroare la scriere: ";
        char line[256];
        std::size_t used = prefix.size();
        std::memcpy(line, prefix.data(), used);
        for (const char* reason = std::strerror(error); *reason != '\0' && used < sizeof line - 1; ++reason) {
            const auto c = static_cast<unsigned char>(*reason);
            line[used++] = c >= ' ' && c < 0x7f ? static_cast<char>(c) : '?';
        }
        line[used++] = '\n';
        static_cast<void>(err.write(line, used));
    }

    static void send(Progress& at, const Wiring& wiring, const char* data, std::size_t size)
    {
        if (at.write_error == 0) {
            at.write_error = wiring.out.write(data, size);
        }
    }

    Wiring wiring_;
    Progress at_;
};

} // namespace console
