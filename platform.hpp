// Standard input, output and error as the console layer's sources and sinks: the only place where the
// program speaks to the operating system.
#pragma once

#include "console.hpp"

#include <cerrno>
#include <cstddef>

#ifdef _WIN32
#include <cstring>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

// Large enough that a block of prompts or of input goes in one call, small enough for every system's call.
inline constexpr std::size_t most_per_call = 1 << 20;

#ifdef _WIN32

// Standard input in text mode, as for any console program here: CRLF ends a line, and a Ctrl+Z byte ends
// the input, typed at the console or found in redirected input.
class DescriptorSource final : public console::Source {
public:
    explicit DescriptorSource(int fd) noexcept : fd_(fd) {}

    std::size_t read(char* buffer, std::size_t size) override
    {
        if (drained_) {
            return 0;
        }
        const int got = ::_read(fd_, buffer, static_cast<unsigned>(size < most_per_call ? size : most_per_call));
        if (got <= 0) {
            drained_ = true;
            return 0;
        }
        const auto* ctrl_z = static_cast<const char*>(std::memchr(buffer, '\x1a', static_cast<std::size_t>(got)));
        if (ctrl_z != nullptr) {
            drained_ = true;
            return static_cast<std::size_t>(ctrl_z - buffer);
        }
        return static_cast<std::size_t>(got);
    }

private:
    int fd_;
    bool drained_ = false;
};

class DescriptorSink final : public console::Sink {
public:
    explicit DescriptorSink(int fd) noexcept : fd_(fd) {}

    int write(const char* data, std::size_t size) override
    {
        while (size != 0) {
            const int put = ::_write(fd_, data, static_cast<unsigned>(size < most_per_call ? size : most_per_call));
            if (put < 0) {
                return errno != 0 ? errno : EIO;
            }
            data += put;
            size -= static_cast<std::size_t>(put);
        }
        return 0;
    }

private:
    int fd_;
};

#else

// An interrupted read is tried again; a read error counts as the end of input, like a closed or unreadable
// standard input.
class DescriptorSource final : public console::Source {
public:
    explicit DescriptorSource(int fd) noexcept : fd_(fd)
    {
#ifdef F_SETPIPE_SZ
        // A pipe of the default 64 KiB lets the writer fall behind whenever it is slow to wake up, and this
        // side then waits on every block; a larger one keeps it ahead. Best effort: the limit may be lower.
        struct stat status {};
        if (::fstat(fd_, &status) == 0 && S_ISFIFO(status.st_mode)) {
            static_cast<void>(::fcntl(fd_, F_SETPIPE_SZ, 1 << 20));
        }
#endif
    }

    std::size_t read(char* buffer, std::size_t size) override
    {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, size < most_per_call ? size : most_per_call);
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                return 0;
            }
        }
    }

private:
    int fd_;
};

// An interrupted write is tried again and a short one goes on where it stopped.
class DescriptorSink final : public console::Sink {
public:
    explicit DescriptorSink(int fd) noexcept : fd_(fd) {}

    int write(const char* data, std::size_t size) override
    {
        while (size != 0) {
            const ssize_t put = ::write(fd_, data, size < most_per_call ? size : most_per_call);
            if (put > 0) {
                data += put;
                size -= static_cast<std::size_t>(put);
            } else if (put == 0) {
                return EIO;
            } else if (errno != EINTR) {
                return errno;
            }
        }
        return 0;
    }

private:
    int fd_;
};

#endif

inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

} // namespace platform
