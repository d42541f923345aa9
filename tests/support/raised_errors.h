// Test support: catches what the run-time raises, so a test can check the code of a failure
// without the fatal report ending anything.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "runtime/core/errors.h"

// What the test handler throws in place of the run-time's own handling.
struct RaisedInTest {
    ErrorCode code;
    ErrorLocation location;
};

// While alive, raised errors come back to the test as RaisedInTest.
struct CatchRaisedErrors {
    ErrorHandler saved = current_error_handler;
    CatchRaisedErrors() {
        current_error_handler = [](ErrorCode code, ErrorLocation location) {
            throw RaisedInTest{code, location};
        };
    }
    ~CatchRaisedErrors() { current_error_handler = saved; }
};

// The code `operation` raised, or nothing when it returned.
template <typename Operation>
std::optional<ErrorCode> raised_code(Operation&& operation) {
    const CatchRaisedErrors catching;
    try {
        operation();
    } catch (const RaisedInTest& raised) {
        return raised.code;
    }
    return std::nullopt;
}
