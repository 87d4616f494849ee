// Standard input, output and error as the console layer's sources and sinks: the only place where the
// program speaks to the operating system.
#pragma once

#include "reader.hpp"
#include "writer.hpp"

#include <cerrno>
#include <cstddef>

#ifdef _WIN32
#include <cstring>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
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
            if (put == 0) { // no progress, and trying again would only spin
                return EIO;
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

// A descriptor in non-blocking mode says "not ready yet" with EAGAIN (or EWOULDBLOCK, the same number on
// most systems). The mode belongs to the file description, shared with the parent and whoever else holds
// it, so it is left as found and the call waits here instead.
inline bool not_ready(int error) noexcept
{
#if EAGAIN == EWOULDBLOCK
    return error == EAGAIN;
#else
    return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

// Makes one read or write on `fd` (`events` says which), again when it is interrupted and again after
// waiting, as long as it takes, when the descriptor is not ready yet; returns what the call returns, or -1
// with errno set when it or the wait fails. Readiness includes an error or a hang-up, which the next call
// then reports.
template <typename Call> ssize_t call_when_ready(int fd, short events, Call call) noexcept
{
    for (;;) {
        const ssize_t done = call();
        if (done >= 0) {
            return done;
        }
        if (errno == EINTR) {
            continue;
        }
        if (!not_ready(errno)) {
            return -1;
        }
        pollfd wanted{fd, events, 0};
        while (::poll(&wanted, 1, -1) < 0) {
            if (errno != EINTR) {
                return -1;
            }
        }
    }
}

// A read error counts as the end of input, like a closed or unreadable standard input.
class DescriptorSource final : public console::Source {
public:
    explicit DescriptorSource(int fd) noexcept : fd_(fd) { enlarge_pipe(fd); }

    std::size_t read(char* buffer, std::size_t size) override
    {
        const ssize_t got = call_when_ready(
            fd_, POLLIN, [&] { return ::read(fd_, buffer, size < most_per_call ? size : most_per_call); });
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    // The size a pipe to standard input is given, where it is smaller.
    static constexpr int pipe_size = 1 << 20;

private:
    // A pipe of the default 64 KiB lets the writer fall behind whenever it is slow to wake up, and this side
    // then waits on every block; a larger one keeps it ahead. Only ever larger: the pipe is the writer's too,
    // which may have made it larger still. Best effort: the limit may be lower. Done once, out of the way of
    // the dialogue's loop, into which the compiler would otherwise weave it.
    [[gnu::noinline]] static void enlarge_pipe(int fd) noexcept
    {
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
            const int size = ::fcntl(fd, F_GETPIPE_SZ);
            if (size >= 0 && size < pipe_size) {
                static_cast<void>(::fcntl(fd, F_SETPIPE_SZ, pipe_size));
            }
        }
#else
        static_cast<void>(fd);
#endif
    }

    int fd_;
};

// A short write goes on where it stopped. One that moves nothing of a non-empty buffer is a failure:
// trying again would only spin.
class DescriptorSink final : public console::Sink {
public:
    explicit DescriptorSink(int fd) noexcept : fd_(fd) {}

    int write(const char* data, std::size_t size) override
    {
        while (size != 0) {
            const ssize_t put = call_when_ready(
                fd_, POLLOUT, [&] { return ::write(fd_, data, size < most_per_call ? size : most_per_call); });
            if (put < 0) {
                return errno;
            }
            if (put == 0) {
                return EIO;
            }
            data += put;
            size -= static_cast<std::size_t>(put);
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
