// Fuzz target: any bytes as a damaged table whose structure is told from its records. The
// inference never reads outside the table nor more than its limit, and a structure it tells is
// one the template command can make: a start of 32n + 33 or 32n + 34 for its n fields, a record
// length of 1 plus their lengths, whole records inside the file, and a list of fields that
// keeps every rule of a field list and reads back as itself.
//
// Input: the table's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dbase/field_list.h"
#include "dbase/structure_inference.h"
#include "dbase/table_analysis.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const TableReader over = table_reader_over(bytes);
    std::uint64_t bytes_read = 0;
    const TableReader table = {over.size, [&](std::uint64_t offset, std::span<std::uint8_t> into) {
                                   require(offset <= size && into.size() <= size - offset);
                                   bytes_read += into.size();
                                   over.read(offset, into);
                               }};
    const InferredStructure structure = infer_structure(table);
    require(bytes_read <= k_most_inference_bytes);
    if (!structure.refusal.empty()) {
        require(structure.rule == RecordsStart::not_found && structure.fields.empty());
        return 0;
    }
    const std::uint64_t fields = structure.fields.size();
    require(structure.rule == RecordsStart::style_33 || structure.rule == RecordsStart::style_34);
    require(structure.start == 32 * fields + (structure.rule == RecordsStart::style_33 ? 33 : 34));
    std::vector<FieldFacts> list;
    std::uint64_t record_length = 1;
    for (const InferredField& inferred : structure.fields) {
        list.push_back(inferred.field);
        record_length += inferred.field.length;
        require(!inferred.why.empty());
    }
    require(record_length == structure.record_length);
    require(structure.count >= k_fewest_inference_records);
    require(structure.start + structure.count * record_length <= size);
    require(structure.surviving_descriptors <= fields);
    require(!field_list_refusal(list).has_value());
    const FieldListReading read_back = parse_field_list(field_list_text(list));
    require(!read_back.refusal.has_value() && read_back.fields.size() == list.size());
    for (std::size_t at = 0; at < list.size(); ++at) {
        const FieldFacts& one = list[at];
        const FieldFacts& other = read_back.fields[at];
        require(one.type == other.type && one.length == other.length &&
                one.decimals == other.decimals);
    }
    return 0;
}
