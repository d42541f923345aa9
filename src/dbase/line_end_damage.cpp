// Bytes a line-end conversion inserted into a table; see line_end_damage.h.
#include "dbase/line_end_damage.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <optional>

#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "dbase/problem_codes.h"
#include "runtime/values/count_text.h"

namespace {

constexpr std::uint8_t k_carriage_return = 0x0D;
constexpr std::uint8_t k_line_feed = 0x0A;
// The pieces the file is read in, so that memory stays the same whatever its size.
constexpr std::uint64_t k_scan_piece = std::uint64_t{1} << 20;

// The deletion flags of records from `start`, every `length` bytes, watched as the bytes go by
// in order, up to the first 1A that stands at one: whether each is a blank or `*`, and how the
// records end.
struct FlagWatch {
    std::uint64_t start;
    std::uint32_t length;
    std::uint64_t next_flag;
    std::optional<std::uint64_t> unsound;   // the first flag that is neither, before any 1A
    std::optional<std::uint64_t> end_byte;  // the first 1A at a flag: the records end there

    void see(std::uint64_t offset, std::uint8_t byte) {
        if (offset != next_flag || end_byte) return;
        next_flag += length;
        if (byte == k_record_kept || byte == k_record_deleted) return;
        if (byte == k_end_of_file_mark) {
            end_byte = offset;
        } else if (!unsound) {
            unsound = offset;
        }
    }

    // The records lie in place: every flag sound, and the records end at a 1A (whatever lies
    // behind it) or with the file.
    bool in_place(std::uint64_t size) const {
        if (unsound || size < start) return false;
        return end_byte || (size - start) % length == 0;
    }

    // And nothing follows them but that one 1A.
    bool fill(std::uint64_t size) const {
        return in_place(size) && (!end_byte || *end_byte == size - 1);
    }
};

}  // namespace

LineEndDamage find_line_end_damage(const TableReader& table, std::uint64_t records_start,
                                   std::uint32_t record_length) {
    assert(record_length >= 1);
    LineEndDamage damage = {LineEndScan::scanned, false, 0, {}, {}, false, false, table.size, 0};
    if (table.size > k_most_line_end_scan_bytes) {
        damage.scan = LineEndScan::too_large;
        return damage;
    }
    FlagWatch as_stands = {records_start, record_length, records_start, {}, {}};
    FlagWatch taken_out = as_stands;
    std::uint64_t pairs = 0;
    std::uint64_t kept = 0;  // the bytes passed on to the view without the inserted ones
    // A 0D is held back until the byte behind it says whether it was inserted.
    bool held_back = false;
    std::vector<std::uint8_t> piece(
        static_cast<std::size_t>(std::min(k_scan_piece, std::max<std::uint64_t>(table.size, 1))));
    for (std::uint64_t at = 0; at < table.size;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), table.size - at));
        table.read(at, std::span<std::uint8_t>(piece.data(), length));
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint64_t offset = at + i;
            const std::uint8_t byte = piece[i];
            as_stands.see(offset, byte);
            if (held_back) {
                held_back = false;
                if (byte == k_line_feed) {
                    ++pairs;
                    if (damage.first_offsets.size() < k_line_end_offsets_shown) {
                        damage.first_offsets.push_back(offset - 1);
                    }
                    if (damage.offsets.size() < k_most_line_end_insertions) {
                        damage.offsets.push_back(offset - 1);
                    }
                } else {
                    taken_out.see(kept++, k_carriage_return);
                }
            }
            if (byte == k_carriage_return) {
                held_back = true;
            } else {
                taken_out.see(kept++, byte);
            }
        }
        at += length;
    }
    if (held_back) taken_out.see(kept++, k_carriage_return);

    if (pairs == 0 || as_stands.in_place(table.size)) {
        return {LineEndScan::scanned, false, 0, {}, {}, false, false, table.size, 0};
    }
    damage.found = true;
    damage.inserted = pairs;
    damage.listed = pairs <= k_most_line_end_insertions;
    if (!damage.listed) damage.offsets = {};
    damage.repaired_size = kept;
    damage.restores = taken_out.fill(kept);
    if (damage.restores) {
        const std::uint64_t end_byte = taken_out.end_byte ? 1 : 0;
        damage.repaired_count = (kept - end_byte - records_start) / record_length;
    }
    return damage;
}

TableReader without_inserted_bytes(const TableReader& table, std::vector<std::uint64_t> offsets) {
    assert(offsets.size() <= table.size);
    auto taken = std::make_shared<const std::vector<std::uint64_t>>(std::move(offsets));
    const std::uint64_t size = table.size - taken->size();
    return {size, [table, taken, size](std::uint64_t offset, std::span<std::uint8_t> into) {
                const std::vector<std::uint64_t>& out = *taken;
                // The taken-out byte i would stand at out[i] - i in the view, which never
                // decreases with i: those before offset r are the ones placed at r or before.
                std::size_t low = 0;
                std::size_t high = out.size();
                while (low < high) {
                    const std::size_t middle = low + (high - low) / 2;
                    if (out[middle] - middle <= offset) {
                        low = middle + 1;
                    } else {
                        high = middle;
                    }
                }
                std::size_t next = low;
                std::size_t done = 0;
                std::uint64_t at = offset;
                while (done < into.size() && at < size) {
                    const std::uint64_t original = at + next;
                    std::uint64_t run = std::min<std::uint64_t>(into.size() - done, size - at);
                    if (next < out.size()) run = std::min(run, out[next] - original);
                    table.read(original, into.subspan(done, static_cast<std::size_t>(run)));
                    done += static_cast<std::size_t>(run);
                    at += run;
                    while (next < out.size() && out[next] - next <= at) ++next;
                }
                std::fill(into.begin() + static_cast<std::ptrdiff_t>(done), into.end(), 0);
            }};
}

TableReader line_end_head_view(const TableReader& table) {
    // One byte more than the head, to see a 0A right behind its last 0D.
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(table.size, k_most_head_bytes + 1)));
    table.read(0, head);
    std::vector<std::uint64_t> offsets;
    for (std::size_t at = 0; at + 1 < head.size(); ++at) {
        if (head[at] == k_carriage_return && head[at + 1] == k_line_feed) offsets.push_back(at);
    }
    return without_inserted_bytes(table, std::move(offsets));
}

std::optional<LineEndDamage> line_end_damage_of(const TableReader& table, const TableFacts& facts) {
    if (!facts.descriptors_read || !facts.has_header || table.size > k_most_line_end_scan_bytes) {
        return std::nullopt;
    }
    const RecordsLayout& records = facts.records;
    // A conversion breaks the flags' period from the first record that held a 0A on: the
    // records are then not found, or their values do not read. A cut record alone is no sign
    // of one, and the whole file is not read for it.
    const bool in_place = records.rule != RecordsStart::not_found &&
                          (!facts.values || most_values_read(*facts.values));
    if (in_place && facts.end_mark) return std::nullopt;
    const TableFacts head = analyze_table(line_end_head_view(table));
    if (!head.fields_record_length || head.record_length == 0 ||
        !is_header_length_of_fields(head.header_length)) {
        return std::nullopt;
    }
    LineEndDamage damage = find_line_end_damage(table, head.header_length, head.record_length);
    if (!damage.found) return std::nullopt;
    return damage;
}

Finding line_end_problem(const LineEndDamage& damage) {
    std::string offsets;
    for (const std::uint64_t at : damage.first_offsets) {
        offsets += (offsets.empty() ? "" : ", ") + std::to_string(at);
    }
    const std::string more = damage.inserted > damage.first_offsets.size() ? ", ..." : "";
    return {codes::line_ends_converted,
            "a text-mode transfer put a 0D before every 0A: " +
                count_text(damage.inserted, "inserted byte") + " (at " + offsets + more +
                "), and the records no longer lie where the header puts them; " +
                (damage.restores
                     ? "a copy without them holds every record (repair --output NEW.DBF)."
                     : "taking them out does not put every record back: restore it from a copy.")};
}
