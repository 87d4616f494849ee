// The whole program on the fuzzer's bytes against the reference dialogue: the same output, byte for byte.
// The program runs in this process with its standard input and output moved onto memory files.
#include "reference_dialogue.hpp"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

int media_main(); // the program's main, renamed for this build

namespace {

// Counts above this would make each run long without reaching code that smaller ones do not.
constexpr std::int32_t most_count = 4096;

int memory_file(const void* data, std::size_t size)
{
    const int fd = ::memfd_create("media-fuzz", 0);
    if (fd < 0 || (size != 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        std::abort();
    }
    return fd;
}

std::string contents(int fd)
{
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream count_only(input);
        std::int32_t n = 0;
        count_only >> n;
        if (n > most_count) {
            return 0;
        }
    }
    std::istringstream in(input);
    const std::string expected = reference::dialogue(in);

    const int saved_in = ::dup(0);
    const int saved_out = ::dup(1);
    const int in_fd = memory_file(data, size);
    const int out_fd = memory_file(nullptr, 0);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    const int status = media_main();
    ::dup2(saved_in, 0);
    ::dup2(saved_out, 1);
    const std::string got = contents(out_fd);
    for (const int fd : {saved_in, saved_out, in_fd, out_fd}) {
        ::close(fd);
    }
    if (status != 0 || got != expected) {
        std::abort();
    }
    return 0;
}
