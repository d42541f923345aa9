// Where a table's records end; see records_layout.h.
#include "dbase/records_layout.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "dbase/header_rules.h"
#include "dbase/record_values.h"

namespace {

// The file's last bytes, from `from` on, read in one piece.
struct Tail {
    std::uint64_t from;
    std::vector<std::uint8_t> bytes;
    std::uint8_t at(std::uint64_t offset) const { return bytes[offset - from]; }
};

Tail tail_of(const TableReader& table, std::uint64_t from) {
    Tail tail = {from, std::vector<std::uint8_t>(static_cast<std::size_t>(table.size - from))};
    table.read(from, tail.bytes);
    return tail;
}

// Where the records end in the flags at `start` + k x `record_length` that lie in `tail`: the
// first 1A among them, and the last blank or `*`.
struct TailEnd {
    std::optional<std::uint64_t> end_byte;    // the k of the first 1A
    std::optional<std::uint64_t> last_sound;  // the k of the last sound flag
    std::uint64_t first_k;                    // the first k the tail holds
    bool zeros_only;                          // every flag before the end is a zero byte
};

// Whether the records go on behind a 1A at record `k`'s flag: the record the flag begins is
// whole, every later flag the file holds is a blank or `*` (the last byte may be the 1A that
// ends them), the file ends where a record does, and where the fields are known, every value
// of those records, the 1A's own among them, reads. Such a 1A is a byte that damage put on a
// flag, not the records' end: readers that stop at it would lose every record behind it.
bool records_go_on_behind(const Tail& tail, std::uint64_t size, std::uint64_t start,
                          std::uint32_t record_length, std::uint64_t k,
                          std::span<const FieldFacts> fields) {
    const std::uint64_t rest = (size - start) % record_length;
    if (rest > 1 || (rest == 1 && tail.at(size - 1) != k_end_of_file_mark)) return false;
    const std::uint64_t own = start + k * record_length;
    const std::uint64_t records = (size - rest - own) / record_length;  // the 1A's own and on
    if (records == 0) return false;
    for (std::uint64_t j = 1; j < records; ++j) {
        if (!is_deletion_flag(tail.at(own + j * record_length))) return false;
    }
    // Without the fields, a later record's flag is the only witness; with them, the values.
    if (fields.empty()) return records > 1;
    const ValueReading behind = read_record_values(table_reader_over(tail.bytes), fields,
                                                   {own - tail.from, record_length, records});
    return behind.bad_flags == 1 && behind.zero_records == 0 && all_values_read(behind);
}

TailEnd tail_end(const Tail& tail, std::uint64_t size, std::uint64_t start,
                 std::uint32_t record_length, std::span<const FieldFacts> fields) {
    TailEnd found = {std::nullopt, std::nullopt,
                     (tail.from - start + record_length - 1) / record_length, true};
    for (std::uint64_t k = found.first_k;; ++k) {
        const std::uint64_t flag = start + k * record_length;
        if (flag >= size) break;
        const std::uint8_t byte = tail.at(flag);
        if (byte == k_end_of_file_mark &&
            !records_go_on_behind(tail, size, start, record_length, k, fields)) {
            found.end_byte = k;
            break;
        }
        if (is_deletion_flag(byte)) found.last_sound = k;
        if (byte != 0) found.zeros_only = false;
    }
    return found;
}

// The most of a run of zero bytes at the file's end that is read for padding behind a cut record.
constexpr std::uint64_t k_most_padding_bytes = 64 * 1024;

// Where a run of zero bytes that ends the file begins, when it is longer than one byte and lies
// in the last k_most_padding_bytes of the `data` bytes from `start`.
std::optional<std::uint64_t> zero_padding_from(const TableReader& table, std::uint64_t start,
                                               std::uint64_t data) {
    const std::uint64_t from = table.size - std::min(data, k_most_padding_bytes);
    // A small piece first, since most files end in a byte that is not zero; then each twice
    // the last.
    std::uint64_t piece_size = k_first_zero_piece;
    std::vector<std::uint8_t> piece;
    std::uint64_t at = table.size;
    while (at > from) {
        piece.resize(static_cast<std::size_t>(std::min(piece_size, at - from)));
        table.read(at - piece.size(), piece);
        std::size_t k = piece.size();
        while (k > 0 && piece[k - 1] == 0) --k;
        at -= piece.size() - k;
        if (k != 0) break;
        piece_size = std::min(2 * piece_size, k_largest_zero_piece);
    }
    if (table.size - at < 2 || at <= start) return std::nullopt;
    return at;
}

}  // namespace

RecordsLayout layout_from(const TableReader& table, RecordsStart rule, std::uint64_t start,
                          std::uint32_t record_length, std::span<const FieldFacts> fields) {
    RecordsLayout layout = {rule, start, record_length, 0, RecordsEnd::file_end, false, 0, 0};
    const std::uint64_t data = table.size - start;
    if (data == 0) return layout;
    std::uint64_t tail_bytes = std::max<std::uint64_t>(1024, 4 * std::uint64_t{record_length});
    TailEnd found = {};
    for (;;) {
        const std::uint64_t from = table.size - std::min(data, tail_bytes);
        found = tail_end(tail_of(table, from), table.size, start, record_length, fields);
        // Padding may go on further back: 1A from the tail's first flag on, or zeros alone.
        const bool may_go_back = found.end_byte ? *found.end_byte == found.first_k
                                                : !found.last_sound && found.zeros_only;
        if (!may_go_back || from == start || tail_bytes >= k_most_tail_bytes) break;
        tail_bytes = k_most_tail_bytes;
    }
    const bool ends_in_mark = byte_at(table, table.size - 1) == k_end_of_file_mark;
    if (found.end_byte) {
        layout.implied_count = *found.end_byte;
        layout.end = RecordsEnd::end_byte;
        layout.end_of_file_byte = true;
        layout.bytes_behind = table.size - records_end_offset(layout) - 1;
        return layout;
    }
    if (const std::optional<std::uint64_t> zeros_from = zero_padding_from(table, start, data)) {
        // A record cut short, and zero bytes that padded the file behind it: the zeros are no
        // record's data, so the cut record ends the records.
        const std::uint64_t k = (*zeros_from - start) / record_length;
        const std::uint64_t into = (*zeros_from - start) % record_length;
        if (into != 0 && start + (k + 1) * record_length != table.size) {
            layout.implied_count = k;
            layout.end = RecordsEnd::cut_record;
            layout.cut_bytes = static_cast<std::uint32_t>(into);
            layout.bytes_behind = table.size - *zeros_from;
            return layout;
        }
    }
    if (found.last_sound && start + (*found.last_sound + 1) * record_length <= table.size) {
        layout.implied_count = *found.last_sound + 1;
        layout.bytes_behind = table.size - records_end_offset(layout);
        if (layout.bytes_behind != 0) layout.end = RecordsEnd::bytes_behind;
        return layout;
    }
    // A cut last record, or with no sound flag in the tail, as many whole records as fit.
    layout.implied_count = found.last_sound ? *found.last_sound : data / record_length;
    const std::uint64_t rest = table.size - records_end_offset(layout);
    if (rest == 0) return layout;
    layout.end = RecordsEnd::cut_record;
    layout.end_of_file_byte = ends_in_mark;
    layout.cut_bytes = static_cast<std::uint32_t>(ends_in_mark ? rest - 1 : rest);
    return layout;
}

std::uint64_t records_end_offset(const RecordsLayout& layout) {
    return layout.start + layout.implied_count * layout.record_length;
}

bool records_need_end_byte(const RecordsLayout& layout) {
    return layout.rule != RecordsStart::not_found &&
           (layout.end == RecordsEnd::cut_record || layout.end == RecordsEnd::bytes_behind);
}

const char* records_start_rule_text(RecordsStart rule) {
    switch (rule) {
        case RecordsStart::header_length: return "where the header length says";
        case RecordsStart::style_33: return "32n + 33, right behind the end mark";
        case RecordsStart::style_34: return "32n + 34, one byte behind the end mark";
        case RecordsStart::visual_foxpro:
            return "32n + 296, behind the end mark and the 263 bytes FoxPro and Visual FoxPro keep "
                   "there";
        case RecordsStart::not_found: return "not found";
    }
    return "not found";
}
