// The members of the dBASE family a version byte names, their names as the user reads them,
// which of them a template can rebuild, and whether a head is laid out as dBASE 7's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The members of the dBASE family, told by the version byte. They share the 32-byte header and
// its count, header length and record length; all but dBASE 7 have 32-byte field descriptors.
enum class TableKind {
    dbase3,         // 03, or 83 with memo fields (FoxPro writes 03 too)
    foxbase,        // 02, FB
    foxpro,         // F5: FoxPro with memo fields
    dbase4,         // 43, 63, 8B, CB
    visual_foxpro,  // 30, 31, 32
    dbase7,         // 04, 8C: 48-byte descriptors, not read here
};

// The kind whose version byte `version` is; none for a byte no member writes.
std::optional<TableKind> table_kind_of(std::uint8_t version);
// Its name, e.g. "Visual FoxPro".
const char* table_kind_name(TableKind kind);
// The kind and version as words, e.g. "a Visual FoxPro table (version 30)".
std::string table_kind_text(TableKind kind, std::uint8_t version);

// Whether a header of this kind can be rebuilt from a template: the members whose header is
// dBASE III's, 32n + 33 or 32n + 34 bytes. A table whose version byte is damaged is one.
bool rebuilt_from_templates(std::optional<TableKind> kind);

// Whether a head is laid out as dBASE 7 lays one out: a 68-byte block, then 48-byte field
// descriptors, the first named from a letter, and their end mark 0D inside the header length.
bool has_dbase7_layout(std::span<const std::uint8_t> head, std::uint16_t header_length);
