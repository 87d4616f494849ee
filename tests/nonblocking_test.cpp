// Standard streams handed over in non-blocking mode, as some parents leave the pipes and terminals they
// share: "not ready yet" is waited out, never taken for the end of input or for a failed write.
#include "cases.hpp"
#include "conversation.hpp"
#include "program.hpp"
#include "reference_dialogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <numeric>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The other end of each pipe, played with pauses. The writer sends its first piece once the prompt has
// arrived and the program waits for input, the rest with a pause before each, then closes; the reader
// starts late and takes small pieces, pausing now and then, so that the pipe fills and the program waits
// for room again and again.
struct Pacing {
    bool input_nonblocking = false;
    bool output_nonblocking = false;
    std::vector<std::string> pieces;
    std::chrono::milliseconds pause = 50ms;
    std::chrono::milliseconds reader_late = 0ms;
    std::size_t reader_piece = 1 << 16;
    std::size_t reader_pause_every = 0; // bytes between the reader's pauses; 0 for none
    // How long the reader waits after its first read, the prompt for the count: the program, given its
    // input then, fills the pipe and waits for room.
    std::chrono::milliseconds reader_pause_after_first = 0ms;
    // The input stays open after its last piece until the program has ended: it has all it needs by then,
    // and must not wait for the end of the input, only for the input itself.
    bool input_held_open = false;
    // A build whose signal handler interrupts the calls it comes in, and when after the start a signal
    // comes, each: while the program waits for input or for room to write.
    const char* program = MEDIA_PROGRAM;
    std::vector<std::chrono::milliseconds> interrupts = {};
};

struct Outcome {
    std::string out;      // no more than what is expected and a margin
    std::string mismatch; // where the output first went otherwise than expected; empty when it did not
    std::string err;
    int status = -1;       // -1 when a signal ended the program, or when it was still running at the deadline
    bool mode_kept = true; // whenever looked at, standard input and output were in the mode they were given
};

// Whether the running program's descriptor `fd` is in non-blocking mode, as the system shows it from outside:
// 1 or 0, or -1 once it cannot be seen.
int nonblocking_mode(pid_t pid, int fd)
{
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    for (std::string key; info >> key;) {
        if (key == "flags:") {
            std::string octal;
            info >> octal;
            return (std::stol(octal, nullptr, 8) & O_NONBLOCK) != 0 ? 1 : 0;
        }
    }
    return -1;
}

void set_nonblocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool write_all(int fd, const std::string& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (put < 0 && errno != EINTR) {
            return false;
        }
        sent += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
    return true;
}

// The program's output is read only as far as `expected` and a margin, and no further than its first byte
// that differs from it: the program is ended then.
Outcome run_paced(const Pacing& pacing, const std::string& expected)
{
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN)); // a program gone early makes a failed check instead
    int in[2];
    int out[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    // The mode belongs to the file description the program gets; the test's own ends stay blocking.
    if (pacing.input_nonblocking) {
        set_nonblocking(in[0]);
    }
    if (pacing.output_nonblocking) {
        set_nonblocking(out[1]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    program::broken_pipe_as_default(attributes);
    std::string program = pacing.program;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return {};
    }

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const program::Expected wanted = program::exactly(expected);
    Outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    std::atomic<std::size_t> arrived{0};
    std::atomic<bool> output_closed{false};
    std::atomic<bool> wrong{false};
    std::thread reader([&] {
        std::this_thread::sleep_for(pacing.reader_late);
        std::vector<char> buffer(pacing.reader_piece);
        std::size_t since_pause = 0;
        for (;;) {
            const std::size_t room = expected.size() + program::margin - outcome.out.size();
            const ssize_t got = ::read(out[0], buffer.data(), std::min(buffer.size(), room));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            const std::size_t before = outcome.out.size();
            outcome.out.append(buffer.data(), static_cast<std::size_t>(got));
            arrived = outcome.out.size();
            if (before == 0) {
                std::this_thread::sleep_for(pacing.reader_pause_after_first);
            }
            const std::uint64_t at = wanted.first_difference(buffer.data(), static_cast<std::size_t>(got), before);
            if (at != outcome.out.size()) {
                outcome.mismatch = program::detail::describe_mismatch(wanted, outcome.out, 0, at);
                wrong = true;
                break;
            }
            since_pause += static_cast<std::size_t>(got);
            if (pacing.reader_pause_every != 0 && since_pause >= pacing.reader_pause_every) {
                since_pause = 0;
                std::this_thread::sleep_for(20ms);
            }
        }
        output_closed = true;
        ::close(out[0]);
    });
    std::thread interrupter([&] {
        // Its first prompt shows that the handler is in place.
        while (!pacing.interrupts.empty() && arrived < 2 && !output_closed &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        for (const std::chrono::milliseconds at : pacing.interrupts) {
            std::this_thread::sleep_until(started + at);
            if (!output_closed) {
                ::kill(pid, SIGUSR1);
            }
        }
    });
    std::thread writer([&] {
        while (arrived < 2 && !output_closed && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        for (const std::string& piece : pacing.pieces) {
            std::this_thread::sleep_for(pacing.pause);
            if (!write_all(in[1], piece)) {
                break;
            }
        }
        // Until the program has ended, by itself or at the deadline.
        while (pacing.input_held_open && !output_closed) {
            std::this_thread::sleep_for(5ms);
        }
        ::close(in[1]);
    });

    // Standard error, and the modes, while waiting for the program, which is ended at the deadline if it has
    // not ended.
    set_nonblocking(err[0]);
    int status = 0;
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::read(err[0], buffer, sizeof buffer);
        if (got > 0) {
            outcome.err.append(buffer, static_cast<std::size_t>(got));
        }
        const int modes[] = {nonblocking_mode(pid, 0), nonblocking_mode(pid, 1)};
        outcome.mode_kept = outcome.mode_kept && (modes[0] < 0 || (modes[0] == 1) == pacing.input_nonblocking) &&
                            (modes[1] < 0 || (modes[1] == 1) == pacing.output_nonblocking);
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) {
            break;
        }
        if (wrong || std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    reader.join();
    writer.join();
    interrupter.join();
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(err[0], buffer, sizeof buffer)) > 0;) {
        outcome.err.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(err[0]);
    outcome.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string expected_for(const std::vector<std::string>& pieces)
{
    std::istringstream in(std::accumulate(pieces.begin(), pieces.end(), std::string()));
    return reference::dialogue(in);
}

struct Case {
    const char* name;
    Pacing pacing;
};

// Its megabytes of output need not be printed.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class NonBlocking : public testing::TestWithParam<Case> {};

TEST_P(NonBlocking, EveryByteAndSuccess)
{
    const Pacing& pacing = GetParam().pacing;
    const std::string expected = expected_for(pacing.pieces);
    const Outcome outcome = run_paced(pacing, expected);
    EXPECT_EQ(outcome.mismatch, "");
    EXPECT_EQ(outcome.out.size(), expected.size());
    EXPECT_TRUE(outcome.out == expected)
        << "the output differs from byte "
        << std::mismatch(outcome.out.begin(), outcome.out.end(), expected.begin(), expected.end()).first -
               outcome.out.begin();
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.mode_kept) << "the program changed the mode of its standard input or output";
}

// Many values at once: prompts enough to fill the output pipe while there is still input to wait for.
std::string values(int count, const char* each)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += each;
    }
    return text;
}

const std::vector<Case>& paced_cases()
{
    static const std::vector<Case> table = {
        {"InputLateWriter", {.input_nonblocking = true, .pieces = {"3 4 5 6"}}},
        // A number, and a sign and its digits, cut between two pieces.
        {"InputInPiecesWithPauses",
         {.input_nonblocking = true, .pieces = {"5 1", "2 -", "3 4", "0 ", "7 8\n"}, .input_held_open = true}},
        {"OutputLateSlowReader",
         {.output_nonblocking = true,
          .pieces = {"1000000 5"},
          .pause = 0ms,
          .reader_late = 300ms,
          .reader_piece = 1000,
          .reader_pause_every = std::size_t{256} * 1024}},
        {"BothWays",
         {.input_nonblocking = true,
          .output_nonblocking = true,
          .pieces = {"100000 " + values(30000, "1 "), "2", "0 3 -", "4 5 6 7"},
          .reader_late = 300ms,
          .reader_piece = 1000,
          .reader_pause_every = std::size_t{128} * 1024}},
        // A signal while the program waits for input that is not there yet, with a handler that does not
        // restart calls: the wait is made again, not taken for the end of the input.
        {"InputInterruptedWhileWaiting",
         {.input_nonblocking = true,
          .pieces = {"2 5 6\n"},
          .pause = 600ms,
          .program = MEDIA_INTERRUPTIBLE,
          .interrupts = {300ms}}},
        // A signal while the program waits for room in a full pipe: the wait is made again, not taken for a
        // failed write.
        {"OutputInterruptedWhileWaiting",
         {.output_nonblocking = true,
          .pieces = {"1000000 5"},
          .pause = 0ms,
          .reader_pause_after_first = 600ms,
          .program = MEDIA_INTERRUPTIBLE,
          .interrupts = {300ms}}},
    };
    return table;
}

INSTANTIATE_TEST_SUITE_P(Streams, NonBlocking, testing::ValuesIn(paced_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A terminal left in non-blocking mode, for input and output alike: each answer typed once its prompt shows.
TEST(NonBlockingTerminal, EachAnswerAfterItsPrompt)
{
    conversation::Conversation c = conversation::at_terminal({MEDIA_PROGRAM}, {.nonblocking = true});
    c.whole = cases::dialogue(3, "5");
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(c.expect_next("n=")) << c.seen;
    EXPECT_TRUE(c.quiet_for(100ms)) << c.seen;
    c.say("3\n");
    for (const char* answer : {"4\n", "5\n", "6\n"}) {
        ASSERT_TRUE(c.expect_next("nr=")) << c.seen;
        EXPECT_TRUE(c.quiet_for(50ms)) << c.seen;
        EXPECT_EQ(nonblocking_mode(c.pid, 0), 1) << "the program changed the terminal's mode";
        c.say(answer);
    }
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(c.seen, cases::dialogue(3, "5"));
}

} // namespace
