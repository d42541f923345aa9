// Signal handlers of the host and the self-pipe that wakes the host terminal's waits.
//
// Holds: the break handler's installation (SIGINT, SIGTERM), the terminal watch (SIGHUP,
// SIGWINCH, SIGTSTP, SIGCONT, crash signals), the self-pipe, the records the handlers leave
// and the stop of the process that the host terminal asks for once it has given the terminal
// back.
// Does not: act on any signal beyond recording it; the host terminal redraws after a resize,
// gives the terminal back before a stop and takes it again after it, and drops its output
// once the terminal is gone.
// Conventions: everything a handler touches is a lock-free atomic or a file descriptor
// fixed before the handler is installed; handlers keep errno as they found it.
#include "runtime/platform/host/host_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

// Every signal whose default action ends the process, but for those the program handles
// itself (SIGINT, SIGTERM, SIGHUP): the crashes, and the others that would leave the terminal
// raw behind a killed program.
constexpr int k_crash_signals[] = {SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGQUIT,
                                   SIGPIPE,   SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                                   SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP};
constexpr int k_crash_signal_count = sizeof(k_crash_signals) / sizeof(k_crash_signals[0]);

int g_wake_pipe[2] = {-1, -1};

std::atomic<void (*)()> g_break_handler{nullptr};
std::atomic<void (*)()> g_crash_restore{nullptr};
std::atomic<bool> g_resize_pending{false};
std::atomic<bool> g_hangup_seen{false};
std::atomic<bool> g_suspend_pending{false};
std::atomic<bool> g_continue_pending{false};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

bool g_break_installed = false;
struct sigaction g_previous_interrupt;
struct sigaction g_previous_terminate;

bool g_terminal_watched = false;
struct sigaction g_previous_hangup;
struct sigaction g_previous_resize;
struct sigaction g_previous_suspend;
struct sigaction g_previous_continue;
bool g_suspend_watched = false;  // SIGTSTP was not ignored when the watch began
// The ending-signal handlers outlive the watch: with no restore to call, each ends the process
// by the signal's default action, as it would end without them, so the end of a run need not
// put the defaults back one call at a time. Only a disposition found that was neither the
// default nor ignored (a sanitizer's handler, say) makes the watch's end hand them all back.
bool g_ending_signals_installed = false;
struct sigaction g_previous_crash[k_crash_signal_count];

// Both ends non-blocking: a handler never blocks on a full pipe (one pending byte is as good
// as many), and draining stops when it is empty.
void signals_open_wake_pipe() {
    if (g_wake_pipe[0] >= 0) return;
    if (pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_wake_pipe[0] = -1;
        g_wake_pipe[1] = -1;
    }
}

void signals_wake() {
    const int saved_errno = errno;
    if (g_wake_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(g_wake_pipe[1], &byte, 1);
    }
    errno = saved_errno;
}

void signals_on_break(int) {
    const int saved_errno = errno;
    if (void (*handler)() = g_break_handler.load()) handler();
    errno = saved_errno;
    signals_wake();
}

void signals_on_hangup(int) {
    g_hangup_seen.store(true);
    signals_wake();
}

void signals_on_resize(int) {
    g_resize_pending.store(true);
    signals_wake();
}

void signals_on_suspend(int) {
    g_suspend_pending.store(true);
    signals_wake();
}

void signals_on_continue(int) {
    g_continue_pending.store(true);
    signals_wake();
}

// The handler is installed with SA_RESETHAND, so the default action is back in force; the
// signal raised again ends the process as it would have without us (a core dump included).
void signals_on_crash(int signal_number) {
    if (void (*restore)() = g_crash_restore.load()) restore();
    raise(signal_number);
}

void signals_install(int signal_number, void (*handler)(int), int flags,
                     struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, previous);
}

// Whether a disposition is a handler of someone else's, neither the default nor ignored.
bool signals_found_handled(const struct sigaction& previous) {
    const bool plain = (previous.sa_flags & SA_SIGINFO) == 0;
    return !plain || (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN);
}

}  // namespace

void host_signals_install_break_handler(void (*handler)()) {
    signals_open_wake_pipe();
    g_break_handler.store(handler);
    if (g_break_installed) return;
    // SA_RESTART: a break must not make a read or write of a file fail half-way; waits on
    // poll() end anyway and the self-pipe says why.
    signals_install(SIGINT, signals_on_break, SA_RESTART, &g_previous_interrupt);
    signals_install(SIGTERM, signals_on_break, SA_RESTART, &g_previous_terminate);
    g_break_installed = true;
}

void host_signals_remove_break_handler() {
    if (!g_break_installed) return;
    sigaction(SIGINT, &g_previous_interrupt, nullptr);
    sigaction(SIGTERM, &g_previous_terminate, nullptr);
    g_break_installed = false;
    g_break_handler.store(nullptr);
}

void host_signals_watch_terminal(void (*crash_restore)()) {
    signals_open_wake_pipe();
    g_crash_restore.store(crash_restore);
    if (g_terminal_watched) return;
    signals_install(SIGHUP, signals_on_hangup, SA_RESTART, &g_previous_hangup);
    signals_install(SIGWINCH, signals_on_resize, SA_RESTART, &g_previous_resize);
    signals_install(SIGTSTP, signals_on_suspend, SA_RESTART, &g_previous_suspend);
    g_suspend_watched = g_previous_suspend.sa_handler != SIG_IGN;
    if (!g_suspend_watched) sigaction(SIGTSTP, &g_previous_suspend, nullptr);
    signals_install(SIGCONT, signals_on_continue, SA_RESTART, &g_previous_continue);
    g_terminal_watched = true;
    if (g_ending_signals_installed) return;
    for (int i = 0; i < k_crash_signal_count; ++i) {
        signals_install(k_crash_signals[i], signals_on_crash,
                        static_cast<int>(SA_RESETHAND | SA_NODEFER), &g_previous_crash[i]);
        // A signal ignored by whoever started the program stays ignored.
        if (g_previous_crash[i].sa_handler == SIG_IGN) {
            sigaction(k_crash_signals[i], &g_previous_crash[i], nullptr);
        }
    }
    g_ending_signals_installed = true;
}

void host_signals_unwatch_terminal() {
    if (!g_terminal_watched) return;
    sigaction(SIGHUP, &g_previous_hangup, nullptr);
    sigaction(SIGWINCH, &g_previous_resize, nullptr);
    sigaction(SIGTSTP, &g_previous_suspend, nullptr);
    sigaction(SIGCONT, &g_previous_continue, nullptr);
    g_suspend_watched = false;
    g_terminal_watched = false;
    g_crash_restore.store(nullptr);
    bool any_handled = false;
    for (const struct sigaction& previous : g_previous_crash) {
        any_handled = any_handled || signals_found_handled(previous);
    }
    if (!any_handled) return;
    for (int i = 0; i < k_crash_signal_count; ++i) {
        sigaction(k_crash_signals[i], &g_previous_crash[i], nullptr);
    }
    g_ending_signals_installed = false;
}

int host_signals_wake_fd() { return g_wake_pipe[0]; }

void host_signals_drain_wake() {
    if (g_wake_pipe[0] < 0) return;
    char bytes[64];
    while (read(g_wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

bool host_signals_take_resize() { return g_resize_pending.exchange(false); }

bool host_signals_hangup_seen() { return g_hangup_seen.load(); }

bool host_signals_take_suspend() { return g_suspend_pending.exchange(false); }

bool host_signals_take_continue() { return g_continue_pending.exchange(false); }

void host_signals_stop_process() {
    struct sigaction ours {};
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t only_stop;
    sigemptyset(&only_stop);
    sigaddset(&only_stop, SIGTSTP);
    sigset_t previous_mask;
    pthread_sigmask(SIG_UNBLOCK, &only_stop, &previous_mask);
    // The default action takes effect before raise returns: the process stops here, and goes
    // on from here when it is continued.
    raise(SIGTSTP);
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
}
