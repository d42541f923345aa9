// Records split into fields; see inference_splits.h.
#include "dbase/inference_splits.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>

#include "dbase/field_list.h"
#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "dbase/table_analysis.h"

namespace inference {

namespace {

// Two splits whose costs differ by less than this are told apart by no value.
constexpr double k_tie = 0.01;

// The field a surviving descriptor holds, judged as table_analysis judges one: alone in a
// head of its own behind a dBASE III header.
std::optional<FieldFacts> surviving_field(std::span<const std::uint8_t> descriptor) {
    std::vector<std::uint8_t> head(style_33_header_length(1), 0);
    head[0] = 0x03;
    std::copy(descriptor.begin(), descriptor.end(), head.begin() + descriptor_offset(0));
    head[end_mark_offset(1)] = k_descriptors_end_mark;
    const TableFacts facts = analyze_table(table_reader_over(head));
    if (facts.fields.size() != 1 || !facts.fields.front().judged) return std::nullopt;
    // Only a field a template can hold (no F, no number wider than 19) is taken as it stands.
    if (field_list_refusal(facts.fields)) return std::nullopt;
    return facts.fields.front();
}

// Why a field the descriptors kept is sure.
constexpr const char* k_survived_why = "sure: its descriptor survives";

// Whether two names are one for a field list: equal but for the case of ASCII letters.
bool same_name(const std::string& one, const std::string& other) {
    return std::equal(one.begin(), one.end(), other.begin(), other.end(), [](char a, char b) {
        const auto upper = [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        };
        return upper(a) == upper(b);
    });
}

// The fields of sound descriptors, where their lengths leave room for the other fields.
std::vector<std::optional<FieldFacts>> surviving_fields(const Sample& sample,
                                                        const Period& period) {
    const std::uint32_t fields = fields_of(period);
    std::vector<std::optional<FieldFacts>> fixed(fields);
    std::uint32_t fixed_bytes = 0, fixed_fields = 0;
    for (std::uint32_t k = 0; k < fields; ++k) {
        fixed[k] = surviving_field(
            std::span(sample.head).subspan(descriptor_offset(k), k_header_record_size));
        // A name an earlier field has already (in any letter case) is no template's: the
        // descriptor is damage, and its field is told by the values like any other.
        for (std::uint32_t earlier = 0; fixed[k] && earlier < k; ++earlier) {
            if (fixed[earlier] && same_name(fixed[earlier]->name, fixed[k]->name)) fixed[k].reset();
        }
        if (fixed[k]) {
            fixed_bytes += fixed[k]->length;
            ++fixed_fields;
        }
    }
    if (fixed_bytes + (fields - fixed_fields) > period.record_length - 1) {
        fixed.assign(fields, std::nullopt);
    }
    return fixed;
}

// Whether the boundary behind field `k`, which starts at `first`, moves by up to three bytes
// either way at no more cost.
bool boundary_moves(const Split& split, std::uint32_t k, std::uint32_t first) {
    const std::uint32_t left = split.widths[k];
    const std::uint32_t right = split.widths[k + 1];
    const double here =
        split.segment_at(first, left)->cost + split.segment_at(first + left, right)->cost;
    for (int shift = -3; shift <= 3; ++shift) {
        if (shift == 0 || static_cast<int>(left) + shift < 1) continue;
        const auto moved = static_cast<std::uint32_t>(static_cast<int>(left) + shift);
        if (moved >= left + right) continue;
        const Segment* a = split.segment_at(first, moved);
        const Segment* b = split.segment_at(first + moved, left + right - moved);
        if (a != nullptr && b != nullptr && a->cost + b->cost <= here + k_tie) return true;
    }
    return false;
}

// Whether column `column` is blank in every row.
bool blank_column(const std::vector<const std::uint8_t*>& rows, std::uint32_t column) {
    return std::all_of(rows.begin(), rows.end(),
                       [column](const std::uint8_t* row) { return row[column] == ' '; });
}

}  // namespace

std::uint32_t fields_of(const Period& period) {
    return descriptors_before(static_cast<std::uint32_t>(period.start));
}

Split split_of(const Sample& sample, const Period& period, std::uint64_t memo_blocks) {
    const std::uint32_t fields = fields_of(period);
    const std::uint32_t length = period.record_length;
    Split split = {period, rows_of(sample, period), surviving_fields(sample, period), {}, {}, 0};
    const Cuts cuts = cut_costs(split.rows);
    split.segments.resize(length);
    for (std::uint32_t first = 1; first < length; ++first) {
        split.segments[first] = segments_from(split.rows, first, cuts, memo_blocks);
    }
    // cost[k][column]: the least cost of the first k fields ending before `column`.
    constexpr double k_none = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> cost(fields + 1, std::vector<double>(length + 1, k_none));
    std::vector<std::vector<std::uint32_t>> width_of(fields + 1,
                                                     std::vector<std::uint32_t>(length + 1, 0));
    cost[0][1] = 0;
    for (std::uint32_t k = 0; k < fields; ++k) {
        for (std::uint32_t first = 1; first < length; ++first) {
            if (cost[k][first] == k_none) continue;
            const std::uint32_t room = length - first;
            if (room < fields - k) continue;
            const auto extend = [&](std::uint32_t width, double added) {
                const double total = cost[k][first] + added;
                if (total < cost[k + 1][first + width]) {
                    cost[k + 1][first + width] = total;
                    width_of[k + 1][first + width] = width;
                }
            };
            if (split.fixed[k]) {
                if (split.fixed[k]->length <= room) extend(split.fixed[k]->length, 0);
                continue;
            }
            for (std::uint32_t width = 1; width < split.segments[first].size(); ++width) {
                extend(width, split.segments[first][width].cost);
            }
        }
    }
    split.cost = cost[fields][length];
    if (split.cost == k_none) return split;
    split.widths.resize(fields);
    for (std::uint32_t k = fields, end = length; k > 0; --k) {
        split.widths[k - 1] = width_of[k][end];
        end -= split.widths[k - 1];
    }
    return split;
}

std::vector<InferredField> fields_of(const Split& split) {
    const std::uint32_t fields = fields_of(split.period);
    std::vector<InferredField> result;
    std::uint32_t first = 1;
    for (std::uint32_t k = 0; k < fields; ++k) {
        const std::uint32_t width = split.widths[k];
        if (split.fixed[k]) {
            result.push_back({*split.fixed[k], true, k_survived_why, InferredDoubt::none});
        } else {
            const Segment& segment = *split.segment_at(first, width);
            const FieldFacts field = {"FIELD" + std::to_string(k + 1), segment.type,
                                      static_cast<std::uint8_t>(width), segment.decimals, true};
            result.push_back(judged_field(split.rows, first, field, segment));
        }
        first += width;
    }
    // Both fields of a boundary the values do not tell are unsure: `why` says why, given the
    // other field's name.
    const auto doubt_boundary = [&result](std::uint32_t k, InferredDoubt doubt, const auto& why) {
        for (const std::uint32_t which : {k, k + 1}) {
            InferredField& field = result[which];
            // Digits at the boundary say more than digits alike in every value.
            if (!field.sure && field.doubt != InferredDoubt::digits_alike) continue;
            field.sure = false;
            field.doubt = doubt;
            field.why = why(result[which == k ? k + 1 : k].field.name);
        }
    };
    // A date's or a flag's length tells its edges.
    const auto told_by_length = [&result](std::uint32_t which) {
        return field_fixed_length(result[which].field.type).has_value();
    };
    first = 1;
    for (std::uint32_t k = 0; k + 1 < fields; ++k) {
        const std::uint32_t next = first + split.widths[k];
        const bool surviving = split.fixed[k] || split.fixed[k + 1];
        if (!surviving && boundary_moves(split, k, first)) {
            doubt_boundary(k, InferredDoubt::boundary_in_blanks, [](const std::string& other) {
                return "unsure: the boundary with " + other +
                       " is not told by the values; it reads as well a byte or more away";
            });
        }
        first = next;
        // Digits on both sides of a boundary: a number and the number or code of digits
        // behind it read as well with the boundary a digit away, and one more record may show
        // it moved.
        if (surviving || told_by_length(k) || told_by_length(k + 1)) continue;
        std::size_t abutting = 0;
        for (const std::uint8_t* row : split.rows.rows) {
            abutting += is_digit(row[next - 1]) && is_digit(row[next]);
        }
        if (abutting == 0) continue;
        const std::string of =
            std::to_string(abutting) + " of " + std::to_string(split.rows.rows.size()) + " records";
        doubt_boundary(k, InferredDoubt::digits_abut, [&of](const std::string& other) {
            return "unsure: digits abut at the boundary with " + other + " in " + of +
                   ", so no value tells where one ends";
        });
    }
    return result;
}

void widen_numbers(const Sample& sample, Split& split) {
    const std::vector<const std::uint8_t*> rows = every_row(sample, split.period);
    std::uint32_t first = 1;
    for (std::uint32_t k = 0; k < split.widths.size(); ++k) {
        const std::uint32_t before = first - (k > 0 ? split.widths[k - 1] : 0);
        while (k > 0 && !split.fixed[k] && !split.fixed[k - 1] && split.widths[k - 1] > 1) {
            const Segment* number = split.segment_at(first, split.widths[k]);
            const Segment* wider = split.segment_at(first - 1, split.widths[k] + 1);
            if (number->type != 'N' || wider == nullptr || wider->type != 'N' ||
                wider->decimals != number->decimals ||
                split.segment_at(before, split.widths[k - 1])->type != 'C') {
                break;
            }
            bool glued = false, apart = false;
            for (const std::uint8_t* row : rows) {
                const std::uint8_t left = row[first - 1];
                if (left == ' ') continue;
                if ((left == '-' || is_digit(left)) && is_digit(row[first])) {
                    glued = true;
                } else {
                    apart = true;
                    break;
                }
            }
            if (!glued || apart) break;
            --split.widths[k - 1];
            ++split.widths[k];
            --first;
        }
        first += split.widths[k];
    }
}

void numbers_as_wide_as_their_like(const Sample& sample, Split& split) {
    const std::size_t fields = split.widths.size();
    if (fields < 2) return;
    const std::vector<const std::uint8_t*> rows = every_row(sample, split.period);
    std::vector<std::uint32_t> firsts(fields);
    for (std::size_t k = 0, first = 1; k < fields; first += split.widths[k], ++k) {
        firsts[k] = static_cast<std::uint32_t>(first);
    }
    const auto segment_of = [&](std::size_t k) {
        return split.segment_at(firsts[k], split.widths[k]);
    };
    // A number's width is told where its start cannot move: at the record's first field, or
    // behind a field whose last byte is not always blank and that is no text that could give
    // up columns, unless the number's own first byte is not always blank.
    std::vector<bool> told(fields, false);
    for (std::size_t k = 0; k < fields; ++k) {
        if (split.fixed[k] || segment_of(k)->type != 'N') continue;
        if (k == 0) {
            told[k] = true;
            continue;
        }
        const bool before_blank = blank_column(rows, firsts[k] - 1);
        const bool own_blank = blank_column(rows, firsts[k]);
        told[k] = !before_blank && (segment_of(k - 1)->type != 'C' || !own_blank);
    }
    for (std::size_t k = 1; k < fields; ++k) {
        if (told[k] || split.fixed[k] || split.fixed[k - 1] || segment_of(k)->type != 'N' ||
            segment_of(k - 1)->type != 'C') {
            continue;
        }
        const std::uint8_t decimals = segment_of(k)->decimals;
        std::optional<std::uint32_t> width;
        bool agree = true;
        for (std::size_t other = 0; other < fields; ++other) {
            if (!told[other] || segment_of(other)->decimals != decimals) continue;
            if (width && *width != split.widths[other]) agree = false;
            width = split.widths[other];
        }
        if (!width || !agree || *width == split.widths[k]) continue;
        const std::uint32_t end = firsts[k] + split.widths[k];
        // The columns that change hands are blank in every record read; the text keeps one.
        if (*width >= end - firsts[k - 1]) continue;
        const std::uint32_t first = end - *width;
        bool blank = true;
        for (std::uint32_t column = std::min(first, firsts[k]);
             blank && column < std::max(first, firsts[k]); ++column) {
            blank = blank_column(rows, column);
        }
        const Segment* number = split.segment_at(first, *width);
        const Segment* text = split.segment_at(firsts[k - 1], first - firsts[k - 1]);
        if (!blank || number == nullptr || text == nullptr || number->type != 'N' ||
            number->decimals != decimals || text->type != 'C') {
            continue;
        }
        split.widths[k - 1] = first - firsts[k - 1];
        split.widths[k] = *width;
        firsts[k] = first;
    }
}

}  // namespace inference
