// The codes the commands tell; see problem_codes.h.
#include "dbase/problem_codes.h"

#include <algorithm>
#include <array>

namespace {

// Each row of the list becomes one aggregate, so its arguments must keep the order of CodeEntry's
// members. A kind that is no CodeKind enumerator does not compile.
constexpr CodeEntry k_codes[] = {
#define HDRMEND_CODE_ROW(code, kind, status, refusal, descriptors, meaning, mend) \
    {#code, CodeKind::kind, status, refusal, descriptors, meaning, mend},
    HDRMEND_CODES(HDRMEND_CODE_ROW)
#undef HDRMEND_CODE_ROW
};

}  // namespace

std::span<const CodeEntry> code_table() { return k_codes; }

// Searches row by row and compares the text, so the code need not come from `codes`. The row is a
// copy, but its texts view string literals and outlive it.
std::optional<CodeEntry> code_entry(std::string_view code) {
    const auto found = std::find_if(std::begin(k_codes), std::end(k_codes),
                                    [&](const CodeEntry& entry) { return entry.code == code; });
    if (found == std::end(k_codes)) return std::nullopt;
    return *found;
}

std::string_view code_kind_name(CodeKind kind) {
    switch (kind) {
        case CodeKind::problem: return "problem";
        case CodeKind::note: return "note";
        case CodeKind::refusal: return "refusal";
        case CodeKind::failure: return "failure";
        case CodeKind::repair_note: return "repair note";
        case CodeKind::undo_note: return "undo note";
    }
    return "note";
}
