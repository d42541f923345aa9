// The one rule for a host call that a signal interrupts (EINTR): it is tried again, a bounded
// number of times, so that no run can spin for ever on a call interrupted for good; after
// that the call counts as failed with EIO, the input/output error it has become. Every host
// file call of the program, the dialogue's and the commands', goes through this rule.
//
// Pure: the calls themselves are the caller's; nothing here touches the host.
#pragma once

#include <cerrno>

// Tries of one call before an interruption counts as an input/output error.
inline constexpr int k_most_interruptions = 64;

// Runs `call`, a host call that returns a negative value and sets errno when it fails, until it
// returns anything but an interruption, or k_most_interruptions times.
template <class Call>
auto retry_interrupted(Call call) {
    for (int tries = 1;; ++tries) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
        if (tries >= k_most_interruptions) {
            errno = EIO;
            return result;
        }
    }
}

// The same for a call that returns 0 or the errno value of its failure.
template <class Call>
int retry_interrupted_status(Call call) {
    for (int tries = 1;; ++tries) {
        const int error = call();
        if (error != EINTR) return error;
        if (tries >= k_most_interruptions) return EIO;
    }
}
