// The run's own record: the pending break, the termination status and the conversion rule,
// and the two operations on the break that the rest of the run-time uses.
//
// The break handler runs asynchronously (a signal on this host); it only stores into
// `break_pending` and silences a tone. The main flow takes the break with one exchange, so a
// press is neither lost nor taken twice.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr std::uint8_t k_break_pressed = 255;

inline constexpr std::uint8_t k_status_normal_end = 0;
inline constexpr std::uint8_t k_status_abandoned = 3;  // after a break or a fatal error

// Display modes the start-up can choose: the colour text modes of 40 and 80 columns.
inline constexpr std::uint8_t k_text_mode_40_columns = 1;
inline constexpr std::uint8_t k_text_mode_80_columns = 3;

struct RunState {
    std::atomic<std::uint8_t> break_pending;  // 0, or 255 while a break waits to be taken
    std::uint8_t termination_status;          // 0 normal end; 3 break or fatal error
    bool round_conversions;                   // float-to-integer conversions round
    const void* main_stack_level;             // stack position of the main routine
    std::uint8_t start_display_mode;          // the text mode set at start-up
    std::uintptr_t main_routine_address;      // where the main routine's code lies
};

static_assert(std::atomic<std::uint8_t>::is_always_lock_free,
              "the break handler must store the flag without a lock");

extern RunState g_run;

// Puts the record in its start-up state.
void run_state_reset();

// The break key's handler: silences a tone and records the break.
void break_interrupt();

// Whether a break was pending; clears it.
bool take_break();
