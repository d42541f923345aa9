// A memo file beside a table, as its header and the table's memo pointers say: which kind it
// is (dBASE III's .DBT of 512-byte blocks, dBASE IV's .DBT with its block size, FoxPro's .FPT,
// its numbers big-endian), where its next free block lies against its size, and whether the
// memo fields (M, G) of the records point at blocks it holds.
//
// Pure: the memo file's bytes come through a TableReader, the names as they are to be printed.
// Blocks count from 0, the header taking the first 512 bytes; records are numbered from 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbase/field.h"
#include "dbase/finding.h"
#include "dbase/table_reader.h"

inline constexpr std::uint32_t k_memo_header_bytes = 512;

enum class MemoKind { dbase3, dbase4, foxpro };

struct MemoHeader {
    MemoKind kind;
    std::uint32_t next_free;   // the block the next memo goes to
    std::uint32_t block_size;  // bytes; 512 for dBASE III
};

// The header of a memo file whose extension is FPT (`fpt`) or DBT. A .DBT with a block size in
// bytes 20-21 is dBASE IV's, one without dBASE III's. None where the file is shorter than its
// header, or its block size is 0.
std::optional<MemoHeader> read_memo_header(const TableReader& memo, bool fpt);

// The version byte a table takes for its memo file: 83 (dBASE III), 8B (dBASE IV), F5 (FoxPro).
std::uint8_t memo_table_version(MemoKind kind);
// "dBASE III", "dBASE IV", "FoxPro".
const char* memo_kind_name(MemoKind kind);

// The memo file judged: its problems, each with a stable code, and where its next free block
// lies inside the blocks it holds, the value it should hold.
struct MemoJudgement {
    std::optional<MemoHeader> header;
    std::uint64_t blocks = 0;  // blocks the file holds, a last one in part counted
    std::vector<Finding> problems;
    std::optional<std::uint32_t> next_free_mend;
};

// Where its memo pointers lie among the table's records: `count` records of `record_length`
// bytes from `start`, with `fields` behind each deletion flag. At most the first 4 KiB of
// records is read, in one read, and 64 KiB of each memo.
struct MemoPointers {
    const TableReader* table;
    std::span<const FieldFacts> fields;
    std::uint64_t start;
    std::uint32_t record_length;
    std::uint64_t count;
    bool binary;  // Visual FoxPro: 4-byte block numbers, low byte first
};

// The memo file `memo`, named `shown` (quoted as printed), with its extension FPT (`fpt`) or
// DBT, against the table's pointers (none where the fields are not known).
MemoJudgement judge_memo_file(const TableReader& memo, bool fpt, const std::string& shown,
                              const std::optional<MemoPointers>& pointers);

// The 4 bytes the next free block is held in at offset 0 for `value`: low byte first in a
// .DBT, high byte first in an .FPT.
std::vector<std::uint8_t> next_free_bytes(MemoKind kind, std::uint32_t value);

// Whether a table of version `version` with `fields` keeps memos: version 83, 8B, CB, F5, or
// a memo field (M, G).
bool table_has_memos(std::uint8_t version, std::span<const FieldFacts> fields);
// Whether a table of that version keeps them in an .FPT (FoxPro and Visual FoxPro).
bool memos_in_fpt(std::uint8_t version);
