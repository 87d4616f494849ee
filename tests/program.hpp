// Runs the built program as a user would, and collects what it wrote and how it ended.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace program {

struct Outcome {
    std::string out; // all of standard output, or its tail where only that was kept
    std::uint64_t out_bytes = 0;
    std::string err;
    int status = -1;      // the exit status, or -1 when a signal ended it
    int signal = 0;       // the signal that ended it
    long peak_kib = 0;    // peak resident memory, from run_measuring_memory
    bool killed = false;  // for taking longer than the streams' limit
    std::string mismatch; // where the output first went otherwise than expected; empty when it did not
};

// Beyond what a case expects, how much more output is read, so that a failure shows what came instead.
inline constexpr std::size_t margin = 64;

// Whatever a wrong program writes, a test holds no more of its error output than this.
inline constexpr std::size_t most_error_output = std::size_t{64} * 1024;

// What a program must write, as far as the test knows it: `head`, then `repeated` `times` over, then
// `tail`, so that gigabytes of prompts are compared as they pass without being held. After it, up to
// `unchecked_end` more bytes may come that are not compared here: an ending the test checks itself once it
// knows what it must be. The output may stop anywhere; a test that needs all of it checks that as well.
struct Expected {
    explicit Expected(std::string head_text, std::string repeated_text = "", std::uint64_t repeated_times = 0,
                      std::string tail_text = "", std::size_t unchecked = 0)
        : head(std::move(head_text)), repeated(std::move(repeated_text)), times(repeated_times),
          tail(std::move(tail_text)), unchecked_end(unchecked)
    {
    }

    std::string head;
    std::string repeated;
    std::uint64_t times = 0;
    std::string tail;
    std::size_t unchecked_end = 0;

    [[nodiscard]] std::uint64_t size() const { return head.size() + repeated.size() * times + tail.size(); }

    // The first offset from `offset` on where `data` differs from what is expected there, or lies past it
    // and its unchecked end; `offset` + `size` when none does.
    [[nodiscard]] std::uint64_t first_difference(const char* data, std::size_t size, std::uint64_t offset) const
    {
        const std::uint64_t repeated_end = head.size() + repeated.size() * times;
        while (size != 0) {
            std::size_t length = 0;
            const char* want = nullptr;
            if (offset < head.size()) {
                length = static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size() - offset));
                want = head.data() + offset;
            } else if (offset < repeated_end) {
                const std::size_t phase = static_cast<std::size_t>((offset - head.size()) % repeated.size());
                length = static_cast<std::size_t>(
                    std::min<std::uint64_t>({size, repeated_end - offset, pattern().size() - phase}));
                want = pattern().data() + phase;
            } else if (offset < size_with_end()) {
                length = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_with_end() - offset));
                if (offset - repeated_end < tail.size()) {
                    length = std::min(length, static_cast<std::size_t>(tail.size() - (offset - repeated_end)));
                    want = tail.data() + (offset - repeated_end);
                }
            } else {
                return offset;
            }
            if (want != nullptr) {
                const auto* const differ = std::mismatch(data, data + length, want).first;
                if (differ != data + length) {
                    return offset + static_cast<std::uint64_t>(differ - data);
                }
            }
            data += length;
            size -= length;
            offset += length;
        }
        return offset;
    }

    [[nodiscard]] std::uint64_t size_with_end() const { return size() + unchecked_end; }

private:
    // The repeated text over and over, a megabyte and a copy long, so that any piece read at once is
    // compared with it in one step from its phase.
    [[nodiscard]] const std::string& pattern() const
    {
        if (pattern_.empty()) {
            while (pattern_.size() < (std::size_t{1} << 20) + repeated.size()) {
                pattern_ += repeated;
            }
        }
        return pattern_;
    }
    mutable std::string pattern_;
};

// The whole of a short output, exactly.
inline Expected exactly(const std::string& text)
{
    return Expected(text);
}

// At most `most` bytes of the file; a test never holds more of a wrong program's output than it expects.
inline std::string read_file(const std::string& path, std::uint64_t most = UINT64_MAX)
{
    std::ifstream file(path, std::ios::binary);
    std::string text;
    char buffer[1 << 16];
    while (text.size() < most &&
           file.read(buffer, static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof buffer, most - text.size())))
                   .gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
    }
    return text;
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace detail {

// Where the output first went otherwise than expected, with what came there, for the test's message.
inline std::string describe_mismatch(const Expected& expected, std::string_view piece, std::uint64_t piece_at,
                                     std::uint64_t at)
{
    const std::string where = at >= expected.size_with_end()
                                  ? "output past the " + std::to_string(expected.size_with_end()) + " bytes expected"
                                  : "output differs from what is expected at byte " + std::to_string(at);
    return where + ": \"" + std::string(piece.substr(static_cast<std::size_t>(at - piece_at), 40)) + "\"";
}

} // namespace detail

#ifdef _WIN32

// Whatever a case expects, the test reads no more than this of a Windows program's output: the command
// interpreter writes it to a file, whose size the test's launcher limits as well.
inline constexpr std::uint64_t most_windows_output = std::uint64_t{16} << 20;

// The command interpreter does the redirection: standard input from a file, or through a pipe from `type`.
inline Outcome run_by_interpreter(const std::string& input, const std::string& arguments, bool piped,
                                  const std::optional<Expected>& expected = std::nullopt)
{
    const std::string stem = "media-case-" + std::to_string(::_getpid());
    write_file(stem + ".in", input);
    const std::string program = std::string(MEDIA_PROGRAM) + " " + arguments;
    const std::string command = (piped ? "type " + stem + ".in | " + program : program + " <" + stem + ".in") + " >" +
                                stem + ".out 2>" + stem + ".err";
    Outcome outcome;
    outcome.status = std::system(command.c_str());
    outcome.out = read_file(stem + ".out", expected ? std::min(expected->size_with_end() + margin, most_windows_output)
                                                    : most_windows_output);
    outcome.out_bytes = outcome.out.size();
    if (expected) {
        const std::uint64_t at = expected->first_difference(outcome.out.data(), outcome.out.size(), 0);
        if (at != outcome.out_bytes) {
            outcome.mismatch = detail::describe_mismatch(*expected, outcome.out, 0, at);
        }
    }
    outcome.err = read_file(stem + ".err", most_error_output);
    for (const char* ending : {".in", ".out", ".err"}) {
        static_cast<void>(std::remove((stem + ending).c_str()));
    }
    return outcome;
}

inline Outcome run_from_file(const std::string& input, const std::string& arguments, const Expected& expected)
{
    return run_by_interpreter(input, arguments, false, expected);
}

inline Outcome run_from_file(const std::string& input, const Expected& expected)
{
    return run_by_interpreter(input, "", false, expected);
}

inline Outcome run_through_pipe(const std::string& input, const Expected& expected)
{
    return run_by_interpreter(input, "", true, expected);
}

#else

// A command that runs the program on another processor, or on another model of this one (an emulator and its
// options, the first word a full path): MEDIA_TEST_LAUNCHER, split at spaces. None when it is not set.
inline std::vector<std::string> launcher_from_environment()
{
    std::vector<std::string> words;
    const char* const text = std::getenv("MEDIA_TEST_LAUNCHER");
    std::istringstream in(text == nullptr ? "" : text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The program to run: MEDIA_TEST_PROGRAM, a path, where it is set (a packaged copy of it, say), or else the
// program built with the tests.
inline std::string program_from_environment()
{
    const char* const path = std::getenv("MEDIA_TEST_PROGRAM");
    return path == nullptr || *path == '\0' ? MEDIA_PROGRAM : path;
}

// How each of the program's standard streams is set up.
struct Streams {
    // descriptor: standard input only, from `in_fd`, which the caller keeps and closes. packets: standard
    // output only, a socket that keeps each write as one message and fails one longer than `packet_room`.
    enum class Kind { pipe, path, closed, descriptor, packets };
    Kind in = Kind::pipe;
    std::string in_path;
    int in_fd = -1;
    Kind out = Kind::pipe;
    std::string out_path;
    int packet_room = 0;
    std::uint64_t out_file_limit = 0; // when not 0, the most the program may write to a file; a write past
                                      // it fails (RLIMIT_FSIZE, with SIGXFSZ ignored)
    std::size_t piece = 1 << 16;      // how much of the input goes into the pipe at a time
    bool piece_by_piece = false;      // each piece only once the program has read all before it, so
                                      // that each of its reads takes exactly one piece
    std::size_t keep_last = 0;        // when not 0, only this much of the output's end is kept
    std::uint64_t read_at_most = 0;   // when not 0, the output is closed once this much has arrived
    // When set, the output is compared as it arrives: at its first byte that differs or lies past the end
    // (reading a margin further, to show what came), the output is closed and the program ended.
    std::optional<Expected> expected;
    std::chrono::seconds limit{60}; // when not 0, the program is killed if it has not ended by then
    std::vector<std::string> arguments;
    std::vector<std::string> launcher = launcher_from_environment(); // a command that runs the program,
                                                                     // given before its path
    std::string program = program_from_environment();
};

namespace detail {

// Reads at most `most` bytes (never 0) into a buffer of its own and returns them; nothing when the call was
// interrupted, and nothing with `fd` closed and set to -1 once the other end has closed or failed.
inline std::string_view take(int& fd, std::uint64_t most)
{
    static char buffer[1 << 20];
    const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, most)));
    if (got > 0) {
        return {buffer, static_cast<std::size_t>(got)};
    }
    if (got < 0 && errno == EINTR) {
        return {};
    }
    ::close(fd);
    fd = -1;
    return {};
}

// Adds `piece` to `into`, keeping only the last `keep_last` bytes or so when that is not 0.
inline void keep(std::string& into, std::string_view piece, std::size_t keep_last)
{
    into.append(piece);
    if (keep_last != 0 && into.size() > 2 * keep_last + (std::size_t{1} << 20)) {
        into.erase(0, into.size() - keep_last);
    }
}

// How many bytes wait in the pipe behind `fd`, not yet read.
inline int unread(int fd)
{
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

} // namespace detail

// Spawn attributes, to be destroyed after the spawn, under which the program sees the default action for a
// broken pipe, whatever this process does with it.
inline void broken_pipe_as_default(posix_spawnattr_t& attributes)
{
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
}

inline Outcome run(const std::string& input, const Streams& streams = {})
{
    // A program that ends before taking all its input must not end the test with it.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (::pipe(err_pipe) != 0 || (streams.in == Streams::Kind::pipe && ::pipe(in_pipe) != 0) ||
        (streams.out == Streams::Kind::pipe && ::pipe(out_pipe) != 0) ||
        (streams.out == Streams::Kind::packets &&
         (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out_pipe) != 0 ||
          ::setsockopt(out_pipe[1], SOL_SOCKET, SO_SNDBUF, &streams.packet_room, sizeof streams.packet_room) != 0))) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (streams.in) {
    case Streams::Kind::pipe:
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        break;
    case Streams::Kind::path:
        posix_spawn_file_actions_addopen(&actions, 0, streams.in_path.c_str(), O_RDONLY, 0);
        break;
    case Streams::Kind::closed:
        posix_spawn_file_actions_addclose(&actions, 0);
        break;
    case Streams::Kind::descriptor:
        posix_spawn_file_actions_adddup2(&actions, streams.in_fd, 0);
        break;
    case Streams::Kind::packets: // for standard output only
        break;
    }
    switch (streams.out) {
    case Streams::Kind::pipe:
    case Streams::Kind::packets:
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        break;
    case Streams::Kind::path:
        posix_spawn_file_actions_addopen(&actions, 1, streams.out_path.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600);
        break;
    case Streams::Kind::closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case Streams::Kind::descriptor: // for standard input only
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    for (const int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
        if (fd > 2) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
    }

    std::vector<std::string> words = streams.launcher;
    words.push_back(streams.program);
    words.insert(words.end(), streams.arguments.begin(), streams.arguments.end());
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(),
                   [](const std::string& word) { return const_cast<char*>(word.c_str()); });

    posix_spawnattr_t attributes;
    broken_pipe_as_default(attributes);

    // The program inherits the limit and the ignored signal; this process has its own limit back at once.
    rlimit file_size{};
    const bool limited = streams.out_file_limit != 0 && ::getrlimit(RLIMIT_FSIZE, &file_size) == 0;
    if (limited) {
        static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
        rlimit lower = file_size;
        lower.rlim_cur = streams.out_file_limit;
        static_cast<void>(::setrlimit(RLIMIT_FSIZE, &lower));
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    if (limited) {
        static_cast<void>(::setrlimit(RLIMIT_FSIZE, &file_size));
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (const int fd : {in_pipe[0], out_pipe[1], err_pipe[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Outcome outcome;
    if (spawned != 0) {
        return outcome;
    }
#ifdef F_SETPIPE_SZ
    if (out_pipe[0] >= 0) {
        ::fcntl(out_pipe[0], F_SETPIPE_SZ, 1 << 20); // fewer trips for gigabytes of output; best effort
    }
#endif

    // Input, output and error all at once, so that neither side waits on a full pipe.
    int to_program = in_pipe[1];
    int from_out = out_pipe[0];
    int from_err = err_pipe[0];
    std::size_t sent = 0;
    if (to_program >= 0 && input.empty()) {
        ::close(to_program);
        to_program = -1;
    }
    // The most of the output that is read: what is expected and a margin, or the limit the test set.
    std::uint64_t most_out = UINT64_MAX;
    if (streams.read_at_most != 0) {
        most_out = streams.read_at_most;
    }
    if (streams.expected) {
        most_out = std::min(most_out, streams.expected->size_with_end() + margin);
    }
    const auto deadline = std::chrono::steady_clock::now() + streams.limit;
    while (to_program >= 0 || from_out >= 0 || from_err >= 0) {
        int timeout = -1;
        if (streams.limit.count() != 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 && !outcome.killed) {
                ::kill(pid, SIGKILL); // its output and error then close, and the loop ends
                outcome.killed = true;
            }
            timeout = outcome.killed ? -1 : static_cast<int>(left.count()) + 1;
        }
        // Piece by piece, the next one waits until the pipe is empty; the program's going away still shows.
        const bool waiting = to_program >= 0 && streams.piece_by_piece && detail::unread(to_program) != 0;
        if (waiting) {
            timeout = 1;
        }
        pollfd fds[3] = {
            {to_program, static_cast<short>(waiting ? 0 : POLLOUT), 0}, {from_out, POLLIN, 0}, {from_err, POLLIN, 0}};
        if (::poll(fds, 3, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (to_program >= 0 && (fds[0].revents & POLLOUT) != 0) {
            const std::size_t piece = std::min(streams.piece, input.size() - sent);
            const ssize_t put = ::write(to_program, input.data() + sent, piece);
            if (put > 0) {
                sent += static_cast<std::size_t>(put);
            }
            if ((put < 0 && errno != EINTR && errno != EAGAIN) || sent == input.size()) {
                ::close(to_program);
                to_program = -1;
            }
        } else if (to_program >= 0 && fds[0].revents != 0) {
            ::close(to_program); // the program has closed its end
            to_program = -1;
        }
        if (from_out >= 0 && fds[1].revents != 0) {
            const std::string_view piece = detail::take(from_out, most_out - outcome.out_bytes);
            const std::uint64_t before = outcome.out_bytes;
            outcome.out_bytes += piece.size();
            if (streams.expected && outcome.mismatch.empty() && !piece.empty()) {
                const std::uint64_t at = streams.expected->first_difference(piece.data(), piece.size(), before);
                if (at != outcome.out_bytes) {
                    outcome.mismatch = detail::describe_mismatch(*streams.expected, piece, before, at);
                }
            }
            detail::keep(outcome.out, piece, streams.keep_last);
            if (from_out >= 0 && (outcome.out_bytes >= most_out || !outcome.mismatch.empty())) {
                ::close(from_out);
                from_out = -1;
                if (!outcome.mismatch.empty()) {
                    ::kill(pid, SIGKILL); // nothing it does from here can put it right
                }
            }
        }
        if (from_err >= 0 && fds[2].revents != 0) {
            detail::keep(outcome.err, detail::take(from_err, most_error_output - outcome.err.size()), 0);
            if (from_err >= 0 && outcome.err.size() >= most_error_output) {
                ::close(from_err);
                from_err = -1;
            }
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

// A file of its own in the temporary folder, removed with this object.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& contents = "")
    {
        char name[] = "/tmp/media-test-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
            path_ = name;
            write_file(path_, contents);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Standard input from a file, as `media < file` would have it.
inline Outcome run_from_file(const std::string& input, Streams streams = {})
{
    const TemporaryFile file(input);
    streams.in = Streams::Kind::path;
    streams.in_path = file.path();
    return run("", streams);
}

inline Outcome run_from_file(const std::string& input, const std::vector<std::string>& arguments,
                             const Expected& expected)
{
    Streams streams;
    streams.arguments = arguments;
    streams.expected = expected;
    return run_from_file(input, streams);
}

inline Outcome run_from_file(const std::string& input, const Expected& expected)
{
    return run_from_file(input, {}, expected);
}

#ifdef MEDIA_PEAK_MEMORY
// The program's own peak resident memory in KiB (0 where it could not be measured), with its outcome.
inline Outcome run_measuring_memory(const std::string& input, const Expected& expected)
{
    const TemporaryFile report;
    Streams streams;
    streams.expected = expected;
    streams.launcher = {MEDIA_PEAK_MEMORY, report.path()};
    Outcome outcome = run_from_file(input, streams);
    outcome.peak_kib = std::strtol(read_file(report.path()).c_str(), nullptr, 10);
    return outcome;
}
#endif

#endif

} // namespace program
