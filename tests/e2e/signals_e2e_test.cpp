// The real binary killed by each signal whose default action ends a process, sent while it
// waits at a question: the terminal's modes come back as the shell had them, the cursor is
// shown, and the process still ends by that very signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>

#include "e2e/binary_run.h"
#include "e2e/pty_screen.h"
#include "e2e/terminal_modes.h"

namespace {

class EndingSignal : public BinaryRun, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignal, GivesTheTerminalBackThenEndsByItself) {
    start(program());
    wait_for_row(k_first_question);
    termios modes = {};
    ASSERT_TRUE(pty_screen_terminal_modes(screen, &modes));
    expect_raw(modes);

    ASSERT_EQ(::kill(screen.program, GetParam()), 0);
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    EXPECT_EQ(screen.exit_signal, GetParam());
    ASSERT_TRUE(pty_screen_terminal_modes(screen, &modes));
    expect_cooked(modes);
    EXPECT_TRUE(pty_screen_cursor(screen).visible);
}

INSTANTIATE_TEST_SUITE_P(DefaultEndingSignals, EndingSignal,
                         ::testing::Values(SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                                           SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGSEGV,
                                           SIGBUS, SIGFPE, SIGILL, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                             return std::string(sigabbrev_np(param_info.param));
                         });

}  // namespace
