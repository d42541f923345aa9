// A header made from its fields; see table_header.h.
#include "dbase/table_header.h"

#include <algorithm>

#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "dbase/repair_plan.h"
#include "dbase/update_date.h"

// Builds header bytes from field lists, either for a new empty table or for an existing table
// whose analysis found its records. The version, record length and header length are worked out
// first, header_block_bytes lays them into 32 bytes, and the two builders add what differs:
// empty_table_bytes appends the descriptors and both marks, own_header_block may carry over stored
// bytes 12-31. Call own_descriptors_rebuild before own_header_block, which narrows the records'
// start and length to 16 bits unchecked.
std::uint8_t version_for_fields(std::span<const FieldFacts> fields) {
    const bool memo = std::any_of(fields.begin(), fields.end(),
                                  [](const FieldFacts& field) { return field.type == 'M'; });
    return memo ? 0x83 : 0x03;
}

std::uint32_t record_length_of_fields(std::span<const FieldFacts> fields) {
    // Summed in 32 bits, so a total above 65535 stays visible until a caller narrows it. Lengths
    // 10 and 8 give 1 + 10 + 8 = 19.
    std::uint32_t length = 1;
    for (const FieldFacts& field : fields) length += field.length;
    return length;
}

std::uint32_t created_header_length(std::size_t field_count) {
    return style_33_header_length(static_cast<std::uint32_t>(field_count));
}

std::vector<std::uint8_t> header_block_bytes(const HeaderBlock& block) {
    std::vector<std::uint8_t> bytes(k_header_record_size, 0);
    bytes[k_version_offset] = block.version;
    bytes[k_update_date_offset] = block.year_byte;
    bytes[k_update_date_offset + 1] = block.month;
    bytes[k_update_date_offset + 2] = block.day;
    const std::vector<std::uint8_t> count = count_bytes(block.count);
    std::copy(count.begin(), count.end(), bytes.begin() + k_count_offset);
    put_header_word(bytes, k_header_length_offset, block.header_length);
    put_header_word(bytes, k_record_length_offset, block.record_length);
    return bytes;
}

std::vector<std::uint8_t> empty_table_bytes(std::span<const FieldFacts> fields,
                                            std::uint8_t year_byte, std::uint8_t month,
                                            std::uint8_t day) {
    // The casts keep only the low 16 bits, so the fields must fit: 2046 of them give a header
    // length of 65505, and one more would pass 65535.
    const HeaderBlock block = {version_for_fields(fields),
                               year_byte,
                               month,
                               day,
                               0,
                               static_cast<std::uint16_t>(created_header_length(fields.size())),
                               static_cast<std::uint16_t>(record_length_of_fields(fields))};
    std::vector<std::uint8_t> bytes = header_block_bytes(block);
    for (const FieldFacts& field : fields) {
        const std::vector<std::uint8_t> descriptor = descriptor_bytes(field);
        bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    }
    // The mark must directly follow the last descriptor to agree with the header length. With one
    // field it lands at offset 64 and the next byte at 65, the header length, where a first record
    // would start.
    bytes.push_back(k_descriptors_end_mark);
    bytes.push_back(k_end_of_file_mark);
    return bytes;
}

bool own_descriptors_rebuild(const TableFacts& facts) {
    // The optional is tested before it is read.
    return facts.fields_record_length && *facts.fields_record_length <= 0xFFFF &&
           facts.records.rule != RecordsStart::not_found &&
           facts.records.start < k_most_rebuilt_bytes && rebuilt_from_templates(facts.kind);
}

std::vector<std::uint8_t> own_header_block(const TableFacts& facts,
                                           std::span<const std::uint8_t> stored, HeaderDate today,
                                           std::uint32_t count) {
    // False for dBASE III as well as for a damaged version byte: in both cases the version is
    // worked out again from the fields, so a stored 03 becomes 83 when a memo field is present.
    const bool own_kind = facts.kind && *facts.kind != TableKind::dbase3;
    const bool block_kept = facts.kind.has_value();
    const bool date_kept = is_update_date(facts.year_byte, facts.month, facts.day);
    const HeaderDate date = date_kept ? HeaderDate{facts.year_byte, facts.month, facts.day} : today;
    // The start and record length come from where the records were found, not from the field
    // count, so a header with an extra byte behind its end mark keeps its records in place.
    const HeaderBlock block = {own_kind ? facts.version : version_for_fields(facts.fields),
                               date.year_byte,
                               date.month,
                               date.day,
                               count,
                               static_cast<std::uint16_t>(facts.records.start),
                               static_cast<std::uint16_t>(facts.records.record_length)};
    std::vector<std::uint8_t> bytes = header_block_bytes(block);
    if (block_kept) {
        // Replaces the zeros header_block_bytes left there; `stored` must hold at least 32 bytes.
        std::copy(stored.begin() + 12, stored.begin() + k_header_record_size, bytes.begin() + 12);
    }
    return bytes;
}
