// The diagnosis of a table's bytes; see table_analysis.h.
#include "dbase/table_analysis.h"

#include <algorithm>

#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "dbase/problem_codes.h"
#include "dbase/update_date.h"
#include "runtime/values/count_text.h"
#include "runtime/values/hex_text.h"

namespace {

// Whether the table is of a member of the family other than dBASE III; a damaged version byte
// leaves it a dBASE III table.
bool other_member(const TableFacts& facts) {
    return facts.kind && *facts.kind != TableKind::dbase3;
}

// Where the header length counts n descriptors that are all sound and take the record length,
// but no 0D stands at 32n + 32 (a 00 or a blank does, or the first 0D found lies further on,
// inside the records): the end mark was lost there, and those n descriptors are the fields.
void find_lost_end_mark(TableFacts& facts, std::span<const std::uint8_t> head) {
    if (!is_header_length_of_fields(facts.header_length)) return;
    const std::uint32_t n = descriptors_before(facts.header_length);
    const std::uint64_t at = end_mark_offset(n);
    if (at >= head.size() || head[at] == k_descriptors_end_mark) return;
    if (facts.end_mark && *facts.end_mark < at) return;
    std::vector<FieldFacts> fields;
    std::uint32_t length = 1;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::optional<FieldFacts> field = field_from_descriptor(
            head.subspan(descriptor_offset(k), k_header_record_size),
            other_member(facts) ? DescriptorFamily::other_member : DescriptorFamily::dbase3);
        if (!field) return;
        length += field->length;
        fields.push_back(*field);
    }
    if (length != facts.record_length) return;
    facts.end_mark_lost = at;
    facts.end_mark = at;
    facts.fields = std::move(fields);
    facts.descriptors = n;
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
        const std::optional<FieldFacts> field = field_from_descriptor(
            head.subspan(descriptor_offset(k), k_header_record_size),
            other_member(facts) ? DescriptorFamily::other_member : DescriptorFamily::dbase3);
        if (!field) {
            if (!facts.end_mark) break;  // without an end mark the sound run is all there is
            continue;
        }
        facts.fields.push_back(*field);
    }
    facts.descriptors =
        facts.end_mark ? before_mark : static_cast<std::uint32_t>(facts.fields.size());
    find_lost_end_mark(facts, head);
    if (facts.end_mark && facts.fields.size() == facts.descriptors) {
        std::uint32_t length = 1;
        for (const FieldFacts& field : facts.fields) length += field.length;
        facts.fields_record_length = length;
    }
}

// The starts a table's records may have, the one its header length names first. A dBASE III
// header ends right behind the end mark, or one byte further: with the mark found, those are
// the only starts, and behind them the 263 bytes Visual FoxPro keeps (which FoxPro and FoxBASE
// writers may keep too, and which a table whose version byte is damaged may have). Without the
// mark, only the header length can say.
std::vector<StartCandidate> start_candidates(const TableFacts& facts, bool visual_foxpro_first) {
    std::vector<StartCandidate> candidates;
    if (facts.end_mark && visual_foxpro_first) {
        candidates.push_back(
            {RecordsStart::visual_foxpro, *facts.end_mark + 1 + k_visual_foxpro_area});
    } else if (facts.end_mark) {
        std::vector<StartCandidate> styles = {{RecordsStart::style_33, *facts.end_mark + 1},
                                              {RecordsStart::style_34, *facts.end_mark + 2}};
        // And wherever the header length says the records start behind those 263 bytes.
        const std::uint64_t behind_area = *facts.end_mark + 1 + k_visual_foxpro_area;
        if (facts.kind != TableKind::dbase3 || facts.header_length == behind_area) {
            styles.push_back({RecordsStart::visual_foxpro, behind_area});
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
    return candidates;
}

// How well the values read under a layout, best first: all of them, most of them, fewer.
int values_rank(const ValueReading& values) {
    if (all_values_read(values)) return 0;
    return most_values_read(values) ? 1 : 2;
}

// The fields with one length changed.
std::vector<FieldFacts> with_length(std::span<const FieldFacts> fields, std::size_t field,
                                    std::uint8_t length) {
    std::vector<FieldFacts> mended(fields.begin(), fields.end());
    mended[field].length = length;
    return mended;
}

// The most bytes of the first records that the mend of a length byte is tried over.
constexpr std::uint64_t k_most_mend_bytes = 64 * 1024;

// Where the fields take another record length than the header's, and the header's holds the
// records: the one field whose length, changed by the difference, makes every value read.
std::optional<DescriptorMend> find_descriptor_mend(const TableReader& table,
                                                   const TableFacts& facts,
                                                   const RecordsLayout& layout) {
    const auto difference = static_cast<std::int64_t>(facts.record_length) -
                            static_cast<std::int64_t>(*facts.fields_record_length);
    // The first records, read once, as many as k_most_mend_bytes holds (at least one): each
    // field's mended length is tried over them alone.
    const std::uint64_t records = std::min(
        layout.implied_count, std::max<std::uint64_t>(1, k_most_mend_bytes / layout.record_length));
    std::vector<std::uint8_t> window(static_cast<std::size_t>(records * layout.record_length));
    table.read(layout.start, window);
    const TableReader first_records = table_reader_over(window);
    RecordsLayout in_window = layout;
    in_window.start = 0;
    in_window.implied_count = records;
    std::optional<DescriptorMend> found;
    for (std::size_t k = 0; k < facts.fields.size(); ++k) {
        const FieldFacts& field = facts.fields[k];
        const std::int64_t length = field.length + difference;
        if (length < 1 || length > 254 || field_fixed_length(field.type) || !field.judged) continue;
        const auto mended_length = static_cast<std::uint8_t>(length);
        if (field.decimals != 0 && field.decimals + 2 > mended_length) continue;
        const ValueReading values =
            values_under(first_records, with_length(facts.fields, k, mended_length), in_window);
        if (!all_values_read(values) || values.values == 0) continue;
        if (found) return std::nullopt;  // two fields would do: the values cannot tell which
        found = DescriptorMend{k, field.length, mended_length};
    }
    return found;
}

// The most records looked back through for where the values stop reading.
constexpr std::uint64_t k_most_records_looked_back = 256;
constexpr std::uint64_t k_most_bytes_looked_back = 64 * 1024;

// Whether record `k` (from 0) of `layout` reads whole: its flag a flag, every value its type's.
bool record_reads(const TableReader& table, std::span<const FieldFacts> fields,
                  const RecordsLayout& layout, std::uint64_t k) {
    const ValueReading one = read_record_values(
        table, fields, {layout.start + k * layout.record_length, layout.record_length, 1});
    return one.zero_records == 0 && one.bad_flags == 0 && all_values_read(one);
}

// Where no 1A ends the records and the last ones do not read, the records end behind the last
// that does: what follows is text or bytes appended to the table, whose bytes may happen to be
// blanks where flags would stand. Two records at least must fail to read, so that damage to
// the last record alone does not cut it off.
void end_where_values_stop(TableFacts& facts, const TableReader& table) {
    RecordsLayout& layout = facts.records;
    if (layout.end == RecordsEnd::end_byte || layout.implied_count < 3) return;
    // The last records, read once: as many as k_most_bytes_looked_back holds, at least 2.
    const std::uint64_t back = std::min(
        layout.implied_count,
        std::max<std::uint64_t>(2, std::min(k_most_records_looked_back,
                                            k_most_bytes_looked_back / layout.record_length)));
    const std::uint64_t lowest = layout.implied_count - back;
    std::vector<std::uint8_t> window(static_cast<std::size_t>(back * layout.record_length));
    table.read(layout.start + lowest * layout.record_length, window);
    const TableReader last_records = table_reader_over(window);
    RecordsLayout in_window = layout;
    in_window.start = 0;
    std::uint64_t k = layout.implied_count;
    while (k > lowest && !record_reads(last_records, facts.fields, in_window, k - 1 - lowest)) --k;
    if (k == lowest || layout.implied_count - k < 2) return;
    layout.implied_count = k;
    layout.end = RecordsEnd::bytes_behind;
    layout.end_of_file_byte = false;
    layout.cut_bytes = 0;
    layout.bytes_behind = table.size - records_end_offset(layout);
    facts.values = values_under(table, facts.fields, layout);
}

// The most records whose pad byte is looked at.
constexpr std::uint64_t k_most_pad_bytes_looked_at = 64;

// Whether the records are one byte longer than their fields, as the header's record length
// says, every value reads so, and the byte behind the fields is a blank or a zero in each
// record looked at: a pad byte some writers put there, which readers that take the header's
// length skip. A field whose length byte shrank would leave data there instead.
bool records_padded(const TableFacts& facts, const TableReader& table) {
    const RecordsLayout& records = facts.records;
    if (!facts.fields_record_length || records.rule == RecordsStart::not_found ||
        records.record_length != *facts.fields_record_length + 1 ||
        records.record_length != facts.record_length || !facts.values ||
        !all_values_read(*facts.values)) {
        return false;
    }
    const std::uint64_t looked_at = std::min(records.implied_count, k_most_pad_bytes_looked_at);
    for (std::uint64_t k = 0; k < looked_at; ++k) {
        const std::uint8_t pad =
            byte_at(table, records.start + (k + 1) * records.record_length - 1);
        if (pad != ' ' && pad != 0) return false;
    }
    return true;
}

void find_records(TableFacts& facts, const TableReader& table) {
    const bool visual_foxpro = facts.end_mark && facts.kind == TableKind::visual_foxpro;
    std::vector<StartCandidate> candidates = start_candidates(facts, visual_foxpro);
    if (!facts.fields_record_length) {
        facts.records = choose_layout(table, candidates, facts.record_length, facts.count);
        return;
    }
    // Each record length the table may have: the fields' own, and the header's where it is
    // longer (a pad byte behind each record, which readers that take the header's skip) or
    // where the fields' lengths disagree with it.
    std::vector<std::uint32_t> lengths = {*facts.fields_record_length};
    if (facts.record_length > 1 && facts.record_length != *facts.fields_record_length) {
        lengths.push_back(facts.record_length);
    }
    const auto judge = [&](const std::vector<StartCandidate>& starts) {
        std::optional<RecordsLayout> best;
        std::optional<ValueReading> best_values;
        for (const std::uint32_t length : lengths) {
            const RecordsLayout layout =
                choose_layout(table, starts, length, facts.count, facts.fields);
            if (layout.rule == RecordsStart::not_found) continue;
            const ValueReading values = values_under(table, facts.fields, layout);
            if (!best || values_rank(values) < values_rank(*best_values)) {
                best = layout;
                best_values = values;
            }
        }
        if (best) {
            facts.records = *best;
            facts.values = best_values;
        }
        return best.has_value();
    };
    facts.records = {RecordsStart::not_found, 0, lengths[0], 0, RecordsEnd::file_end, false, 0, 0};
    bool found = judge(candidates);
    if (visual_foxpro && (!found || values_rank(*facts.values) != 0)) {
        // A Visual FoxPro version byte over a header laid out as dBASE III's: the byte was
        // damaged into Visual FoxPro's where the records lie as dBASE III's do.
        const std::optional<RecordsLayout> foxpro =
            found ? std::optional(facts.records) : std::nullopt;
        const std::optional<ValueReading> foxpro_values = facts.values;
        const std::optional<TableKind> kind = facts.kind;
        facts.kind = std::nullopt;
        if (judge(start_candidates(facts, false)) && values_rank(*facts.values) == 0 &&
            facts.records.rule != RecordsStart::visual_foxpro) {
            facts.version_contradicted = true;
            return;
        }
        facts.kind = kind;
        facts.values = foxpro_values;
        if (foxpro) facts.records = *foxpro;
        found = foxpro.has_value();
    }
    if (!found) return;
    if (values_rank(*facts.values) != 0) end_where_values_stop(facts, table);
    facts.records_padded = records_padded(facts, table);
    if (facts.records.record_length == facts.record_length &&
        facts.record_length != *facts.fields_record_length && values_rank(*facts.values) != 0) {
        if (const std::optional<DescriptorMend> mend =
                find_descriptor_mend(table, facts, facts.records)) {
            facts.descriptor_mend = mend;
            facts.values = values_under(table, fields_as_held(facts), facts.records);
        }
    }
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
        problems.push_back(
            {codes::count_mismatch, "the record count is " + std::to_string(facts.count) +
                                        ", but the file holds " +
                                        count_text(records.implied_count, "record") + "."});
    }
    if (records.end == RecordsEnd::cut_record) {
        problems.push_back({codes::last_record_cut,
                            "the last record is cut short: " + std::to_string(records.cut_bytes) +
                                " of its " + count_text(records.record_length, "byte") + " " +
                                agreeing(records.cut_bytes, "is", "are") + " there."});
    } else if (records.end == RecordsEnd::bytes_behind) {
        const std::uint64_t behind = records.bytes_behind;
        problems.push_back(
            {codes::bytes_behind_records, count_text(behind, "byte") + " behind the last record " +
                                              agreeing(behind, "is", "are") +
                                              " no record's, and no 1A ends the records before " +
                                              agreeing(behind, "it", "them") + "."});
    } else if (records.bytes_behind != 0) {
        facts.notes.push_back(
            {codes::bytes_behind_end_byte,
             count_text(records.bytes_behind, "byte") + " " +
                 agreeing(records.bytes_behind, "stands", "stand") +
                 " behind the end-of-file byte 1A that ends the records; readers stop at it."});
    }
    // What the records hold: values that do not read, flags that are no flags.
    if (facts.values) {
        const std::vector<Finding> found = value_problems(fields_as_held(facts), *facts.values);
        problems.insert(problems.end(), found.begin(), found.end());
    }
    // The last problem, when there is one: no repair of the header mends it.
    if (facts.zeroed_records) problems.push_back(zeroed_records_problem(*facts.zeroed_records));
}

void list_header_problems(TableFacts& facts) {
    std::vector<Finding>& problems = facts.problems;
    if (facts.version_contradicted) {
        problems.push_back({codes::version_damaged,
                            "the version byte is " + hex_byte(facts.version) +
                                ", another dBASE writer's, but the header and the records are "
                                "laid out as dBASE III's: the byte is damaged."});
    } else if (!facts.kind) {
        problems.push_back({codes::version_unknown,
                            "the version byte is " + hex_byte(facts.version) +
                                ", not that of a dBASE III file (03, or 83 with memo fields)."});
    }
    if (!is_update_date(facts.year_byte, facts.month, facts.day)) {
        problems.push_back(
            {codes::date_invalid, "the date of last update (bytes 1-3) is not a date."});
    }
    if (facts.end_mark_lost) {
        problems.push_back({codes::end_mark_lost,
                            "the end mark 0D of the field descriptors is lost: byte " +
                                std::to_string(*facts.end_mark_lost) + " holds another byte."});
    } else if (!facts.end_mark) {
        problems.push_back(
            {codes::end_mark_missing, "no end mark (0D) was found behind the field descriptors."});
    } else if (facts.fields.size() < facts.descriptors) {
        problems.push_back({codes::descriptors_damaged,
                            std::to_string(facts.descriptors - facts.fields.size()) + " of the " +
                                count_text(facts.descriptors, "field descriptor") + " " +
                                agreeing(facts.descriptors - facts.fields.size(), "is", "are") +
                                " damaged."});
    }
    if (facts.descriptor_mend) {
        const DescriptorMend& mend = *facts.descriptor_mend;
        FieldFacts mended = facts.fields[mend.field];
        mended.length = mend.length;
        problems.push_back({codes::descriptor_length_damaged,
                            "the length of field " + std::to_string(mend.field + 1) + " is " +
                                std::to_string(mend.stored_length) + ", but the record length " +
                                "and the values give it " + std::to_string(mend.length) + ": " +
                                field_text(mended) + "."});
    } else if (facts.records_padded) {
        facts.notes.push_back(
            {codes::records_padded,
             "each record holds " +
                 count_text(facts.record_length - *facts.fields_record_length, "byte") +
                 " behind its fields, as the header's record length says; readers that take that "
                 "length skip " +
                 (facts.record_length - *facts.fields_record_length == 1 ? "it." : "them.")});
    } else if (facts.fields_record_length && *facts.fields_record_length != facts.record_length) {
        problems.push_back({codes::record_length_mismatch,
                            "the record length is " + std::to_string(facts.record_length) +
                                ", but the fields take " +
                                count_text(*facts.fields_record_length, "byte") + "."});
    }
    const RecordsLayout& records = facts.records;
    if (records.rule == RecordsStart::not_found) {
        problems.push_back(facts.end_mark
                               ? Finding{codes::records_not_found,
                                         "the records fit neither where the header says nor "
                                         "right behind the end mark."}
                               : Finding{codes::records_start_unknown,
                                         "where the records start cannot be told from this "
                                         "header; a template tells it."});
        return;
    }
    if (records.start != facts.header_length) {
        problems.push_back({codes::header_length_mismatch,
                            "the header length is " + std::to_string(facts.header_length) +
                                ", but the records start at " + std::to_string(records.start) +
                                "."});
    }
}

// Number fields wider than dBASE III writes, named: "AREA N(24,15)".
void note_wide_numbers(TableFacts& facts) {
    std::string named;
    for (const FieldFacts& field : facts.fields) {
        if (field_wider_than_dbase3(field))
            named += (named.empty() ? "" : ", ") + field_text(field);
    }
    if (named.empty()) return;
    facts.notes.push_back({codes::numbers_wider_than_dbase3,
                           "number fields wider than dBASE III's 19 digits, which GDAL, QGIS and "
                           "the readers of today take but dBASE III does not: " +
                               named + "."});
}

// Fields of types dBASE III lacks, named: "ID I, STAMP T".
void note_unjudged_types(TableFacts& facts) {
    std::string named;
    for (const FieldFacts& field : facts.fields) {
        if (field.judged) continue;
        named += (named.empty() ? "" : ", ") + field.name + " " + field.type;
    }
    if (named.empty()) return;
    facts.notes.push_back({codes::types_not_judged,
                           "fields of types dBASE III lacks are taken as they stand, not "
                           "judged: " +
                               named + "."});
}

}  // namespace

std::optional<Finding> template_kind_refusal(const TableFacts& table,
                                             std::uint8_t template_version) {
    const std::optional<TableKind> kind = table_kind_of(template_version);
    if (!kind) {
        return Finding{codes::template_kind_differs, "the template's version byte is " +
                                                         hex_byte(template_version) +
                                                         ", which no dBASE writer uses."};
    }
    const std::string template_text = table_kind_text(*kind, template_version);
    if (!rebuilt_from_templates(kind)) {
        return Finding{
            codes::template_kind_differs,
            "the template is " + template_text + ", whose header hdrmend does not rebuild."};
    }
    if (table.kind && *table.kind != *kind) {
        return Finding{codes::template_kind_differs,
                       "the table is " + table_kind_text(*table.kind, table.version) +
                           ", but the template is " + template_text + "."};
    }
    return std::nullopt;
}

TableFacts analyze_table(const TableReader& table) {
    TableFacts facts = {};
    facts.size = table.size;
    facts.records = {RecordsStart::not_found, 0, 0, 0, RecordsEnd::file_end, false, 0, 0};
    facts.descriptors_read = true;
    if (table.size < k_header_record_size) {
        facts.problems.push_back(
            {codes::file_too_short, "the file is shorter than a dBASE III header: " +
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
    facts.count = header_count(head);
    facts.header_length = header_word(head, k_header_length_offset);
    facts.record_length = header_word(head, k_record_length_offset);
    facts.kind = table_kind_of(facts.version);
    if (facts.kind == TableKind::dbase7 && !has_dbase7_layout(head, facts.header_length)) {
        // A dBASE 7 version byte over a header of another layout: the byte is damaged.
        facts.kind = std::nullopt;
        facts.version_contradicted = true;
    }
    if (facts.kind == TableKind::dbase7) {
        facts.descriptors_read = false;
        facts.notes.push_back(
            {codes::kind_not_judged, table_kind_text(*facts.kind, facts.version) +
                                         " has field descriptors of 48 bytes, which are not read "
                                         "here; it is named, not judged."});
        return facts;
    }
    find_descriptors(facts, head);
    find_records(facts, table);
    facts.zeroed_records = zeroed_records_of(table, facts.records);
    list_problems(facts);
    note_wide_numbers(facts);
    note_unjudged_types(facts);
    return facts;
}

namespace {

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
        return {{codes::template_fields_differ,
                 "the template's field descriptors are not all sound, so its fields cannot be "
                 "held against the table's."}};
    }
    const std::vector<FieldFacts>& ours = table.fields;
    const std::vector<FieldFacts>& theirs = template_facts.fields;
    std::vector<Finding> differences;
    const auto differ = [&differences](std::string message) {
        differences.push_back({codes::template_fields_differ, std::move(message)});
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

std::vector<FieldFacts> fields_as_held(const TableFacts& facts) {
    if (!facts.descriptor_mend) return facts.fields;
    std::vector<FieldFacts> fields = facts.fields;
    fields[facts.descriptor_mend->field].length = facts.descriptor_mend->length;
    return fields;
}
