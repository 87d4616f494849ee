// Linked into a test build of the program: a handler for SIGUSR1 installed without SA_RESTART, so that the
// signal, arriving while the program waits in a read or a write, interrupts that call.
#include <csignal>

namespace {

void note_signal(int /*unused*/) {}

const bool installed = []() noexcept {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(SIGUSR1, &action, nullptr) == 0;
}();

} // namespace
