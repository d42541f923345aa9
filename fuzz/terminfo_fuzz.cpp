// Fuzz target: the terminfo entry reader, the parameter expansion and the padding's removal.
// Any bytes read as an entry give strings that lie inside those bytes, each ending before a
// NUL of them; every string found, and the bytes themselves as a pattern, expand within the
// expansion's limit to text with no NUL in it, with their padding taken out first too; and
// taking the padding out never lengthens a text.
//
// Input: the whole is the entry and the pattern; its first nine bytes are also the
// parameters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/platform/text/terminfo_entry.h"
#include "runtime/platform/text/terminfo_parameters.h"

namespace {

// More places than the standard order has: those past the entry's strings are absent.
constexpr int k_places = 512;

const char* const k_extended_names[] = {"Ss",    "Se",    "kLFT5", "kRIT5", "kHOM5",
                                        "kEND5", "kNXT5", "kPRV5", "Cs",    "AX"};

void check_expansion(std::string_view pattern, const TerminfoParameters& parameters,
                     TerminfoStaticVariables& statics) {
    const std::string result = terminfo_expand(pattern, parameters, statics);
    if (result.size() > k_terminfo_expansion_limit) std::abort();
    if (result.find('\0') != std::string::npos) std::abort();
    if (terminfo_strip_padding(pattern).size() > pattern.size()) std::abort();
    const std::string sent = terminfo_output(pattern, parameters, statics);
    if (sent.size() > k_terminfo_expansion_limit) std::abort();
}

// A string found must lie inside the entry and end where a NUL of it stands.
void check_value(std::string_view bytes, const TerminfoValue& value,
                 const TerminfoParameters& parameters, TerminfoStaticVariables& statics) {
    if (value.presence != TerminfoPresence::present) {
        if (!value.text.empty()) std::abort();
        return;
    }
    const char* begin = value.text.data();
    if (begin < bytes.data() || begin + value.text.size() >= bytes.data() + bytes.size()) {
        std::abort();
    }
    if (begin[value.text.size()] != '\0' || value.text.find('\0') != std::string_view::npos) {
        std::abort();
    }
    check_expansion(value.text, parameters, statics);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TerminfoParameters parameters = {};
    for (std::size_t i = 0; i < size && i < 9; ++i) {
        parameters.values[i] = static_cast<std::int8_t>(data[i]) * 3;
    }
    TerminfoStaticVariables statics = {};

    const TerminfoEntry entry = terminfo_entry_read(bytes);
    for (int place = 0; place < k_places; ++place) {
        check_value(bytes, terminfo_string(entry, static_cast<TerminfoString>(place)), parameters,
                    statics);
    }
    for (const char* name : k_extended_names) {
        check_value(bytes, terminfo_extended_string(entry, name), parameters, statics);
    }
    if (!entry.usable && terminfo_flag(entry, TerminfoFlag::gn)) std::abort();
    check_expansion(bytes, parameters, statics);
    return 0;
}
