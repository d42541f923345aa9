// The run's own record: the pending break and the termination status; the operations on the
// break that the rest of the run-time uses, and the hook through which a taken break ends
// the run.
//
// The break handler runs asynchronously (a signal on this host); it only stores into
// `break_pending`. The main flow takes the break with one exchange, so a press is neither
// lost nor taken twice, and silences a tone as it takes it: no platform service is called
// from inside a handler.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr std::uint8_t k_break_pressed = 255;

inline constexpr std::uint8_t k_status_normal_end = 0;
inline constexpr std::uint8_t k_status_abandoned = 3;  // after a break or a fatal error

struct RunState {
    std::atomic<std::uint8_t> break_pending;  // 0, or 255 while a break waits to be taken
    std::uint8_t termination_status;          // 0 normal end; 3 break or fatal error
    std::uintptr_t main_routine_address;      // where the main routine's code lies
};

static_assert(std::atomic<std::uint8_t>::is_always_lock_free,
              "the break handler must store the flag without a lock");

extern RunState g_run;

// Puts the record in its start-up state.
void run_state_reset();

// The break key's handler: records the break, nothing more.
void break_interrupt();

// Whether a break was pending; clears it. A break taken silences the tone sounding, as the
// run goes on only to its abandoning end.
bool take_break();

// What a taken break leads to: the abandoning end of the run ("*Break*", status 3), set by
// start-up. The console and the serial device reach it only through abandon_after_break, so
// that they need nothing of the layer that ends the run. It must not return.
extern void (*g_break_action)();

// Ends the run after a taken break, through g_break_action.
[[noreturn]] void abandon_after_break();
