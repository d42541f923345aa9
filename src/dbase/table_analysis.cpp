// The diagnosis of a table's bytes; see table_analysis.h.
#include "dbase/table_analysis.h"

#include <algorithm>
#include <set>

#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "dbase/update_date.h"
#include "runtime/values/count_text.h"
#include "runtime/values/hex_text.h"

namespace {

// Deletion flags sampled at each end of the records, and spread between them.
constexpr std::uint64_t k_flags_at_each_end = 16;
constexpr std::uint64_t k_flags_spread = 32;
// The most bytes of a run of zero bytes at the records' start that are read, and the pieces
// they are read in: a small one first, since a sound table's first record ends the run at
// its second byte, then each twice the last.
constexpr std::uint64_t k_first_zero_piece = 64;
constexpr std::uint64_t k_largest_zero_piece = 64 * 1024;

struct KindVersion {
    std::uint8_t version;
    TableKind kind;
};

constexpr KindVersion k_kind_versions[] = {
    {0x03, TableKind::dbase3},        {0x83, TableKind::dbase3},
    {0x02, TableKind::foxbase},       {0xFB, TableKind::foxbase},
    {0xF5, TableKind::foxpro},        {0x43, TableKind::dbase4},
    {0x63, TableKind::dbase4},        {0x8B, TableKind::dbase4},
    {0xCB, TableKind::dbase4},        {0x30, TableKind::visual_foxpro},
    {0x31, TableKind::visual_foxpro}, {0x32, TableKind::visual_foxpro},
    {0x04, TableKind::dbase7},        {0x8C, TableKind::dbase7},
};

std::uint8_t byte_at(const TableReader& table, std::uint64_t offset) {
    std::uint8_t byte = 0;
    table.read(offset, std::span<std::uint8_t>(&byte, 1));
    return byte;
}

bool is_letter(std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

bool is_name_byte(std::uint8_t byte) {
    return is_letter(byte) || (byte >= '0' && byte <= '9') || byte == '_';
}

// The descriptor's field when it is sound: a name of 1 to 10 name bytes that starts with a
// letter and is padded with zero bytes, a known type, a length and decimals the type allows.
// A table of another member of the family may also hold system fields whose names start with
// `_`, and fields of types dBASE III lacks, which are taken as they stand.
std::optional<FieldFacts> sound_field(std::span<const std::uint8_t> descriptor, bool other_member) {
    std::size_t name_length = 0;
    while (name_length < 11 && descriptor[name_length] != 0) ++name_length;
    if (name_length == 0 || name_length > 10) return std::nullopt;
    if (!is_letter(descriptor[0]) && !(other_member && descriptor[0] == '_')) return std::nullopt;
    for (std::size_t at = 0; at < 11; ++at) {
        const bool padding = at >= name_length;
        if (padding ? descriptor[at] != 0 : !is_name_byte(descriptor[at])) return std::nullopt;
    }
    const auto type = static_cast<char>(descriptor[k_descriptor_type_byte]);
    const std::uint8_t length = descriptor[k_descriptor_length_byte];
    const std::uint8_t decimals = descriptor[k_descriptor_decimals_byte];
    bool allowed = false;
    bool judged = true;
    switch (type) {
        case 'C': allowed = length >= 1 && decimals == 0; break;
        case 'D': allowed = length == 8 && decimals == 0; break;
        case 'L': allowed = length == 1 && decimals == 0; break;
        case 'M': allowed = length == 10 && decimals == 0; break;
        case 'N':
        case 'F':
            allowed = length >= 1 && length <= 20 && (decimals == 0 || decimals + 2 <= length);
            break;
        default: break;
    }
    if (!allowed && other_member) {
        // Visual FoxPro's memo fields are 4 bytes, and its types and flags are its own.
        const auto type_byte = static_cast<std::uint8_t>(type);
        const bool type_named = is_name_byte(type_byte) || type == '@' || type == '+';
        if (!type_named || length == 0) return std::nullopt;
        allowed = true;
        judged = false;
    }
    if (!allowed) return std::nullopt;
    return FieldFacts{std::string(descriptor.begin(),
                                  descriptor.begin() + static_cast<std::ptrdiff_t>(name_length)),
                      type, length, decimals, judged};
}

bool is_sound_flag(std::uint8_t byte) { return byte == k_record_kept || byte == k_record_deleted; }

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

TailEnd tail_end(const Tail& tail, std::uint64_t size, std::uint64_t start,
                 std::uint32_t record_length) {
    TailEnd found = {std::nullopt, std::nullopt,
                     (tail.from - start + record_length - 1) / record_length, true};
    for (std::uint64_t k = found.first_k;; ++k) {
        const std::uint64_t flag = start + k * record_length;
        if (flag >= size) break;
        const std::uint8_t byte = tail.at(flag);
        if (byte == k_end_of_file_mark) {
            found.end_byte = k;
            break;
        }
        if (is_sound_flag(byte)) found.last_sound = k;
        if (byte != 0) found.zeros_only = false;
    }
    return found;
}

// Records of `record_length` bytes from `start`: how many whole ones, and how they end. The
// file's last bytes are read in one piece, a few records' worth; where what they hold could be
// padding that goes on further back, k_most_tail_bytes of them are read once more.
RecordsLayout layout_from(const TableReader& table, RecordsStart rule, std::uint64_t start,
                          std::uint32_t record_length) {
    RecordsLayout layout = {rule, start, record_length, 0, RecordsEnd::file_end, false, 0, 0};
    const std::uint64_t data = table.size - start;
    if (data == 0) return layout;
    std::uint64_t tail_bytes = std::max<std::uint64_t>(1024, 4 * std::uint64_t{record_length});
    TailEnd found = {};
    for (;;) {
        const std::uint64_t from = table.size - std::min(data, tail_bytes);
        found = tail_end(tail_of(table, from), table.size, start, record_length);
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

// Whether the deletion flags of records sampled over the whole layout are each a blank or
// `*` (or wiped): the first and the last records, some spread between them, and a cut last
// one. Flags that are all zero hold where `zeros_suffice`, or where a 1A ends the records as
// the file's last byte.
bool sampled_flags_hold(const TableReader& table, const RecordsLayout& layout, bool zeros_suffice) {
    const std::uint64_t count = layout.implied_count;
    std::set<std::uint64_t> sampled;
    for (std::uint64_t k = 0; k < std::min(count, k_flags_at_each_end); ++k) {
        sampled.insert(k);
        sampled.insert(count - 1 - k);
    }
    for (std::uint64_t i = 0; i < k_flags_spread && count > 0; ++i) {
        sampled.insert(i * count / k_flags_spread);
    }
    // A cut last record still begins with its flag, unless all that is left is the 1A.
    if (layout.cut_bytes != 0) sampled.insert(count);
    // A flag wiped to zero, as damage that reached into the first records leaves it, neither
    // counts for a layout nor against it; but zeros alone prove nothing.
    bool flag_seen = false;
    for (const std::uint64_t k : sampled) {
        const std::uint8_t flag = byte_at(table, layout.start + k * layout.record_length);
        if (is_sound_flag(flag)) {
            flag_seen = true;
        } else if (flag != 0) {
            return false;
        }
    }
    // A 1A that ends the records just where the file ends is as good as a flag seen: under any
    // other start it would fall inside a record.
    const bool ends_at_its_end_byte =
        layout.end == RecordsEnd::end_byte && layout.bytes_behind == 0 && layout.implied_count > 0;
    return flag_seen || sampled.empty() || zeros_suffice || ends_at_its_end_byte;
}

struct StartCandidate {
    RecordsStart rule;
    std::uint64_t start;
};

// Whether the layout's whole records fill the file exactly, perhaps with a final 1A.
bool fills_the_file(const RecordsLayout& layout) {
    return (layout.end == RecordsEnd::file_end || layout.end == RecordsEnd::end_byte) &&
           layout.bytes_behind == 0;
}

// How well a layout fits the file, best first: its records filling it exactly, with a last 1A
// as the end byte rather than as a record's last byte; then with the 1A inside the last
// record; then ending at a 1A with bytes behind it; then with a cut record or bytes that are no
// record's behind them.
int fit_rank(const RecordsLayout& layout, bool ends_in_mark) {
    if (fills_the_file(layout)) {
        return ends_in_mark && layout.end != RecordsEnd::end_byte ? 1 : 0;
    }
    return layout.end == RecordsEnd::end_byte ? 2 : 3;
}

// The candidate whose sampled flags hold and whose records fit the file best (fit_rank); among
// equals, the first in order. None when no candidate's flags hold. `count_hint`, where its
// records fill the file exactly, lets flags that are all zero hold.
RecordsLayout choose_layout(const TableReader& table, std::span<const StartCandidate> candidates,
                            std::uint32_t record_length, std::optional<std::uint64_t> count_hint) {
    RecordsLayout best = {
        RecordsStart::not_found, 0, record_length, 0, RecordsEnd::file_end, false, 0, 0};
    if (record_length == 0 || table.size == 0) return best;
    const bool ends_in_mark = byte_at(table, table.size - 1) == k_end_of_file_mark;
    int best_rank = 4;
    for (const StartCandidate& candidate : candidates) {
        if (candidate.start > table.size) continue;
        const RecordsLayout layout =
            layout_from(table, candidate.rule, candidate.start, record_length);
        const bool hinted =
            count_hint && *count_hint == layout.implied_count && fills_the_file(layout);
        if (!sampled_flags_hold(table, layout, hinted)) continue;
        const int rank = fit_rank(layout, ends_in_mark);
        if (rank < best_rank) {
            best = layout;
            best_rank = rank;
        }
    }
    return best;
}

// The run of zero bytes from the records' start, read only while it lasts and never past
// k_most_zero_run_bytes. A first flag alone, zero or blank, is no run: the data behind it is
// whole, and first_flag_needs_blank (header_rules.h) mends a zero flag.
std::optional<ZeroedRecords> zeroed_records_of(const TableReader& table,
                                               const RecordsLayout& layout) {
    if (layout.rule == RecordsStart::not_found || layout.record_length < 2) return std::nullopt;
    const std::uint64_t records_end =
        layout.start + layout.implied_count * layout.record_length + layout.cut_bytes;
    const std::uint64_t read_end = std::min(records_end, layout.start + k_most_zero_run_bytes);
    std::uint64_t run_end = layout.start;  // one past the last byte of the run
    std::uint64_t piece_size = k_first_zero_piece;
    std::vector<std::uint8_t> piece;
    bool run_stopped = false;
    while (run_end < read_end && !run_stopped) {
        piece.resize(static_cast<std::size_t>(std::min(piece_size, read_end - run_end)));
        table.read(run_end, piece);
        for (const std::uint8_t byte : piece) {
            const bool blank_first_flag = run_end == layout.start && byte == k_record_kept;
            if (byte != 0 && !blank_first_flag) {
                run_stopped = true;
                break;
            }
            ++run_end;
        }
        piece_size = std::min(2 * piece_size, k_largest_zero_piece);
    }
    if (run_end <= layout.start + 1) return std::nullopt;
    const std::uint64_t last =
        (run_end - layout.start + layout.record_length - 1) / layout.record_length;
    const ZeroRunEnd end = run_end == read_end && read_end < records_end
                               ? ZeroRunEnd::past_the_read_limit
                               : ZeroRunEnd::seen;
    return ZeroedRecords{1, last, end};
}

// Whether the table is of a member of the family other than dBASE III; a damaged version byte
// leaves it a dBASE III table.
bool other_member(const TableFacts& facts) {
    return facts.kind && *facts.kind != TableKind::dbase3;
}

void find_descriptors(TableFacts& facts, std::span<const std::uint8_t> head) {
    // The end mark stands behind 0 to k_most_header_descriptors descriptors.
    for (std::uint32_t k = 0; k <= k_most_header_descriptors; ++k) {
        const std::uint64_t at = end_mark_offset(k);
        if (at >= head.size()) break;
        if (head[at] == k_descriptors_end_mark) {
            facts.end_mark = at;
            break;
        }
    }
    const std::uint32_t available = descriptors_before(static_cast<std::uint32_t>(head.size()));
    const std::uint32_t before_mark =
        facts.end_mark ? descriptors_before(static_cast<std::uint32_t>(*facts.end_mark))
                       : available;
    for (std::uint32_t k = 0; k < before_mark; ++k) {
        const std::optional<FieldFacts> field = sound_field(
            head.subspan(descriptor_offset(k), k_header_record_size), other_member(facts));
        if (!field) {
            if (!facts.end_mark) break;  // without an end mark the sound run is all there is
            continue;
        }
        facts.fields.push_back(*field);
    }
    facts.descriptors =
        facts.end_mark ? before_mark : static_cast<std::uint32_t>(facts.fields.size());
    if (facts.end_mark && facts.fields.size() == facts.descriptors) {
        std::uint32_t length = 1;
        for (const FieldFacts& field : facts.fields) length += field.length;
        facts.fields_record_length = length;
    }
}

void find_records(TableFacts& facts, const TableReader& table) {
    const std::uint32_t record_length =
        facts.fields_record_length ? *facts.fields_record_length : facts.record_length;
    // A dBASE III header ends right behind the end mark, or one byte further: with the mark
    // found, those are the only starts, the one the header length names tried first. Without
    // it, only the header length can say.
    std::vector<StartCandidate> candidates;
    if (facts.end_mark && facts.kind == TableKind::visual_foxpro) {
        candidates.push_back(
            {RecordsStart::visual_foxpro, *facts.end_mark + 1 + k_visual_foxpro_area});
    } else if (facts.end_mark) {
        // FoxPro's and FoxBASE's writers may keep Visual FoxPro's 263 bytes too.
        std::vector<StartCandidate> styles = {{RecordsStart::style_33, *facts.end_mark + 1},
                                              {RecordsStart::style_34, *facts.end_mark + 2}};
        if (other_member(facts)) {
            styles.push_back(
                {RecordsStart::visual_foxpro, *facts.end_mark + 1 + k_visual_foxpro_area});
        }
        for (const StartCandidate& style : styles) {
            if (style.start == facts.header_length)
                candidates.insert(candidates.begin(), style);
            else
                candidates.push_back(style);
        }
    } else if (facts.header_length >= 33) {
        candidates.push_back({RecordsStart::header_length, facts.header_length});
    }
    facts.records = choose_layout(table, candidates, record_length, facts.count);
}

void list_header_problems(TableFacts& facts);

// Each problem, the header's first; and whether only the count (and a cut record) is wrong.
void list_problems(TableFacts& facts) {
    std::vector<Finding>& problems = facts.problems;
    const std::size_t before_count = problems.size();
    list_header_problems(facts);
    facts.header_sound = problems.size() == before_count;
    const RecordsLayout& records = facts.records;
    if (records.rule == RecordsStart::not_found) return;
    if (records.implied_count != facts.count) {
        problems.push_back({"count_mismatch", "the record count is " + std::to_string(facts.count) +
                                                  ", but the file holds " +
                                                  count_text(records.implied_count, "record") +
                                                  "."});
    }
    if (records.end == RecordsEnd::cut_record) {
        problems.push_back({"last_record_cut",
                            "the last record is cut short: " + std::to_string(records.cut_bytes) +
                                " of its " + count_text(records.record_length, "byte") + " " +
                                agreeing(records.cut_bytes, "is", "are") + " there."});
    } else if (records.end == RecordsEnd::bytes_behind) {
        const std::uint64_t behind = records.bytes_behind;
        problems.push_back(
            {"bytes_behind_records", count_text(behind, "byte") + " behind the last record " +
                                         agreeing(behind, "is", "are") +
                                         " no record's, and no 1A ends the records before " +
                                         agreeing(behind, "it", "them") + "."});
    } else if (records.bytes_behind != 0) {
        facts.notes.push_back(
            {"bytes_behind_end_byte",
             count_text(records.bytes_behind, "byte") + " " +
                 agreeing(records.bytes_behind, "stands", "stand") +
                 " behind the end-of-file byte 1A that ends the records; readers stop at it."});
    }
    // The last problem, when there is one: no repair of the header mends it.
    if (facts.zeroed_records) problems.push_back(zeroed_records_problem(*facts.zeroed_records));
}

void list_header_problems(TableFacts& facts) {
    std::vector<Finding>& problems = facts.problems;
    if (!facts.kind) {
        problems.push_back({"version_unknown",
                            "the version byte is " + hex_byte(facts.version) +
                                ", not that of a dBASE III file (03, or 83 with memo fields)."});
    }
    if (!is_update_date(facts.year_byte, facts.month, facts.day)) {
        problems.push_back({"date_invalid", "the date of last update (bytes 1-3) is not a date."});
    }
    if (!facts.end_mark) {
        problems.push_back(
            {"end_mark_missing", "no end mark (0D) was found behind the field descriptors."});
    } else if (facts.fields.size() < facts.descriptors) {
        problems.push_back({"descriptors_damaged",
                            std::to_string(facts.descriptors - facts.fields.size()) + " of the " +
                                count_text(facts.descriptors, "field descriptor") + " " +
                                agreeing(facts.descriptors - facts.fields.size(), "is", "are") +
                                " damaged."});
    }
    if (facts.fields_record_length && *facts.fields_record_length != facts.record_length) {
        problems.push_back({"record_length_mismatch",
                            "the record length is " + std::to_string(facts.record_length) +
                                ", but the fields take " +
                                count_text(*facts.fields_record_length, "byte") + "."});
    }
    const RecordsLayout& records = facts.records;
    if (records.rule == RecordsStart::not_found) {
        problems.push_back(facts.end_mark
                               ? Finding{"records_not_found",
                                         "the records fit neither where the header says nor "
                                         "right behind the end mark."}
                               : Finding{"records_start_unknown",
                                         "where the records start cannot be told from this "
                                         "header; a template tells it."});
        return;
    }
    if (records.start != facts.header_length) {
        problems.push_back({"header_length_mismatch", "the header length is " +
                                                          std::to_string(facts.header_length) +
                                                          ", but the records start at " +
                                                          std::to_string(records.start) + "."});
    }
}

// Fields of types dBASE III lacks, named: "ID I, STAMP T".
void note_unjudged_types(TableFacts& facts) {
    std::string named;
    for (const FieldFacts& field : facts.fields) {
        if (field.judged) continue;
        named += (named.empty() ? "" : ", ") + field.name + " " + field.type;
    }
    if (named.empty()) return;
    facts.notes.push_back({"types_not_judged",
                           "fields of types dBASE III lacks are taken as they stand, not "
                           "judged: " +
                               named + "."});
}

}  // namespace

std::optional<TableKind> table_kind_of(std::uint8_t version) {
    for (const KindVersion& known : k_kind_versions) {
        if (known.version == version) return known.kind;
    }
    return std::nullopt;
}

const char* table_kind_name(TableKind kind) {
    switch (kind) {
        case TableKind::dbase3: return "dBASE III";
        case TableKind::foxbase: return "FoxBASE";
        case TableKind::foxpro: return "FoxPro";
        case TableKind::dbase4: return "dBASE IV";
        case TableKind::visual_foxpro: return "Visual FoxPro";
        case TableKind::dbase7: return "dBASE 7";
    }
    return "dBASE III";
}

std::string table_kind_text(TableKind kind, std::uint8_t version) {
    return std::string("a ") + table_kind_name(kind) + " table (version " + hex_byte(version) + ")";
}

bool rebuilt_from_templates(std::optional<TableKind> kind) {
    return !kind || (*kind != TableKind::visual_foxpro && *kind != TableKind::dbase7);
}

std::optional<Finding> template_kind_refusal(const TableFacts& table,
                                             std::uint8_t template_version) {
    const std::optional<TableKind> kind = table_kind_of(template_version);
    if (!kind) {
        return Finding{"template_kind_differs", "the template's version byte is " +
                                                    hex_byte(template_version) +
                                                    ", which no dBASE writer uses."};
    }
    const std::string template_text = table_kind_text(*kind, template_version);
    if (!rebuilt_from_templates(kind)) {
        return Finding{"template_kind_differs", "the template is " + template_text +
                                                    ", whose header hdrmend does not rebuild."};
    }
    if (table.kind && *table.kind != *kind) {
        return Finding{"template_kind_differs", "the table is " +
                                                    table_kind_text(*table.kind, table.version) +
                                                    ", but the template is " + template_text + "."};
    }
    return std::nullopt;
}

std::uint64_t records_end_offset(const RecordsLayout& layout) {
    return layout.start + layout.implied_count * layout.record_length;
}

bool records_need_end_byte(const RecordsLayout& layout) {
    return layout.rule != RecordsStart::not_found &&
           (layout.end == RecordsEnd::cut_record || layout.end == RecordsEnd::bytes_behind);
}

TableFacts analyze_table(const TableReader& table) {
    TableFacts facts = {};
    facts.size = table.size;
    facts.records = {RecordsStart::not_found, 0, 0, 0, RecordsEnd::file_end, false, 0, 0};
    facts.judged = true;
    if (table.size < k_header_record_size) {
        facts.problems.push_back(
            {"file_too_short", "the file is shorter than a dBASE III header: " +
                                   std::to_string(table.size) + " of its 32 bytes."});
        return facts;
    }
    facts.has_header = true;
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(table.size, k_most_head_bytes)));
    table.read(0, head);
    facts.version = head[0];
    facts.year_byte = head[1];
    facts.month = head[2];
    facts.day = head[3];
    facts.count = header_word(head, 4) | std::uint32_t{header_word(head, 6)} << 16;
    facts.header_length = header_word(head, 8);
    facts.record_length = header_word(head, 10);
    facts.kind = table_kind_of(facts.version);
    if (facts.kind == TableKind::dbase7) {
        facts.judged = false;
        facts.notes.push_back(
            {"kind_not_judged", table_kind_text(*facts.kind, facts.version) +
                                    " has field descriptors of 48 bytes, which are not read "
                                    "here; it is named, not judged."});
        return facts;
    }
    find_descriptors(facts, head);
    find_records(facts, table);
    facts.zeroed_records = zeroed_records_of(table, facts.records);
    list_problems(facts);
    note_unjudged_types(facts);
    return facts;
}

TemplateFit fit_template(const TableReader& table, std::uint32_t field_count,
                         std::uint32_t header_length, std::uint32_t record_length,
                         std::optional<std::uint32_t> given_count) {
    // The template's own style first, so that it wins where both fit alike.
    StartCandidate candidates[] = {
        {RecordsStart::style_33, style_33_header_length(field_count)},
        {RecordsStart::style_34, style_34_header_length(field_count)},
    };
    if (candidates[1].start == header_length) std::swap(candidates[0], candidates[1]);
    TemplateFit fit = {{}, false, std::nullopt};
    fit.records = choose_layout(table, candidates, record_length, given_count);
    fit.style_matches =
        fit.records.rule != RecordsStart::not_found && fit.records.start == header_length;
    fit.zeroed_records = zeroed_records_of(table, fit.records);
    return fit;
}

TableReader table_reader_over(std::span<const std::uint8_t> bytes) {
    return {bytes.size(), [bytes](std::uint64_t offset, std::span<std::uint8_t> into) {
                std::size_t copied = 0;
                if (offset < bytes.size()) {
                    copied = static_cast<std::size_t>(
                        std::min<std::uint64_t>(bytes.size() - offset, into.size()));
                    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), copied,
                                into.begin());
                }
                std::fill(into.begin() + static_cast<std::ptrdiff_t>(copied), into.end(), 0);
            }};
}

namespace {

// A field as dBASE III's structure list shows it: "NAME C(20)", "AMOUNT N(10,2)", "ID N(4)";
// D, L and M have one length each, so none is shown.
std::string field_text(const FieldFacts& field) {
    std::string text = field.name + " " + field.type;
    switch (field.type) {
        case 'C': text += "(" + std::to_string(field.length) + ")"; break;
        case 'N':
        case 'F':
            text += "(" + std::to_string(field.length);
            if (field.decimals != 0) text += "," + std::to_string(field.decimals);
            text += ")";
            break;
        default: break;
    }
    return text;
}

bool same_field(const FieldFacts& one, const FieldFacts& other) {
    return one.name == other.name && one.type == other.type && one.length == other.length &&
           one.decimals == other.decimals;
}

}  // namespace

std::vector<Finding> field_differences(const TableFacts& table, const TableFacts& template_facts) {
    if (!table.fields_record_length) return {};
    // A template's descriptor that is not sound cannot be the table's, which all are; and
    // with it missing from the template's fields, they no longer line up by place.
    if (!template_facts.fields_record_length) {
        return {{"template_fields_differ",
                 "the template's field descriptors are not all sound, so its fields cannot be "
                 "held against the table's."}};
    }
    const std::vector<FieldFacts>& ours = table.fields;
    const std::vector<FieldFacts>& theirs = template_facts.fields;
    std::vector<Finding> differences;
    const auto differ = [&differences](std::string message) {
        differences.push_back({"template_fields_differ", std::move(message)});
    };
    if (ours.size() != theirs.size()) {
        differ("the table has " + count_text(ours.size(), "field") + ", the template " +
               std::to_string(theirs.size()) + ".");
    }
    const std::size_t common = std::min(ours.size(), theirs.size());
    std::size_t at = 0;
    while (at < common && same_field(ours[at], theirs[at])) ++at;
    const std::string field = "field " + std::to_string(at + 1) + " is ";
    if (at < common) {
        differ(field + field_text(ours[at]) + " in the table but " + field_text(theirs[at]) +
               " in the template.");
    } else if (at < ours.size()) {
        differ(field + field_text(ours[at]) + " in the table but not in the template.");
    } else if (at < theirs.size()) {
        differ(field + field_text(theirs[at]) + " in the template but not in the table.");
    }
    return differences;
}

std::vector<Finding> field_differences(const TableFacts& table,
                                       std::span<const std::uint8_t> template_head) {
    return field_differences(table, analyze_table(table_reader_over(template_head)));
}

std::string zeroed_records_text(const ZeroedRecords& zeroed) {
    if (zeroed.first == zeroed.last && zeroed.end == ZeroRunEnd::seen) {
        return "record " + std::to_string(zeroed.first);
    }
    return "records " + std::to_string(zeroed.first) +
           (zeroed.end == ZeroRunEnd::seen ? " to " : " to at least ") +
           std::to_string(zeroed.last);
}

Finding zeroed_records_problem(const ZeroedRecords& zeroed) {
    const bool one = zeroed.first == zeroed.last && zeroed.end == ZeroRunEnd::seen;
    return {"zeroed_records",
            zeroed_records_text(zeroed) +
                (one ? " holds zero bytes where its data was: restore it from a copy."
                     : " hold zero bytes where their data was: restore them from a copy.")};
}

std::uint64_t header_length_for_records(const TemplateFit& fit,
                                        std::uint32_t template_header_length) {
    if (fit.records.rule == RecordsStart::not_found || fit.style_matches) {
        return template_header_length;
    }
    return fit.records.start;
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
