// The start of the run: the machine services taken over, the screen put into a known state,
// the main routine run.
#pragma once

#include "runtime/platform/platform.h"

// Exit status when the program cannot run on this terminal at all.
inline constexpr int k_exit_refused = 1;

// Runs the whole program over `platform`: start-up (which gives the program's variables
// their start values through `clear_variables`, when there is one), then `main_routine`,
// which ends through end_program, abandon_program or the fatal report. Returns the process
// exit status: 0 after a normal end, 3 after a break or a failure, 1 when the terminal is
// refused at start-up.
int start_program(const Platform& platform, void (*main_routine)(),
                  void (*clear_variables)() = nullptr);
