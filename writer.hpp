// Output: gathered in a buffer and written out in large pieces, every write checked. After the first write
// that fails nothing more is written, and the error is kept for the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace console {

// Where the output goes.
class Sink {
public:
    // Writes all of [data, data + size); returns 0, or the system's error number when it could not.
    virtual int write(const char* data, std::size_t size) = 0;

protected:
    ~Sink() = default;
};

// The writer's storage, apart from it (see Buffers in console.hpp). Bytes that are not char, so that writing
// into them is known to change no pointer the dialogue's loop holds.
struct OutputBuffer {
    static constexpr std::size_t size = std::size_t{64} * 1024;
    char8_t bytes[size] = {};
};

class Writer {
public:
    Writer(Sink& out, OutputBuffer& buffer) noexcept : out_(&out), buffer_(buffer.bytes), next_(buffer.bytes) {}

    [[nodiscard]] std::size_t room() const noexcept
    {
        return static_cast<std::size_t>(buffer_ + OutputBuffer::size - next_);
    }

    // Copies `size` bytes of `text` into the buffer, which has room for them, and keeps the first `kept`.
    [[gnu::always_inline]] void put(const char* text, std::size_t size, std::size_t kept) noexcept
    {
        std::memcpy(next_, text, size);
        next_ += kept;
    }

    // Text that does not fit in what is left of the buffer.
    void write_after_flush(std::string_view text) noexcept
    {
        flush();
        if (text.size() > OutputBuffer::size) {
            send(text.data(), text.size());
            return;
        }
        std::memcpy(buffer_, text.data(), text.size());
        next_ = buffer_ + text.size();
    }

    // `text` written `count` times, in blocks of the buffer's size rather than a copy at a time.
    void write_repeated(std::string_view text, std::uint64_t count) noexcept
    {
        if (count == 0 || text.empty()) {
            return;
        }
        flush();
        if (text.size() > OutputBuffer::size) {
            for (; count != 0 && error_ == 0; --count) {
                send(text.data(), text.size());
            }
            return;
        }
        const std::size_t per_block = OutputBuffer::size / text.size();
        const std::uint64_t copies = count < per_block ? count : per_block;
        for (std::uint64_t c = 0; c < copies; ++c) {
            std::memcpy(buffer_ + c * text.size(), text.data(), text.size());
        }
        const std::size_t block = static_cast<std::size_t>(copies) * text.size();
        for (; count >= copies; count -= copies) {
            send(reinterpret_cast<const char*>(buffer_), block);
            if (error_ != 0) {
                return;
            }
        }
        // Fewer than a block's worth remain, and the buffer already starts with them.
        next_ = buffer_ + static_cast<std::size_t>(count) * text.size();
    }

    void flush() noexcept
    {
        if (next_ != buffer_) {
            send(reinterpret_cast<const char*>(buffer_), static_cast<std::size_t>(next_ - buffer_));
            next_ = buffer_;
        }
    }

    // The system's error number for the first write that failed, or 0.
    [[nodiscard]] int error() const noexcept { return error_; }

private:
    void send(const char* data, std::size_t size) noexcept
    {
        if (error_ == 0) {
            error_ = out_->write(data, size);
        }
    }

    Sink* out_;
    char8_t* buffer_;
    char8_t* next_; // where the next byte written goes
    int error_ = 0;
};

// The one line on the error sink that says why the output did not get out, in plain ASCII whatever the
// system's text for the error holds.
inline void report_write_error(Sink& err, int error) noexcept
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

} // namespace console
