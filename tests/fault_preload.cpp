// Preloaded into the built program by the fault-point test: makes one chosen read of standard input, write
// of standard output or wait for either go wrong, and tells the test what passed through. Everything else
// goes to the system's own calls unchanged. Set in the environment:
//
//   MEDIA_FAULT_CALL    "read" (of descriptor 0), "write" (of descriptor 1) or "poll" (the program's wait
//                       for either); unset, nothing goes wrong
//   MEDIA_FAULT_AT      which such call, counted from 1
//   MEDIA_FAULT_KIND    fails with eintr, eagain, eio, enospc or epipe; or short (moves one byte) or
//                       zero (moves nothing: the end of the input for a read)
//   MEDIA_FAULT_WAIT    when set, every read of standard input and write of standard output is first
//                       refused as not ready yet (EAGAIN), as on a non-blocking descriptor, so that the
//                       program waits in poll before each call that moves bytes
//   MEDIA_FAULT_PIECE   when set, no read of standard input asks for more than this many bytes, so that
//                       input from a file arrives in pieces of that size, the same on every run
//   MEDIA_FAULT_PIPE_SIZE when set, the size the system gives for the pipe on standard input (F_GETPIPE_SZ),
//                       whatever it is, so that a pipe larger than this system allows can be shown; the
//                       size the program then asks for (F_SETPIPE_SZ) is counted, and asked of the system
//   MEDIA_FAULT_REPORT  a file for the counts, written when the program exits
//   MEDIA_FAULT_SECONDS the program is ended by SIGALRM after this long (20 unless set), so no run can hang
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using ReadCall = ssize_t (*)(int, void*, size_t);
using WriteCall = ssize_t (*)(int, const void*, size_t);
using PollCall = int (*)(pollfd*, nfds_t, int);
using FcntlCall = int (*)(int, int, ...);

// The calls a fault can be put in, as Fault::fd has them.
constexpr int read_call = 0;
constexpr int write_call = 1;
constexpr int poll_call = 2;

struct Fault {
    int fd = -1; // read_call, write_call or poll_call; -1 for none
    long at = 0;
    int error = 0;  // the call fails with this
    long most = -1; // or moves at most this many bytes
};

struct Counts {
    long reads = 0;  // calls on standard input
    long writes = 0; // calls on standard output
    long polls = 0;  // waits
    long delivered = 0;
    long written = 0;
    bool fired = false;
    long delivered_before = 0; // when the fault fired
    long written_before = 0;
    long reads_after = 0; // calls made after it
    long writes_after = 0;
    long polls_after = 0;
    long pipe_size_asked = 0; // the last size asked for the pipe on standard input, 0 for none
};

long number_from(const char* name, long otherwise)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : otherwise;
}

Fault fault_from_environment()
{
    Fault chosen;
    const char* call = std::getenv("MEDIA_FAULT_CALL");
    const char* kind = std::getenv("MEDIA_FAULT_KIND");
    if (call == nullptr || kind == nullptr) {
        return chosen;
    }
    chosen.fd = std::strcmp(call, "read") == 0    ? read_call
                : std::strcmp(call, "write") == 0 ? write_call
                : std::strcmp(call, "poll") == 0  ? poll_call
                                                  : -1;
    chosen.at = number_from("MEDIA_FAULT_AT", 0);
    struct Name {
        const char* name;
        int error;
        long most;
    };
    static constexpr Name names[] = {{"eintr", EINTR, -1},   {"eagain", EAGAIN, -1}, {"eio", EIO, -1},
                                     {"enospc", ENOSPC, -1}, {"epipe", EPIPE, -1},   {"short", 0, 1},
                                     {"zero", 0, 0}};
    for (const Name& name : names) {
        if (std::strcmp(kind, name.name) == 0) {
            chosen.error = name.error;
            chosen.most = name.most;
        }
    }
    return chosen;
}

const Fault fault = fault_from_environment();
const long piece = number_from("MEDIA_FAULT_PIECE", 0);
const bool wait_first = std::getenv("MEDIA_FAULT_WAIT") != nullptr;
const long pipe_size_shown = number_from("MEDIA_FAULT_PIPE_SIZE", 0);
// Under MEDIA_FAULT_WAIT: whether a wait has found standard input (0) or output (1) ready since the last
// call that moved its bytes.
bool ready[2] = {false, false};
Counts counts;

template <typename Call> Call next_definition(const char* name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

ssize_t real_write(int fd, const void* data, size_t size)
{
    static const WriteCall call = next_definition<WriteCall>("write");
    return call(fd, data, size);
}

ssize_t real_read(int fd, void* buffer, size_t size)
{
    static const ReadCall call = next_definition<ReadCall>("read");
    return call(fd, buffer, size);
}

int real_poll(pollfd* fds, nfds_t count, int timeout)
{
    static const PollCall call = next_definition<PollCall>("poll");
    return call(fds, count, timeout);
}

int real_fcntl(int fd, int command, unsigned long argument)
{
    static const FcntlCall call = next_definition<FcntlCall>("fcntl");
    return call(fd, command, argument);
}

// Under MEDIA_FAULT_WAIT, whether this call on standard input or output is refused as not ready: it is
// unless a wait has found the descriptor ready since the last call that went through.
bool refused_as_not_ready(int fd)
{
    if (!wait_first) {
        return false;
    }
    if (ready[fd]) {
        ready[fd] = false;
        return false;
    }
    errno = EAGAIN;
    return true;
}

// Whether this call, the `number`th on `fd`, goes wrong: either it fails at once, with errno set, or its
// `size` is cut. Notes what had passed before the fault, and what is asked after it.
bool fails(int fd, long number, size_t& size)
{
    if (counts.fired) {
        ++(fd == read_call ? counts.reads_after : fd == write_call ? counts.writes_after : counts.polls_after);
        return false;
    }
    if (fd != fault.fd || number != fault.at || (fault.error == 0 && fault.most < 0)) {
        return false;
    }
    counts.fired = true;
    counts.delivered_before = counts.delivered;
    counts.written_before = counts.written;
    if (fault.error != 0) {
        errno = fault.error;
        return true;
    }
    size = size < static_cast<size_t>(fault.most) ? size : static_cast<size_t>(fault.most);
    return false;
}

// The counts go out when the program ends, whichever way it returns from main or calls exit.
struct Reporter {
    Reporter()
    {
        const long seconds = number_from("MEDIA_FAULT_SECONDS", 20);
        if (seconds > 0) {
            ::alarm(static_cast<unsigned>(seconds));
        }
    }
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;
    ~Reporter()
    {
        const char* path = std::getenv("MEDIA_FAULT_REPORT");
        if (path == nullptr) {
            return;
        }
        char text[512];
        const int length = std::snprintf(
            text, sizeof text,
            "reads=%ld\nwrites=%ld\npolls=%ld\ndelivered=%ld\nwritten=%ld\nfired=%d\ndelivered_before=%ld\n"
            "written_before=%ld\nreads_after=%ld\nwrites_after=%ld\npolls_after=%ld\npipe_size_asked=%ld\n",
            counts.reads, counts.writes, counts.polls, counts.delivered, counts.written, counts.fired ? 1 : 0,
            counts.delivered_before, counts.written_before, counts.reads_after, counts.writes_after, counts.polls_after,
            counts.pipe_size_asked);
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0 && length > 0) {
            static_cast<void>(real_write(fd, text, static_cast<size_t>(length)));
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

const Reporter reporter;

} // namespace

// The system's header names the parameters with reserved names, which are not to be copied.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    if (fd != 0) {
        return real_read(fd, buffer, size);
    }
    if (refused_as_not_ready(read_call)) {
        return -1;
    }
    if (piece > 0 && size > static_cast<size_t>(piece)) {
        size = static_cast<size_t>(piece);
    }
    if (fails(read_call, ++counts.reads, size)) {
        return -1;
    }
    const ssize_t got = size == 0 ? 0 : real_read(fd, buffer, size);
    if (got > 0) {
        counts.delivered += got;
    }
    return got;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    if (fd != 1) {
        return real_write(fd, data, size);
    }
    if (refused_as_not_ready(write_call)) {
        return -1;
    }
    if (fails(write_call, ++counts.writes, size)) {
        return -1;
    }
    const ssize_t put = size == 0 ? 0 : real_write(fd, data, size);
    if (put > 0) {
        counts.written += put;
    }
    return put;
}

// A wait fails as the fault says, or goes to the system and notes which of standard input and output it
// found ready.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    size_t unused = 0;
    if (fails(poll_call, ++counts.polls, unused)) {
        return -1;
    }
    const int got = real_poll(fds, count, timeout);
    for (nfds_t i = 0; got > 0 && i < count; ++i) {
        if ((fds[i].fd == 0 || fds[i].fd == 1) && fds[i].revents != 0) {
            ready[fds[i].fd] = true;
        }
    }
    return got;
}

// The pipe on standard input as MEDIA_FAULT_PIPE_SIZE shows it, and the size the program asks for it noted.
// Every command here takes one argument or none, an int or a pointer, which an unsigned long carries either
// way, as the C library's own definition takes it.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int fcntl(int fd, int command, ...)
{
    va_list rest;
    va_start(rest, command);
    const unsigned long argument = va_arg(rest, unsigned long);
    va_end(rest);
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
    if (fd == 0 && command == F_GETPIPE_SZ && pipe_size_shown > 0) {
        return static_cast<int>(pipe_size_shown);
    }
    if (fd == 0 && command == F_SETPIPE_SZ) {
        counts.pipe_size_asked = static_cast<long>(argument);
    }
#endif
    return real_fcntl(fd, command, argument);
}
