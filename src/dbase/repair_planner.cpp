// The one planner of a header repair; see repair_planner.h.
//
// The routes, in the order they are tried: the count alone, where the header is sound but for
// it (and the end byte, where the records need one); bytes 0-31 and what else of the head is
// damaged (a lost end mark, a length byte) from the table's own sound descriptors; the header
// and descriptors of a template. Each route's plan is then held to the values it makes
// readable against those the header that stands makes readable.
#include "dbase/repair_planner.h"

#include <algorithm>
#include <limits>

#include "dbase/code_page.h"
#include "dbase/header_geometry.h"
#include "dbase/problem_codes.h"
#include "runtime/values/count_text.h"
#include "runtime/values/hex_text.h"

namespace {

// FoxPro's version byte for a table with memo fields in a .FPT file, and dBASE IV's for one
// whose .DBT is of dBASE IV's kind.
constexpr std::uint8_t k_foxpro_memo_version = 0xF5;
constexpr std::uint8_t k_dbase4_memo_version = 0x8B;
// Byte 28: its lowest bit says a production index (.MDX) is kept.
constexpr std::uint64_t k_flags_offset = 28;
constexpr std::uint8_t k_production_index_flag = 0x01;

// The bytes the table holds at `offset`, at most `wanted` of them.
std::vector<std::uint8_t> bytes_at(const TableReader& table, std::uint64_t offset,
                                   std::uint64_t wanted) {
    if (offset >= table.size) return {};
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min(wanted, table.size - offset)));
    table.read(offset, bytes);
    return bytes;
}

const char* given_count_code(const GivenCount& count) {
    return count.verdict == GivenCountVerdict::beyond_the_file ? codes::count_beyond_file
                                                               : codes::count_hides_records;
}

// The count to write: the one given, held to the `whole_records` the file holds (refused when
// it differs, unless forced, and then said in the summary), or those records themselves.
std::uint32_t chosen_count(const PlanRequest& request, std::uint64_t whole_records,
                           std::vector<Finding>& notes) {
    if (request.count) {
        const GivenCount judged = judge_given_count(*request.count, whole_records);
        if (const std::optional<std::string> refusal = given_count_refusal(judged)) {
            if (!request.force) {
                throw Refusal{given_count_code(judged),
                              {request.table_shown + " cannot be given the count " +
                                   std::to_string(*request.count) + ".",
                               *refusal, "with --force, the count is written anyway."}};
            }
            notes.push_back({given_count_code(judged), *forced_count_effect(judged) + "."});
        }
        return *request.count;
    }
    if (whole_records > std::numeric_limits<std::uint32_t>::max()) {
        throw Refusal{codes::count_too_large,
                      {request.table_shown + " holds more records than a count can say."}};
    }
    return static_cast<std::uint32_t>(whole_records);
}

// Where the records are followed by a cut record or by bytes that are no record's, a 1A where
// the next record's flag would stand, so that readers that read to the end of the file stop
// there. Not where the count is forced to another: the records' end is then the user's word.
void plan_end_byte(RepairPlan& plan, const TableReader& table, const RecordsLayout& records,
                   std::uint64_t count, std::vector<Finding>& notes) {
    if (!records_need_end_byte(records) || count != records.implied_count) return;
    const std::uint64_t at = records_end_offset(records);
    const std::uint8_t end_byte[] = {k_end_of_file_mark};
    plan_write(plan, at, bytes_at(table, at, 1), end_byte);
    const std::uint64_t kept = plan.size_before - at - 1;
    notes.push_back({codes::end_byte_written, "a 1A now ends the records at byte " +
                                                  std::to_string(at) + "; the " +
                                                  count_text(kept, "byte") + " behind it " +
                                                  agreeing(kept, "is", "are") + " kept."});
}

// A blank over the first record's deletion flag at `start`, where it is damaged
// (first_flag_needs_blank: not where the record of `record_length` bytes is all zero) and the
// count says there are records.
void plan_first_flag(RepairPlan& plan, const TableReader& table, std::uint32_t count,
                     std::uint64_t start, std::uint32_t record_length) {
    const std::vector<std::uint8_t> record = bytes_at(table, start, record_length);
    if (first_flag_needs_blank(count, plan.size_before, start, record)) {
        const std::uint8_t kept[] = {k_record_kept};
        plan_write(plan, start, std::span(record).first(1), kept);
    }
}

void note_zeroed_records(const std::optional<ZeroedRecords>& zeroed, std::vector<Finding>& notes) {
    if (zeroed) notes.push_back(zeroed_records_problem(*zeroed));
}

PlannedRepair plan_count(const PlanRequest& request, const TableReader& table,
                         const TableFacts& facts) {
    PlannedRepair planned = {{facts.size, facts.size, {}},
                             facts.count,
                             0,
                             facts.records.start,
                             RebuiltFrom::nothing,
                             facts.records.record_length,
                             0,
                             "",
                             {}};
    planned.new_count = chosen_count(request, facts.records.implied_count, planned.notes);
    note_zeroed_records(facts.zeroed_records, planned.notes);
    plan_write(planned.plan, k_count_offset, bytes_at(table, k_count_offset, 4),
               count_bytes(static_cast<std::uint32_t>(planned.new_count)));
    plan_end_byte(planned.plan, table, facts.records, planned.new_count, planned.notes);
    return planned;
}

// Bytes 0-31 rebuilt from the table's own sound descriptors (own_header_block), a damaged
// length byte and a lost end mark put right, the first record's flag blanked where it is
// damaged, and a 1A where the records need one.
PlannedRepair plan_from_own_descriptors(const PlanRequest& request, const TableReader& table,
                                        const TableFacts& facts) {
    const RecordsLayout& records = facts.records;
    PlannedRepair planned = {{facts.size, facts.size, {}},
                             facts.count,
                             0,
                             records.start,
                             RebuiltFrom::own_descriptors,
                             records.record_length,
                             facts.fields.size(),
                             "rebuilt bytes 0-31 from its own field descriptors",
                             {}};
    if (*facts.fields_record_length != records.record_length && !facts.descriptor_mend &&
        !facts.records_padded) {
        // A length byte is damaged, and the values do not tell which: no header written now
        // would make the records read.
        std::string first_unread;
        for (std::size_t k = 0; facts.values && k < facts.fields.size(); ++k) {
            if (facts.values->fields[k].unread != 0) {
                first_unread = field_text(facts.fields[k]);
                break;
            }
        }
        Refusal refusal{
            "field_length_unknown",
            {request.table_shown +
                 " cannot be repaired from its own descriptors: the fields take " +
                 count_text(*facts.fields_record_length, "byte") +
                 " a record, but its records are " + std::to_string(records.record_length) +
                 ", and the values do not tell which field's length is damaged" +
                 (first_unread.empty()
                      ? "."
                      : " (the first whose values do not read is " + first_unread + ")."),
             std::string("give its fields with a template: ") +
                 "hdrmend template NEW.DBF --fields LIST, "
                 "then hdrmend repair with it."}};
        refusal.sentences.insert(refusal.sentences.begin() + 1, facts.problems.begin()->message);
        throw refusal;
    }
    planned.new_count = chosen_count(request, records.implied_count, planned.notes);
    note_zeroed_records(facts.zeroed_records, planned.notes);
    const auto count = static_cast<std::uint32_t>(planned.new_count);
    const std::vector<std::uint8_t> stored = bytes_at(table, 0, k_header_record_size);
    std::vector<std::uint8_t> block = own_header_block(facts, stored, request.today, count);
    if (!facts.kind && request.memo_beside == MemoFile::foxpro) {
        block[0] = k_foxpro_memo_version;
        planned.rebuilt += " (version F5: a FoxPro memo file lies beside it)";
    }
    const bool memo_fields = std::any_of(facts.fields.begin(), facts.fields.end(),
                                         [](const FieldFacts& field) { return field.type == 'M'; });
    if (!facts.kind && request.memo_beside == MemoFile::dbase4 && memo_fields) {
        block[0] = k_dbase4_memo_version;
        planned.rebuilt += " (version 8B: a dBASE IV memo file lies beside it)";
    }
    plan_write(planned.plan, 0, stored, block);
    if (facts.descriptor_mend) {
        const DescriptorMend& mend = *facts.descriptor_mend;
        const std::uint64_t at =
            descriptor_offset(static_cast<std::uint32_t>(mend.field)) + k_descriptor_length_byte;
        const std::uint8_t length[] = {mend.length};
        plan_write(planned.plan, at, bytes_at(table, at, 1), length);
        planned.rebuilt += " and the length of field " + std::to_string(mend.field + 1);
    }
    if (facts.end_mark_lost) {
        const std::uint8_t mark[] = {k_descriptors_end_mark};
        plan_write(planned.plan, *facts.end_mark_lost, bytes_at(table, *facts.end_mark_lost, 1),
                   mark);
        planned.rebuilt += ", and put back the end mark of the descriptors";
    }
    plan_first_flag(planned.plan, table, count, records.start, records.record_length);
    plan_end_byte(planned.plan, table, records, count, planned.notes);
    return planned;
}

PlannedRepair plan_from_template(const PlanRequest& request, const TableReader& table,
                                 const TableFacts& facts, const PlanTemplate& given) {
    const TemplateJudgement& judged = given.judgement;
    if (judged.refusal != nullptr) {
        throw Refusal{codes::template_unusable,
                      {given.shown + " cannot serve as the new structure file: " + judged.refusal}};
    }
    const std::uint64_t size = facts.size;
    const auto fields = static_cast<std::uint32_t>(judged.field_count);
    const TemplateFit fit =
        fit_template(table, fields, judged.header_length, judged.record_length, request.count);
    const std::uint64_t start = header_length_for_records(fit, judged.header_length);
    std::uint64_t implied = size > start ? (size - start) / judged.record_length : 0;
    if (fit.records.rule != RecordsStart::not_found) {
        implied = fit.records.implied_count;
    } else if (!request.force) {
        throw Refusal{codes::template_records_not_found,
                      {"the records of " + request.table_shown + " fit neither header style of " +
                           given.shown + ": " + std::to_string(style_33_header_length(fields)) +
                           " or " + std::to_string(style_34_header_length(fields)) +
                           " bytes of header with records of " +
                           count_text(judged.record_length, "byte") + ".",
                       "with --force, it is repaired with the template's own header."}};
    }
    PlannedRepair planned = {{size, 0, {}},
                             facts.count,
                             0,
                             start,
                             RebuiltFrom::template_file,
                             judged.record_length,
                             static_cast<std::size_t>(judged.field_count),
                             "",
                             {}};
    planned.new_count = chosen_count(request, implied, planned.notes);
    note_zeroed_records(fit.zeroed_records, planned.notes);
    const std::uint32_t head_length =
        rebuilt_head_length(judged.header_length, judged.field_count, start);
    std::vector<std::uint8_t> head =
        rebuilt_head(given.head, head_length, static_cast<std::uint32_t>(planned.new_count),
                     static_cast<std::uint16_t>(start));
    plan_write(planned.plan, 0, bytes_at(table, 0, head_length), head);
    plan_first_flag(planned.plan, table, static_cast<std::uint32_t>(planned.new_count), start,
                    judged.record_length);
    if (fit.records.rule != RecordsStart::not_found) {
        plan_end_byte(planned.plan, table, fit.records, planned.new_count, planned.notes);
    }
    planned.plan.size_after = repaired_length(size, head_length);
    planned.rebuilt =
        "rebuilt the header and " +
        count_text(static_cast<std::uint64_t>(judged.field_count), "field descriptor") + " from " +
        given.shown;
    if (start != judged.header_length) {
        planned.rebuilt += " (its header of " + count_text(judged.header_length, "byte") +
                           " made " + std::to_string(start) + ", where this table's records start)";
    }
    return planned;
}

Refusal template_needed_refusal(const PlanRequest& request, const TableFacts& facts) {
    Refusal refusal = {
        codes::template_needed,
        {request.table_shown + " cannot be repaired without a template: its header or field "
                               "descriptors are damaged."}};
    for (const Finding& problem : facts.problems) refusal.sentences.push_back(problem.message);
    return refusal;
}

PlannedRepair plan_without_template(const PlanRequest& request, const TableReader& table,
                                    const TableFacts& facts) {
    if (facts.header_sound) return plan_count(request, table, facts);
    if (!rebuilt_from_templates(facts.kind)) {
        throw Refusal{codes::kind_not_rebuilt,
                      {request.table_shown + " is " + table_kind_text(*facts.kind, facts.version) +
                           ", and its header or field descriptors are damaged.",
                       "only headers of dBASE III's layout are rebuilt."}};
    }
    if (own_descriptors_rebuild(facts)) return plan_from_own_descriptors(request, table, facts);
    throw template_needed_refusal(request, facts);
}

// The route for the request, before its values are weighed, and the fields its header gives.
PlannedRepair plan_route(const TableReader& table, const TableFacts& facts,
                         const PlanRequest& request, std::vector<FieldFacts>& fields) {
    fields = fields_as_held(facts);
    if (!request.template_file) return plan_without_template(request, table, facts);
    const PlanTemplate& given = *request.template_file;
    std::vector<Finding> differences;
    if (given.judgement.refusal == nullptr) differences = field_differences(facts, given.head);
    if (!differences.empty() && !request.force) {
        Refusal refusal = {codes::template_fields_differ,
                           {"the fields of " + given.shown + " differ from the table's own."}};
        for (const Finding& difference : differences)
            refusal.sentences.push_back(difference.message);
        refusal.sentences.push_back("with --force, the header is rebuilt from it anyway.");
        throw refusal;
    }
    if (facts.header_sound && differences.empty()) return plan_count(request, table, facts);
    if (given.judgement.refusal == nullptr && !request.force) {
        if (const std::optional<Finding> refusal = template_kind_refusal(facts, given.head[0])) {
            throw Refusal{
                refusal->code,
                {request.table_shown + " cannot be rebuilt from " + given.shown +
                     ": it is of another kind.",
                 refusal->message, "with --force, the header is rebuilt from it anyway."}};
        }
    }
    fields = analyze_table(table_reader_over(given.head)).fields;
    return plan_from_template(request, table, facts, given);
}

// Every deletion flag of the records that is neither a blank nor `*`, set to a blank. Reads
// every record's flag, in pieces.
void plan_mended_flags(RepairPlan& plan, const TableReader& table, std::uint64_t start,
                       std::uint32_t record_length, std::uint64_t count,
                       std::vector<Finding>& notes) {
    constexpr std::uint64_t k_piece_bytes = 64 * 1024;
    const std::uint64_t per_piece = std::max<std::uint64_t>(1, k_piece_bytes / record_length);
    std::vector<std::uint8_t> piece;
    std::vector<ByteRange> mended;
    for (std::uint64_t from = 0; from < count; from += per_piece) {
        const std::uint64_t records = std::min(per_piece, count - from);
        piece.resize(static_cast<std::size_t>(records * record_length));
        table.read(start + from * record_length, piece);
        for (std::uint64_t k = 0; k < records; ++k) {
            const auto at = static_cast<std::size_t>(k * record_length);
            const std::uint8_t flag = piece[at];
            const bool overwritten = flag == 0 && record_length > 1 && piece[at + 1] == 0;
            if (is_deletion_flag(flag) || overwritten) continue;
            mended.push_back({start + (from + k) * record_length, {flag}, {k_record_kept}});
        }
    }
    if (mended.empty()) return;
    // The flags lie behind the head the plan rebuilt; merged in order of offset.
    std::vector<ByteRange> ranges;
    std::merge(plan.ranges.begin(), plan.ranges.end(), mended.begin(), mended.end(),
               std::back_inserter(ranges),
               [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    ranges.erase(
        std::unique(ranges.begin(), ranges.end(),
                    [](const ByteRange& a, const ByteRange& b) { return a.offset == b.offset; }),
        ranges.end());
    plan.ranges = std::move(ranges);
    notes.push_back({codes::flags_mended,
                     count_text(mended.size(), "deletion flag") + " that " +
                         agreeing(mended.size(), "was", "were") + " neither a blank nor * " +
                         agreeing(mended.size(), "is now a blank.", "are now blanks.")});
}

std::string values_text(const ValueReading& values) {
    return std::to_string(values.values_read) + " of " + count_text(values.values, "value") + " " +
           agreeing(values.values, "reads", "read");
}

// Holds the plan to the values: fewer of them read under the header it leaves than under the
// one that stands, and it is refused unless forced (and then the summary says what it costs).
void weigh_values(const TableReader& table, const TableFacts& facts, const PlanRequest& request,
                  const PlannedRepair& planned, std::span<const FieldFacts> fields,
                  std::uint32_t record_length, std::vector<Finding>& notes) {
    if (!facts.fields_record_length || facts.record_length == 0 ||
        facts.header_length >= facts.size || fields.empty() || record_length == 0) {
        return;
    }
    const std::uint64_t present_count = (facts.size - facts.header_length) / facts.record_length;
    const ValueReading before = read_record_values(
        table, facts.fields, {facts.header_length, facts.record_length, present_count});
    const ValueReading after = read_record_values(
        table, fields,
        {planned.records_start, record_length,
         std::min<std::uint64_t>(
             planned.new_count,
             (facts.size - std::min(facts.size, planned.records_start)) / record_length)});
    if (before.values == 0 || after.values == 0) return;
    // The share of values that read, compared without rounding.
    if (after.values_read * before.values >= before.values_read * after.values) return;
    const std::string figures = "under the rebuilt header " + values_text(after) +
                                ", under the present one " + values_text(before);
    if (!request.force) {
        throw Refusal{codes::values_worse,
                      {"the repair of " + request.table_shown +
                           " would leave fewer of its values readable than they are now.",
                       figures + ".", "with --force, it is carried out anyway."}};
    }
    notes.push_back({codes::values_worse, "forced: " + figures + "."});
}

// The byte at `offset` as the file holds it once the plan is carried out.
std::uint8_t planned_byte(const RepairPlan& plan, const TableReader& table, std::uint64_t offset) {
    for (const ByteRange& range : plan.ranges) {
        if (offset >= range.offset && offset - range.offset < range.new_bytes.size()) {
            return range.new_bytes[static_cast<std::size_t>(offset - range.offset)];
        }
    }
    const std::vector<std::uint8_t> stored = bytes_at(table, offset, 1);
    return stored.empty() ? 0 : stored[0];
}

// Makes the plan leave `value` at `offset`: in the range that covers it, or in a range of its
// own among the others in order of offset.
void plan_byte(RepairPlan& plan, const TableReader& table, std::uint64_t offset,
               std::uint8_t value) {
    for (ByteRange& range : plan.ranges) {
        if (offset >= range.offset && offset - range.offset < range.new_bytes.size()) {
            range.new_bytes[static_cast<std::size_t>(offset - range.offset)] = value;
            // A range that now puts back what is there changes nothing.
            if (range.new_bytes == range.old_bytes) {
                plan.ranges.erase(plan.ranges.begin() + (&range - plan.ranges.data()));
            }
            return;
        }
    }
    const std::vector<std::uint8_t> stored = bytes_at(table, offset, 1);
    if (!stored.empty() && stored[0] == value) return;
    const auto behind = std::find_if(plan.ranges.begin(), plan.ranges.end(),
                                     [&](const ByteRange& range) { return range.offset > offset; });
    plan.ranges.insert(behind, ByteRange{offset, stored, {value}});
}

// Whether bytes 12-31 of a damaged header still hold what writers put there: zero bytes but for
// the transaction and encryption flags (14, 15), the index flag (28) and the code page (29). A
// byte 29 among bytes that hold anything else was overwritten with them, and is no code page.
bool block_tail_intact(std::span<const std::uint8_t> block) {
    if (block.size() < k_header_record_size) return false;
    for (std::size_t at = 12; at < k_header_record_size; ++at) {
        const std::uint8_t byte = block[at];
        if (at == 14 || at == 15 || at == 28) {
            if (byte > 1 && !(at == 28 && byte <= 7)) return false;
        } else if (at != k_code_page_offset && byte != 0) {
            return false;
        }
    }
    return true;
}

// "03 (code page 1252)".
std::string driver_text(std::uint8_t driver) {
    const LanguageDriver* named = language_driver_of(driver);
    return hex_byte(driver) +
           (named ? " (code page " + std::to_string(named->code_page) + ")" : std::string());
}

// Byte 29 of a rebuilt header: what survived of the table's own, else the template's, else
// what a .cpg beside the table names; never a guess. With --codepage, the user's value on any
// route. Each is said in the summary; so is a text left without one.
void plan_code_page(PlannedRepair& planned, const TableReader& table, const TableFacts& facts,
                    const PlanRequest& request) {
    RepairPlan& plan = planned.plan;
    if (request.code_page) {
        if (planned_byte(plan, table, k_code_page_offset) == *request.code_page) return;
        plan_byte(plan, table, k_code_page_offset, *request.code_page);
        planned.notes.push_back(
            {codes::code_page_given,
             "byte 29 is now " + driver_text(*request.code_page) + ", as --codepage gives it."});
        return;
    }
    if (planned.source == RebuiltFrom::nothing || !facts.has_header) return;
    const std::vector<std::uint8_t> block = bytes_at(table, 0, k_header_record_size);
    const std::uint8_t stored = block.size() > k_code_page_offset ? block[k_code_page_offset] : 0;
    const std::uint8_t rebuilt = planned_byte(plan, table, k_code_page_offset);
    if (language_driver_of(stored) && block_tail_intact(block)) {
        if (rebuilt == stored) return;
        plan_byte(plan, table, k_code_page_offset, stored);
        planned.notes.push_back(
            {codes::code_page_kept,
             "byte 29 keeps " + driver_text(stored) + ", the code page that survived the damage."});
        return;
    }
    if (language_driver_of(rebuilt)) {
        if (planned.source == RebuiltFrom::template_file) {
            planned.notes.push_back(
                {codes::code_page_from_template,
                 "byte 29 is " + driver_text(rebuilt) + ", the template's code page."});
        }
        return;
    }
    if (request.code_page_file && request.code_page_file->driver == 0) {
        planned.notes.push_back({codes::code_page_from_file,
                                 "byte 29 is left 00: " + request.code_page_file->said + "."});
        return;
    }
    if (request.code_page_file) {
        plan_byte(plan, table, k_code_page_offset, request.code_page_file->driver);
        planned.notes.push_back({codes::code_page_from_file,
                                 "byte 29 is " + driver_text(request.code_page_file->driver) +
                                     ": " + request.code_page_file->said + "."});
        return;
    }
    const std::vector<FieldFacts> fields = fields_as_held(facts);
    const TextSample text =
        sample_text(table, fields, planned.records_start, planned.record_length, planned.new_count);
    if (text.high_bytes == 0) return;
    planned.notes.push_back(
        {codes::code_page_not_stated, "byte 29 states no code page: the text reads as " +
                                          text_guess_text(guess_text(text)) +
                                          ", which is not written without --codepage NAME."});
}

void plan_index_flag(PlannedRepair& planned, const TableReader& table) {
    const std::uint8_t flags = planned_byte(planned.plan, table, k_flags_offset);
    if ((flags & k_production_index_flag) == 0) {
        planned.notes.push_back({codes::index_flag_clear,
                                 "byte 28 holds no production index flag: it is left as it is."});
        return;
    }
    const auto cleared = static_cast<std::uint8_t>(flags & ~k_production_index_flag);
    plan_byte(planned.plan, table, k_flags_offset, cleared);
    planned.notes.push_back(
        {codes::index_flag_cleared, "byte 28 is now " + hex_byte(cleared) + " (was " +
                                        hex_byte(flags) + "): no production index is looked for."});
}

}  // namespace

PlannedRepair plan_repair(const TableReader& table, const TableFacts& facts,
                          const PlanRequest& request) {
    std::vector<FieldFacts> fields;
    PlannedRepair planned = plan_route(table, facts, request, fields);
    const std::uint32_t record_length = planned.record_length;
    if (request.mend_flags && record_length != 0) {
        const std::uint64_t whole = facts.size > planned.records_start
                                        ? (facts.size - planned.records_start) / record_length
                                        : 0;
        plan_mended_flags(planned.plan, table, planned.records_start, record_length,
                          std::min<std::uint64_t>(planned.new_count, whole), planned.notes);
    }
    weigh_values(table, facts, request, planned, fields, record_length, planned.notes);
    plan_code_page(planned, table, facts, request);
    if (request.clear_index_flag) plan_index_flag(planned, table);
    return planned;
}
