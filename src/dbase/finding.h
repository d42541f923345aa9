// What a judgement of a table says: each problem or note a stable code for programs and a
// sentence for people.
#pragma once

#include <string>

// A problem or a note found in a table: a stable code for programs, such as
// "count_mismatch", and a sentence for people.
struct Finding {
    std::string code;
    std::string message;
    bool operator==(const Finding&) const = default;
};
