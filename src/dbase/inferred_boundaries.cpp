// The boundaries between inferred fields moved where the values say; see inferred_boundaries.h.
#include "dbase/inferred_boundaries.h"

#include <algorithm>
#include <optional>

#include "dbase/field_list.h"

namespace {

// The most rounds of moves, and how far apart two fields that trade a column may be.
constexpr int k_most_rounds = 8;
constexpr std::size_t k_farthest_trade = 8;
// Past this many fields, no boundary is moved: each round costs the fields squared.
constexpr std::size_t k_most_fields_moved = 128;

// A length the field may take and still make a template: C up to 254, a number as long as a
// template's with room for its decimals; D, L and M keep their one length.
bool length_allowed(const FieldFacts& field, int length) {
    const bool number = field.type == 'N' || field.type == 'F';
    if (length < 1 || length > (number ? k_longest_created_number : 254)) return false;
    if (field_fixed_length(field.type)) return false;
    if ((field.type == 'N' || field.type == 'F') && field.decimals != 0 &&
        field.decimals + 2 > length) {
        return false;
    }
    return true;
}

}  // namespace

std::vector<FieldFacts> fit_boundaries_to_values(const TableReader& table,
                                                 std::vector<FieldFacts> fields,
                                                 const std::vector<bool>& fixed,
                                                 const RecordsGeometry& geometry) {
    if (fields.size() < 2 || fields.size() > k_most_fields_moved || geometry.count == 0) {
        return fields;
    }
    std::uint64_t best = read_record_values(table, fields, geometry).values_read;
    for (int round = 0; round < k_most_rounds; ++round) {
        std::optional<std::vector<FieldFacts>> better;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            for (std::size_t j = i + 1; j < fields.size() && j <= i + k_farthest_trade; ++j) {
                // A field between the two moves by a column; a surviving one never does.
                bool between_fixed = fixed[i] || fixed[j];
                for (std::size_t k = i + 1; k < j; ++k) between_fixed = between_fixed || fixed[k];
                if (between_fixed) continue;
                for (const int step : {1, -1}) {
                    const int to_i = fields[i].length + step;
                    const int to_j = fields[j].length - step;
                    if (!length_allowed(fields[i], to_i) || !length_allowed(fields[j], to_j)) {
                        continue;
                    }
                    std::vector<FieldFacts> moved = fields;
                    moved[i].length = static_cast<std::uint8_t>(to_i);
                    moved[j].length = static_cast<std::uint8_t>(to_j);
                    const std::uint64_t read =
                        read_record_values(table, moved, geometry).values_read;
                    if (read > best) {
                        best = read;
                        better = std::move(moved);
                    }
                }
            }
        }
        if (!better) break;
        fields = std::move(*better);
    }
    return fields;
}
