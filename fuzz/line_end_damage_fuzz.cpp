// Fuzz target: any bytes as a table a line-end conversion may have passed through, with any
// records' start and record length. The look reads the table once, inside it; the bytes it
// calls inserted are each a 0D right before a 0A, in order; the view without them reads, whole
// or in any piece, as the table with exactly those bytes taken out; and where it says the
// records are restored, every flag of the view is a blank or `*` up to one final 1A, and the
// records it counts fill the view.
//
// Input: the record length (2 bytes, low first; 0 taken as 1), the records' start (2 bytes),
// then the table's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "dbase/line_end_damage.h"
#include "dbase/table_analysis.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto record_length = static_cast<std::uint32_t>(std::max(data[0] | data[1] << 8, 1));
    const std::uint64_t start = static_cast<std::uint64_t>(data[2] | data[3] << 8);
    const std::span<const std::uint8_t> bytes(data + 4, size - 4);
    const TableReader over = table_reader_over(bytes);
    std::uint64_t bytes_read = 0;
    const TableReader table = {
        over.size, [&](std::uint64_t offset, std::span<std::uint8_t> into) {
            require(offset <= bytes.size() && into.size() <= bytes.size() - offset);
            bytes_read += into.size();
            over.read(offset, into);
        }};
    const LineEndDamage damage = find_line_end_damage(table, start, record_length);
    require(damage.scan == LineEndScan::scanned && bytes_read == bytes.size());
    if (!damage.found) {
        require(damage.inserted == 0 && damage.offsets.empty() && !damage.restores &&
                damage.repaired_size == bytes.size());
        return 0;
    }
    require(damage.listed && damage.offsets.size() == damage.inserted);
    require(damage.repaired_size == bytes.size() - damage.inserted);
    for (std::size_t i = 0; i < damage.offsets.size(); ++i) {
        const std::uint64_t at = damage.offsets[i];
        require(at + 1 < bytes.size() && bytes[at] == 0x0D && bytes[at + 1] == 0x0A);
        require(i == 0 || damage.offsets[i - 1] < at);
        if (i < damage.first_offsets.size()) require(damage.first_offsets[i] == at);
    }
    require(damage.first_offsets.size() ==
            std::min(damage.offsets.size(), k_line_end_offsets_shown));

    std::vector<std::uint8_t> expected;
    std::size_t next = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (next < damage.offsets.size() && damage.offsets[next] == at) {
            ++next;
        } else {
            expected.push_back(bytes[at]);
        }
    }
    const TableReader view = without_inserted_bytes(table, damage.offsets);
    require(view.size == expected.size());
    std::vector<std::uint8_t> whole(expected.size() + 3, 0xEE);
    view.read(0, whole);
    for (std::size_t at = 0; at < whole.size(); ++at) {
        require(whole[at] == (at < expected.size() ? expected[at] : 0));
    }
    // A piece from each place, as long as the input's first byte says.
    const std::size_t piece_length = 1 + data[0] % 17;
    for (std::size_t from = 0; from < expected.size(); from += 1 + data[1] % 5) {
        std::vector<std::uint8_t> piece(piece_length);
        view.read(from, piece);
        for (std::size_t i = 0; i < piece_length; ++i) {
            require(piece[i] == (from + i < expected.size() ? expected[from + i] : 0));
        }
    }
    if (damage.restores) {
        const bool end_byte = expected.size() > start && expected.back() == 0x1A &&
                              (expected.size() - 1 - start) % record_length == 0;
        const std::uint64_t records_end = expected.size() - (end_byte ? 1 : 0);
        require(records_end >= start &&
                records_end - start == damage.repaired_count * record_length);
        for (std::uint64_t flag = start; flag < records_end; flag += record_length) {
            require(expected[flag] == ' ' || expected[flag] == '*');
        }
    } else {
        require(damage.repaired_count == 0);
    }
    return 0;
}
