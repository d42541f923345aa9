// Fuzz target: any text as a list of fields. It never throws; a refused list names an item
// that is in the list, from 1, with a reason, and gives no fields; a list read gives at most
// 128 fields of a record no longer than 4000 bytes, which the same rules find nothing wrong
// with and which field_list_text writes as a list that reads back as the same fields.
//
// Input: the list's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dbase/field_list.h"
#include "dbase/table_header.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const FieldListReading reading = parse_field_list(text);
    if (reading.refusal) {
        const FieldListRefusal& refusal = *reading.refusal;
        require(reading.fields.empty());
        std::size_t items = 1;
        for (const char c : text) items += c == ';' ? 1 : 0;
        require(refusal.item >= 1 && refusal.item <= items);
        require(refusal.item_text.size() <= text.size());
        require(!refusal.reason.empty());
        return 0;
    }
    require(!reading.fields.empty() && reading.fields.size() <= k_most_created_fields);
    require(record_length_of_fields(reading.fields) <= k_most_created_record_length);
    require(!field_list_refusal(reading.fields));
    const std::string written = field_list_text(reading.fields);
    const FieldListReading again = parse_field_list(written);
    require(!again.refusal && again.fields.size() == reading.fields.size());
    for (std::size_t at = 0; at < again.fields.size(); ++at) {
        const FieldFacts& one = reading.fields[at];
        const FieldFacts& other = again.fields[at];
        require(one.name == other.name && one.type == other.type);
        require(one.length == other.length && one.decimals == other.decimals);
    }
    require(field_list_text(again.fields) == written);
    return 0;
}
