// Where a table's records start; see records_start.h.
#include "dbase/records_start.h"

#include <algorithm>
#include <vector>

#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "dbase/problem_codes.h"

namespace {

// Deletion flags sampled at each end of the records, and spread between them: more where the
// records are few enough to be read in a piece or two, fewer where each flag spread costs a
// read of its own, so that the look stays flat in cost whatever the size.
constexpr std::uint64_t k_flags_at_each_end = 16;
constexpr std::uint64_t k_flags_spread = 32;
constexpr std::uint64_t k_flags_spread_far_apart = 12;
constexpr std::uint64_t k_records_read_in_few_pieces = 256 << 10;
// At most one flag in this many sampled may be no flag for a layout to hold.
constexpr std::uint64_t k_most_damaged_flags_in = 8;

// Whether the deletion flags of records sampled over the whole layout are each a blank or
// `*` (or wiped): the first and the last records, some spread between them, and a cut last
// one. Flags that are all zero hold where `zeros_suffice`, or where a 1A ends the records as
// the file's last byte.
bool sampled_flags_hold(const TableReader& table, const RecordsLayout& layout, bool zeros_suffice) {
    const std::uint64_t count = layout.implied_count;
    std::vector<std::uint64_t> sampled;
    sampled.reserve(2 * k_flags_at_each_end + k_flags_spread + 1);
    for (std::uint64_t k = 0; k < std::min(count, k_flags_at_each_end); ++k) {
        sampled.push_back(k);
        sampled.push_back(count - 1 - k);
    }
    const std::uint64_t spread = count * layout.record_length <= k_records_read_in_few_pieces
                                     ? k_flags_spread
                                     : k_flags_spread_far_apart;
    for (std::uint64_t i = 0; i < spread && count > 0; ++i) sampled.push_back(i * count / spread);
    // A cut last record still begins with its flag, unless all that is left is the 1A.
    if (layout.cut_bytes != 0) sampled.push_back(count);
    std::sort(sampled.begin(), sampled.end());
    sampled.erase(std::unique(sampled.begin(), sampled.end()), sampled.end());
    // A flag wiped to zero, as damage that reached into the first records leaves it, neither
    // counts for a layout nor against it; but zeros alone prove nothing.
    // A few flags that damage changed (an X, a stray 1A) do not refuse a layout whose other
    // flags hold: the values then tell whether the layout is the table's.
    std::uint64_t sound = 0;
    std::uint64_t other = 0;
    for (const std::uint64_t k : sampled) {
        const std::uint8_t flag = byte_at(table, layout.start + k * layout.record_length);
        if (is_deletion_flag(flag)) {
            ++sound;
        } else if (flag != 0) {
            ++other;
        }
    }
    const bool flag_seen = sound != 0;
    if (other != 0 &&
        (sound < 4 || (other > 1 && other * k_most_damaged_flags_in > sound + other))) {
        return false;
    }
    // A 1A that ends the records just where the file ends is as good as a flag seen: under any
    // other start it would fall inside a record.
    const bool ends_at_its_end_byte =
        layout.end == RecordsEnd::end_byte && layout.bytes_behind == 0 && layout.implied_count > 0;
    return flag_seen || sampled.empty() || zeros_suffice || ends_at_its_end_byte;
}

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

}  // namespace

RecordsLayout choose_layout(const TableReader& table, std::span<const StartCandidate> candidates,
                            std::uint32_t record_length, std::optional<std::uint64_t> count_hint,
                            std::span<const FieldFacts> fields) {
    RecordsLayout best = {
        RecordsStart::not_found, 0, record_length, 0, RecordsEnd::file_end, false, 0, 0};
    if (record_length == 0 || table.size == 0) return best;
    const bool ends_in_mark = byte_at(table, table.size - 1) == k_end_of_file_mark;
    int best_rank = 4;
    for (const StartCandidate& candidate : candidates) {
        if (candidate.start > table.size) continue;
        const RecordsLayout layout =
            layout_from(table, candidate.rule, candidate.start, record_length, fields);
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

ValueReading values_under(const TableReader& table, std::span<const FieldFacts> fields,
                          const RecordsLayout& layout) {
    return read_record_values(table, fields,
                              {layout.start, layout.record_length, layout.implied_count});
}

namespace {

// How well the values of `fields` read under a layout, best first: all of them behind sound
// flags, most of them, fewer.
int layout_values_rank(const TableReader& table, std::span<const FieldFacts> fields,
                       const RecordsLayout& layout) {
    const ValueReading values = values_under(table, fields, layout);
    if (all_values_read(values) && values.bad_flags == 0) return 0;
    return most_values_read(values) ? 1 : 2;
}

}  // namespace

TemplateFit fit_template(const TableReader& table, std::uint32_t field_count,
                         std::uint32_t header_length, std::uint32_t record_length,
                         std::optional<std::uint32_t> given_count,
                         std::span<const FieldFacts> template_fields) {
    // The template's own style first, so that it wins where both fit alike; then behind the
    // 263 bytes that Visual FoxPro, and FoxPro writers after it, keep behind the end mark, as
    // the analysis of a table's own header looks there too.
    StartCandidate candidates[] = {
        {RecordsStart::style_33, style_33_header_length(field_count)},
        {RecordsStart::style_34, style_34_header_length(field_count)},
        {RecordsStart::visual_foxpro,
         end_mark_offset(field_count) + 1 + std::uint64_t{k_visual_foxpro_area}},
    };
    if (candidates[1].start == header_length) std::swap(candidates[0], candidates[1]);
    TemplateFit fit = {{}, false, std::nullopt};
    fit.records = choose_layout(table, candidates, record_length, given_count);
    if (!template_fields.empty() && fit.records.rule != RecordsStart::not_found) {
        // Where the flags alone hold at more than one start, as they may for a record or two
        // and bytes behind them, the values tell: the start under which they read best, and
        // among equals the one the flags chose. Only then are values read.
        std::vector<RecordsLayout> others;
        for (const StartCandidate& candidate : candidates) {
            if (candidate.start == fit.records.start) continue;
            const RecordsLayout layout =
                choose_layout(table, std::span(&candidate, 1), record_length, given_count);
            if (layout.rule != RecordsStart::not_found) others.push_back(layout);
        }
        int best_rank =
            others.empty() ? 0 : layout_values_rank(table, template_fields, fit.records);
        for (const RecordsLayout& layout : others) {
            if (best_rank == 0) break;
            const int rank = layout_values_rank(table, template_fields, layout);
            if (rank < best_rank) {
                fit.records = layout;
                best_rank = rank;
            }
        }
    }
    fit.style_matches =
        fit.records.rule != RecordsStart::not_found && fit.records.start == header_length;
    fit.zeroed_records = zeroed_records_of(table, fit.records);
    return fit;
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
    return {codes::zeroed_records,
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
