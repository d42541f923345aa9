// What a judgement of a table says: each problem or note a stable code for programs and a
// sentence for people; and why a command is refused, in the same two parts.
#pragma once

#include <string>
#include <vector>

// A problem or a note found in a table: a stable code for programs, such as
// "count_mismatch", and a sentence for people.
struct Finding {
    std::string code;
    std::string message;
    bool operator==(const Finding&) const = default;
};

// Why a command is refused, with nothing written: a stable code for programs, such as
// "template_fields_differ", and the sentences for people, the first saying what is refused and
// why, each later one a fact or what to do about it.
struct Refusal {
    std::string code;
    std::vector<std::string> sentences;
};
