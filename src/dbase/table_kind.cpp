// The members of the dBASE family; see table_kind.h.
#include "dbase/table_kind.h"

#include "dbase/header_rules.h"
#include "runtime/values/hex_text.h"

namespace {

// Sorts version bytes into family members and answers what follows from the member: its name, and
// whether its header can be rebuilt. A byte found in no row yields no kind, which
// rebuilt_from_templates accepts. has_dbase7_layout ignores the version byte and judges the head
// by its bytes alone.
struct KindVersion {
    std::uint8_t version;
    TableKind kind;
};

// Each version byte stands in one row only, so the order of the rows does not affect the lookup.
constexpr KindVersion k_kind_versions[] = {
    {0x03, TableKind::dbase3},        {0x83, TableKind::dbase3},
    {0x02, TableKind::foxbase},       {0xFB, TableKind::foxbase},
    {0xF5, TableKind::foxpro},        {0x43, TableKind::dbase4},
    {0x63, TableKind::dbase4},        {0x8B, TableKind::dbase4},
    {0xCB, TableKind::dbase4},        {0x30, TableKind::visual_foxpro},
    {0x31, TableKind::visual_foxpro}, {0x32, TableKind::visual_foxpro},
    {0x04, TableKind::dbase7},        {0x8C, TableKind::dbase7},
};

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
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "dBASE III";
}

std::string table_kind_text(TableKind kind, std::uint8_t version) {
    return std::string("a ") + table_kind_name(kind) + " table (version " + hex_byte(version) + ")";
}

bool rebuilt_from_templates(std::optional<TableKind> kind) {
    return !kind || (*kind != TableKind::visual_foxpro && *kind != TableKind::dbase7);
}

bool has_dbase7_layout(std::span<const std::uint8_t> head, std::uint16_t header_length) {
    constexpr std::uint64_t k_block = 68;
    constexpr std::uint64_t k_descriptor = 48;
    // Stops at the shorter of the header length and the bytes given. One field puts a name at 68
    // and the end mark at 116.
    for (std::uint64_t at = k_block; at < header_length && at < head.size(); at += k_descriptor) {
        // A mark at 68 itself would mean no descriptors at all, which does not count as this
        // layout.
        if (head[at] == k_descriptors_end_mark) return at > k_block;
        const std::uint8_t first = head[at];
        if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) {
            return false;
        }
    }
    return false;
}
