// Fuzz target: the whole dialogue over the in-memory machine, with a fuzzed new-structure
// file, a fuzzed damaged file, fuzzed keys and one injected file fault. Every run ends with
// status 0 or 3, every file closed and the terminal given back; a run that ends with 3 shows
// why; the new-structure file is never changed; and a run that ends with 0 leaves the
// damaged file exactly as the repair's rules say.
//
// Input: a byte choosing the fault's operation, one its call, one its kind, one whether the
// names are typed right; then the two files (a 2-byte length each, then the bytes), then the
// keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbase/header_rules.h"
#include "dbase/table_analysis.h"
#include "hdrmend/repair_dialogue.h"
#include "runtime/lifecycle/startup.h"
#include "runtime/platform/doubles/memory_files.h"
#include "runtime/platform/doubles/memory_platform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    Bytes bytes(std::size_t wanted) {
        const std::size_t count = std::min(wanted, size - std::min(at, size));
        Bytes taken(data + at, data + at + count);
        at += count;
        return taken;
    }
};

// Whether the screen shows any of `texts`; its rows are made into text once for all of them.
bool screen_shows_any(std::initializer_list<std::string_view> texts) {
    for (int row = 0; row < 25; ++row) {
        const std::string shown = memory_row_text(row);
        for (const std::string_view text : texts) {
            if (shown.find(text) != std::string::npos) return true;
        }
    }
    return false;
}

// The damaged file a repair that ended with 0 must leave: the template's first q bytes with
// the count it wrote and where the records start, by the rule the commands rebuild by (the
// count typed among what tells it), the first flag there blanked where damaged, the rest as it
// was.
Bytes expected_repair(const Bytes& structure, const Bytes& before, const Bytes& after) {
    const auto header_length = static_cast<std::int16_t>(header_word(structure, 8));
    const std::int16_t fields = field_count_of_header_length(header_length);
    // The count typed, as the low word the repair wrote, is taken where it fills the file.
    const std::optional<std::uint32_t> typed =
        after.size() >= 6 ? std::optional<std::uint32_t>(header_word(after, 4)) : std::nullopt;
    const TemplateFit fit =
        fit_template(table_reader_over(before), static_cast<std::uint32_t>(fields),
                     static_cast<std::uint32_t>(header_length), header_word(structure, 10), typed,
                     analyze_table(table_reader_over(structure)).fields);
    const std::uint64_t start =
        header_length_for_records(fit, static_cast<std::uint32_t>(header_length));
    const std::uint32_t q =
        rebuilt_head_length(static_cast<std::uint32_t>(header_length), fields, start);
    Bytes expected = before;
    expected.resize(static_cast<std::size_t>(repaired_length(before.size(), q)), 0);
    std::copy(structure.begin(), structure.begin() + q, expected.begin());
    if (after.size() >= 6) std::copy(after.begin() + 4, after.begin() + 6, expected.begin() + 4);
    expected[8] = static_cast<std::uint8_t>(start);
    expected[9] = static_cast<std::uint8_t>(start >> 8);
    const std::uint16_t count = header_word(expected, 4);
    // The first record as far as the file holds it.
    const std::size_t record_end = std::min<std::size_t>(
        before.size(), static_cast<std::size_t>(start) + header_word(structure, 10));
    const std::span<const std::uint8_t> first_record =
        start < record_end ? std::span(before).subspan(start, record_end - start)
                           : std::span<const std::uint8_t>();
    if (first_flag_needs_blank(count, before.size(), start, first_record)) {
        expected[start] = ' ';
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader input = {data, size};
    const auto operation =
        static_cast<MemoryFileOperation>(input.byte() % k_memory_file_operation_count);
    const int nth_call = input.byte() % 16;  // 0: no fault
    const std::uint8_t kind = input.byte() % 3;
    const bool names_right = input.byte() % 4 != 0;
    const std::size_t structure_length = input.byte() | input.byte() << 8;
    const Bytes structure = input.bytes(structure_length % 4096);
    const std::size_t damaged_length = input.byte() | input.byte() << 8;
    const Bytes before = input.bytes(damaged_length % 4096);
    const Bytes typed = input.bytes(size);

    memory_platform_reset(80, 25);
    memory_files_put("NEW.DBF", structure);
    memory_files_put("OLD.DBF", before);
    if (nth_call != 0) {
        const MemoryFault faults[] = {k_memory_fault_refusal,
                                      memory_fault_write_status(BlockWriteStatus::disk_full),
                                      memory_fault_critical(k_critical_media_error)};
        // A read the host cannot do always reaches the critical-error handler; a read that
        // quietly gives nothing is not a failure any host file shows.
        const bool quiet_read = (operation == MemoryFileOperation::read_block ||
                                 operation == MemoryFileOperation::read_bytes) &&
                                kind != 2;
        memory_files_inject_fault(operation, nth_call, MemoryFaultRepeat::once,
                                  faults[quiet_read ? 2 : kind]);
    }
    std::string keys = names_right ? "OLD.DBF\rNEW.DBF\r" : "";
    keys.append(typed.begin(), typed.end());
    memory_type_keys(keys);

    const int status =
        start_program(memory_platform(), run_repair_dialogue, clear_dialogue_variables);
    if (status != 0 && status != 3) std::abort();
    if (memory_files_open_handle_count() != 0) std::abort();
    if (!g_memory_machine.display_closed) std::abort();
    if (*memory_files_bytes("NEW.DBF") != structure) std::abort();
    if (status == 3 && !screen_shows_any({"*Break*", " at address ", "Nothing was written.",
                                          "was not changed."})) {
        std::abort();
    }
    if (status == 0 && names_right) {
        const Bytes after = *memory_files_bytes("OLD.DBF");
        if (after != expected_repair(structure, before, after)) std::abort();
    }
    return 0;
}
