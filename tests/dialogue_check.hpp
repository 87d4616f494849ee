// The body of the program's fuzz target, also run on each seed by the ordinary tests: the whole program,
// in this process with its standard input and output moved onto memory files, against the reference
// dialogue, byte for byte.
#pragma once

#include "reference_dialogue.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

int media_main(); // the program's main, renamed for the builds that call it

namespace checks {

namespace detail {

// A memory file holding the bytes, its offset at the start; -1 when it could not be made.
inline int memory_file(const void* data, std::size_t size)
{
    const int fd = ::memfd_create("media-check", 0);
    if (fd >= 0 &&
        ((size != 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) || ::lseek(fd, 0, SEEK_SET) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline std::string contents(int fd)
{
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

} // namespace detail

// Counts above this would make each run long without reaching code that smaller ones do not.
inline constexpr std::int32_t most_count = 4096;

// Whether the program, given the bytes as its standard input, writes what the reference dialogue writes
// and exits with 0. Inputs whose count is above most_count are passed over, and agree.
inline bool dialogue_agrees(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream count_only(input);
        std::int32_t n = 0;
        count_only >> n;
        if (n > most_count) {
            return true;
        }
    }
    std::istringstream in(input);
    const std::string expected = reference::dialogue(in);

    // Whatever this process still holds for its standard output goes there, not into the program's.
    static_cast<void>(std::fflush(stdout));
    const int saved_in = ::dup(0);
    const int saved_out = ::dup(1);
    const int in_fd = detail::memory_file(data, size);
    const int out_fd = detail::memory_file(nullptr, 0);
    const auto close_all = [&] {
        for (const int fd : {saved_in, saved_out, in_fd, out_fd}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    if (saved_in < 0 || saved_out < 0 || in_fd < 0 || out_fd < 0) {
        close_all();
        return false;
    }
    int status = -1;
    if (::dup2(in_fd, 0) == 0 && ::dup2(out_fd, 1) == 1) {
        status = media_main();
    }
    ::dup2(saved_in, 0);
    ::dup2(saved_out, 1);
    const std::string got = detail::contents(out_fd);
    close_all();
    return status == 0 && got == expected;
}

} // namespace checks
