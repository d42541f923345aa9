// A count and its noun; see count_text.h.
#include "runtime/values/count_text.h"

std::string count_text(std::uint64_t count, std::string_view noun) {
    std::string text = std::to_string(count);
    text += ' ';
    text += noun;
    // The s ends the whole text, so a phrase must finish with its counted word.
    if (count != 1) text += 's';
    return text;
}

// Hands back the caller's own pointer, not a copy.
const char* agreeing(std::uint64_t count, const char* one, const char* many) {
    return count == 1 ? one : many;
}
