// A memo file beside a table; see memo_file.h.
#include "dbase/memo_file.h"

#include <algorithm>
#include <cctype>

#include "dbase/problem_codes.h"
#include "dbase/record_values.h"
#include "runtime/values/count_text.h"

namespace {

// Stands in for the block size when a .DBT gives 0 in bytes 20-21; read_memo_header puts it in, so
// the divisions by the block size hold for that kind too.
constexpr std::uint32_t k_dbase3_block = 512;
// Caps the records looked at by their bytes: with records of 100 bytes the first 40 are read, 4000
// bytes.
constexpr std::uint64_t k_most_pointer_bytes = 4 * 1024;
// How far a dBASE III memo is searched for its end; one that runs on longer without a 1A is taken
// as whole.
constexpr std::uint64_t k_most_memo_bytes = 64 * 1024;
constexpr std::uint8_t k_memo_end = 0x1A;

// Goes from the last byte to the first, so that the first ends up lowest: 00 02 gives 0x0200, 512.
// Four bytes at most fit; from a longer span the highest would be shifted out. An empty span gives
// 0.
std::uint32_t little_endian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    // The test looks at the index before it is lowered, so byte 0 is still taken and the unsigned
    // index is not used once it has wrapped.
    for (std::size_t at = bytes.size(); at-- > 0;) value = value << 8 | bytes[at];
    return value;
}

// The first byte ends up highest: 00 40 gives 64. As with little_endian, four bytes at most fit.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (const std::uint8_t byte : bytes) value = value << 8 | byte;
    return value;
}

// The first block a memo may start at: the one behind the 512-byte header.
std::uint32_t first_memo_block(const MemoHeader& header) {
    // Rounds up: blocks of 64 bytes give (512 + 63) / 64 = 8, blocks of 1024 give 1. The block
    // size must not be 0, which read_memo_header sees to, and as it comes from two bytes the sum
    // cannot overflow.
    return (k_memo_header_bytes + header.block_size - 1) / header.block_size;
}

// A pointer as a memo field holds it: the block, 0 for none, or none where it is no number.
std::optional<std::uint32_t> pointer_of(std::span<const std::uint8_t> value, bool binary) {
    // A binary pointer has no unreadable values, only a wrong width: a field that is not 4 bytes
    // long gives none.
    if (binary) return value.size() == 4 ? std::optional(little_endian(value)) : std::nullopt;
    // Wider than the result, so that one more digit on a value that passed the check below cannot
    // overflow.
    std::uint64_t block = 0;
    bool digits = false;
    for (const std::uint8_t byte : value) {
        // Blanks and zero bytes before the digits are skipped, and the first one behind them ends
        // the number. A field of nothing but these gives 0, which means no memo, not a fault.
        if (byte == ' ' || byte == 0) {
            if (digits) break;
            continue;
        }
        if (!std::isdigit(byte)) return std::nullopt;
        digits = true;
        block = block * 10 + (byte - '0');
        // 4294967295 still passes; 4294967296 does not fit a block number and gives none.
        if (block > 0xFFFFFFFF) return std::nullopt;
    }
    return static_cast<std::uint32_t>(block);
}

// Whether the memo at `block` is whole: dBASE III's ends with 1A before the file does,
// dBASE IV's and FoxPro's hold their length in a block header, and the file holds it.
bool memo_whole(const TableReader& memo, const MemoHeader& header, std::uint32_t block) {
    // Widened before the multiplication, as a block number times its size can pass 32 bits. The
    // caller must have checked that the block is below the count of blocks: then this offset lies
    // inside the file, and the subtraction below cannot wrap.
    const std::uint64_t at = std::uint64_t{block} * header.block_size;
    if (header.kind == MemoKind::dbase3) {
        const std::uint64_t length = std::min(k_most_memo_bytes, memo.size - at);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        memo.read(at, bytes);
        // Without a 1A, a full 64 KiB means only that the end was not reached, so the memo passes;
        // a shorter piece ran to the end of the file, and the memo is cut.
        return std::find(bytes.begin(), bytes.end(), k_memo_end) != bytes.end() ||
               length == k_most_memo_bytes;
    }
    std::uint8_t head[8];
    // Must come before the read, which needs all 8 bytes: a block at 1024 in a file of 1030 bytes
    // has only 6 and counts as cut.
    if (at + 8 > memo.size) return false;
    memo.read(at, head);
    const std::uint64_t length = header.kind == MemoKind::foxpro
                                     ? big_endian(std::span(head).subspan(4, 4))
                                     : little_endian(std::span(head).subspan(4, 4));
    // A dBASE IV block in use begins with FF FF; without them the length behind is not trusted,
    // and the memo is told as cut short.
    if (header.kind == MemoKind::dbase4 && !(head[0] == 0xFF && head[1] == 0xFF)) return false;
    // dBASE IV counts its 8 bytes of block header in the length; FoxPro does not.
    const std::uint64_t end = at + (header.kind == MemoKind::foxpro ? 8 + length : length);
    // The end is the offset behind the last byte, so a memo that ends with the file is whole. At
    // 512, a FoxPro length of 100 and a dBASE IV length of 108 both end at 620.
    return end <= memo.size;
}

// One kind of pointer fault, gathered over the records so that it becomes one finding and not one
// for each record.
struct PointerFault {
    const char* code;
    const char* what;  // after "the memo pointers of records ..."
    std::vector<std::uint64_t> records;
    std::uint64_t total = 0;
};

// The list stops growing at k_most_records_named while the total goes on, so the text can name the
// first ones and still tell how many there are.
void count_fault(PointerFault& fault, std::uint64_t record) {
    if (fault.records.size() < k_most_records_named) fault.records.push_back(record);
    ++fault.total;
}

// Walks the first records field by field, sorts each faulty pointer into one of four kinds, and
// makes a finding of each kind that occurred. The header must have a block size above 0, and
// `blocks` must be the file's size in such blocks, rounded up.
std::vector<Finding> pointer_problems(const TableReader& memo, const MemoHeader& header,
                                      std::uint64_t blocks, const std::string& shown,
                                      const MemoPointers& pointers) {
    PointerFault unreadable = {codes::memo_pointer_unreadable, "are no block numbers in", {}};
    PointerFault in_header = {codes::memo_pointer_in_header, "point into the header of", {}};
    PointerFault past_end = {codes::memo_pointer_past_end, "point past the end of", {}};
    PointerFault cut = {codes::memo_cut_short, "lead to memos cut short in", {}};
    // Keeps the division below from a record length of 0 and the subtraction from wrapping where
    // the records would start behind the table's end.
    if (pointers.record_length == 0 || pointers.start >= pointers.table->size) return {};
    // The smallest of the stated count, the whole records the table has room for, and the cap. A
    // record longer than 4 KiB would make the cap 0, so one is read all the same.
    const std::uint64_t records =
        std::min({pointers.count, (pointers.table->size - pointers.start) / pointers.record_length,
                  std::max<std::uint64_t>(1, k_most_pointer_bytes / pointers.record_length)});
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(records * pointers.record_length));
    pointers.table->read(pointers.start, bytes);
    for (std::uint64_t k = 0; k < records; ++k) {
        const std::span<const std::uint8_t> record = std::span<const std::uint8_t>(bytes).subspan(
            static_cast<std::size_t>(k * pointers.record_length), pointers.record_length);
        // A zeroed record, or a 1A where the flag should be, holds no pointers to judge. The
        // record is passed over, but the walk goes on and the numbering stays.
        if (record[0] == 0 || record[0] == k_memo_end) continue;
        std::size_t at = 1;
        for (const FieldFacts& field : pointers.fields) {
            // Fields that take more than the record length end the walk here, before the subspan
            // below would reach outside the record.
            if (at + field.length > record.size()) break;
            if (field.type == 'M' || field.type == 'G') {
                const std::optional<std::uint32_t> block =
                    pointer_of(record.subspan(at, field.length), pointers.binary);
                // The order of these tests matters: memo_whole may be asked only about a block
                // inside the file, and a pointer counts under the first fault that fits. Block 0
                // is no memo and passes them all.
                if (!block) {
                    count_fault(unreadable, k + 1);
                } else if (*block != 0 && *block < first_memo_block(header)) {
                    // With blocks of 64 bytes the header takes blocks 0 to 7, so a pointer to 5
                    // lands here.
                    count_fault(in_header, k + 1);
                } else if (*block != 0 && *block >= blocks) {
                    // Blocks count from 0: in a file of 2 blocks, 1 is the last and 2 is already
                    // past the end.
                    count_fault(past_end, k + 1);
                } else if (*block != 0 && !memo_whole(memo, header, *block)) {
                    count_fault(cut, k + 1);
                }
            }
            at += field.length;
        }
    }
    std::vector<Finding> problems;
    // The findings come in this fixed order, whichever record showed a fault first.
    for (const PointerFault* fault : {&unreadable, &in_header, &past_end, &cut}) {
        if (fault->total == 0) continue;
        problems.push_back({fault->code, "the memo pointers of " +
                                             records_named_text(fault->records, fault->total) +
                                             " " + fault->what + " of " + shown + " (" +
                                             count_text(blocks, "block") + " of " +
                                             count_text(header.block_size, "byte") + ")."});
    }
    return problems;
}

}  // namespace

std::optional<MemoHeader> read_memo_header(const TableReader& memo, bool fpt) {
    // Checked first, so that the read below asks only for bytes the file has.
    if (memo.size < k_memo_header_bytes) return std::nullopt;
    std::uint8_t head[k_memo_header_bytes];
    memo.read(0, head);
    const std::span<const std::uint8_t> bytes(head);
    MemoHeader header = {};
    if (fpt) {
        // FoxPro holds the next free block in bytes 0-3 and the block size in bytes 6-7, high byte
        // first.
        header = {MemoKind::foxpro, big_endian(bytes.subspan(0, 4)),
                  big_endian(bytes.subspan(6, 2))};
    } else {
        const std::uint32_t block = little_endian(bytes.subspan(20, 2));
        header = {block == 0 ? MemoKind::dbase3 : MemoKind::dbase4,
                  little_endian(bytes.subspan(0, 4)), block == 0 ? k_dbase3_block : block};
    }
    // Only an .FPT can still have 0 here, as the .DBT branch has put 512 in its place. Later code
    // divides by the block size and relies on this.
    if (header.block_size == 0) return std::nullopt;
    return header;
}

std::uint8_t memo_table_version(MemoKind kind) {
    switch (kind) {
        case MemoKind::dbase3: return 0x83;
        case MemoKind::dbase4: return 0x8B;
        case MemoKind::foxpro: return 0xF5;
    }
    return 0x83;
}

const char* memo_kind_name(MemoKind kind) {
    switch (kind) {
        case MemoKind::dbase3: return "dBASE III";
        case MemoKind::dbase4: return "dBASE IV";
        case MemoKind::foxpro: return "FoxPro";
    }
    return "dBASE III";
}

// Reads the header first, then holds its next free block against the blocks in the file, then
// follows the table's pointers. Without a header the later steps have no block size to work with,
// so that one problem is all that is told.
MemoJudgement judge_memo_file(const TableReader& memo, bool fpt, const std::string& shown,
                              const std::optional<MemoPointers>& pointers) {
    MemoJudgement judged;
    judged.header = read_memo_header(memo, fpt);
    if (!judged.header) {
        // The header is refused for two reasons only, so the size alone tells which of them to
        // name.
        judged.problems.push_back(
            {codes::memo_header_unreadable,
             memo.size < k_memo_header_bytes
                 ? "the memo file " + shown + " is " + count_text(memo.size, "byte") +
                       " long, shorter than its 512-byte header: its memos are lost."
                 : "the memo file " + shown +
                       " gives 0 as its block size: its memos cannot "
                       "be found."});
        return judged;
    }
    const MemoHeader& header = *judged.header;
    // Rounds up: 1025 bytes in blocks of 512 are 3 blocks, the last with a single byte.
    judged.blocks = (memo.size + header.block_size - 1) / header.block_size;
    // A next free block equal to the count is right, as it is the one just behind the last: 2
    // blocks, 0 and 1, go with a next free block of 2.
    if (header.next_free > judged.blocks) {
        judged.problems.push_back(
            {codes::memo_file_short, "the memo file " + shown +
                                         " is cut short: its header puts the next "
                                         "free block at " +
                                         std::to_string(header.next_free) + ", but it holds " +
                                         count_text(judged.blocks, "block") + " of " +
                                         count_text(header.block_size, "byte") +
                                         ": the memos behind its end are lost."});
    } else if (header.next_free < judged.blocks || header.next_free < first_memo_block(header)) {
        const auto right = static_cast<std::uint32_t>(
            std::max<std::uint64_t>(judged.blocks, first_memo_block(header)));
        judged.problems.push_back({codes::memo_next_free_wrong,
                                   "the memo file " + shown + " puts its next free block at " +
                                       std::to_string(header.next_free) + ", but it holds " +
                                       count_text(judged.blocks, "block") +
                                       ": the next memo written would go over "
                                       "those behind it (a repair sets it to " +
                                       std::to_string(right) + ")."});
        // Set in this branch alone: a file cut short gets a problem but no value to mend it with.
        judged.next_free_mend = right;
    }
    // Judged even where the next free block is wrong, since the pointers are held against the
    // file's size and not against that number.
    if (pointers) {
        for (Finding& problem : pointer_problems(memo, header, judged.blocks, shown, *pointers)) {
            judged.problems.push_back(std::move(problem));
        }
    }
    return judged;
}

// 18 gives 12 00 00 00 for a .DBT and 00 00 00 12 for an .FPT, the same orders in which
// read_memo_header reads the number back.
std::vector<std::uint8_t> next_free_bytes(MemoKind kind, std::uint32_t value) {
    std::vector<std::uint8_t> bytes(4);
    for (std::size_t at = 0; at < 4; ++at) {
        const auto byte = static_cast<std::uint8_t>(value >> (8 * at));
        bytes[kind == MemoKind::foxpro ? 3 - at : at] = byte;
    }
    return bytes;
}

bool table_has_memos(std::uint8_t version, std::span<const FieldFacts> fields) {
    // These versions settle it without a look at the fields, so it holds also where no fields
    // could be read. The Visual FoxPro versions are not among them: there a field of type M or G
    // must show it.
    if (version == 0x83 || version == 0x8B || version == 0xCB || version == 0xF5) return true;
    return std::any_of(fields.begin(), fields.end(), [](const FieldFacts& field) {
        return field.type == 'M' || field.type == 'G';
    });
}

// Goes by the version byte alone. The versions 83, 8B and CB, which table_has_memos also takes for
// tables with memos, give false here.
bool memos_in_fpt(std::uint8_t version) {
    return version == 0xF5 || version == 0x30 || version == 0x31 || version == 0x32;
}
