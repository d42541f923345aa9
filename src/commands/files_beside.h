// The files beside a table, by its name: its code page file (.cpg, as GIS tools write it), its
// memo file (.DBT, or .FPT for FoxPro), a shapefile's index and shapes (.shx, .shp) and its
// production index (.MDX, or FoxPro's .CDX). Each is found by the table's stem and its
// extension in any letter case, opened read-only by the same safe open as the table (regular
// files only, command_files.h), and judged by the pure rules of dbase/ (code_page.h,
// memo_file.h, shape_counts.h); what they tell is said as problems and notes, the names quoted
// as every report quotes them. Nothing here writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_files.h"
#include "commands/path_parts.h"
#include "dbase/code_page.h"
#include "dbase/finding.h"
#include "dbase/memo_file.h"
#include "dbase/repair_plan.h"
#include "dbase/repair_planner.h"
#include "dbase/shape_counts.h"
#include "dbase/table_analysis.h"

// `letters` in the case of `model`, letter by letter; a letter whose model is none kept.
std::string in_case_of(std::string letters, const std::string& model);

// The file beside the table at `table_path` with its stem and the three-letter `extension`, the
// whole name in any letter case, as the folder's listing has it: the spelling with the table's
// stem as it stands and the extension in the case of the table's own first. One that is a
// regular file, or a link to one. Where the folder cannot be listed, the stem as it stands or
// wholly in lower or upper case, with every spelling of the extension, is looked for by name.
std::optional<std::string> file_beside(const std::string& table_path, const std::string& extension);

// Keeps the folder listings file_beside makes while it lives, so that a check of many tables
// in one folder lists it once; without one, each look lists the folder anew. The commands make
// one for a run, over which the files beside a table are only read.
class FolderListings {
  public:
    FolderListings();
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;
};
// The name such a file would have: the stem, and `extension` in the table's extension's case.
std::string name_beside(const std::string& table_path, const std::string& extension);

// The most bytes of a .cpg read.
inline constexpr std::uint64_t k_most_code_page_file_bytes = 256;

struct CodePageFile {
    std::string path;
    std::string text;                  // as it stands, blanks trimmed
    std::optional<CodePageName> name;  // none where it names no code page known here
};

struct MemoFileBeside {
    std::string path;
    bool fpt;
    std::uint64_t size;
    MemoJudgement judged;
};

struct ShapeFilesBeside {
    std::optional<std::string> shx_path;
    std::optional<ShapeFileHead> shx;
    std::optional<std::uint64_t> shapes;  // (its size - 100) / 8
    std::optional<std::string> shp_path;
    std::optional<ShapeFileHead> shp;
};

struct FilesBeside {
    bool has_header = false;
    std::uint8_t flags_byte = 0;      // header byte 28
    std::uint8_t code_page_byte = 0;  // header byte 29
    std::optional<CodePageFile> cpg;
    std::optional<TextSample> text;  // the records' text, where the fields and records are known
    bool memos_expected = false;
    std::optional<MemoFileBeside> memo;
    std::optional<ShapeFilesBeside> shapes;
    bool index_flag = false;  // byte 28 says a production index is kept
    std::string index_name;   // the index it needs: T.MDX, or T.CDX for FoxPro
    bool index_present = false;
    std::vector<Finding> problems;  // a missing or damaged memo file, a count that differs
    std::vector<Finding> notes;     // the code page, the index flag, the version of a memo table
};

// What lies beside the table at `path`, whose analysis is `facts`; failures to read one of
// those files throw CommandFailure.
FilesBeside look_beside(const std::string& path, const TableReader& table, const TableFacts& facts);

// The memo file beside the table, by the kind its header says; none where there is none or its
// header cannot be read.
std::optional<MemoKind> memo_kind_beside(const std::string& path);
// The memo file beside the table at `table_path`: the same name with the extension DBT or FPT
// in any letter case, where one is a regular file (a link to one counts); the one whose letters
// match the table's extension's case first.
std::optional<std::string> memo_file_beside(const std::string& table_path);
// Which memo file lies beside the table at `path`: a .FPT, a .DBT of dBASE III or of dBASE IV
// (by its header), or none.
MemoFile memo_beside(const std::string& path);
// How many blocks the memo file beside the table at `path` holds, 0 where there is none or it
// cannot be opened: in blocks of the size its header states (512 for dBASE III's; a byte for a
// .FPT whose header states none), so that a memo pointer past them can be told.
std::uint64_t memo_blocks_beside(const std::string& path);

// The code page the .cpg beside the table gives byte 29, and the words that say so; none where
// there is no .cpg, or it names nothing known here. UTF-8 gives the value 0: no value of byte 29
// names it.
struct CodePageFromFile {
    std::uint8_t driver;
    std::string said;  // "'T.CPG' names code page 1252"
};
std::optional<CodePageFromFile> code_page_from_file_beside(const std::string& path);

// The mend of the memo file beside a table whose next free block lies inside the blocks it
// holds: the 4 bytes at its start, old and new.
struct MemoMend {
    std::string path;
    std::uint64_t size;  // the memo file's length when it was judged
    MemoKind kind;
    std::uint32_t next_free;  // as it stands
    std::uint32_t mended;     // as the repair leaves it
    ByteRange range;
};
// None where there is no memo file, or its next free block is right or cannot be told.
std::optional<MemoMend> memo_mend_beside(const std::string& path);

// "code page 1252 (byte 29 = 03)", "not stated (byte 29 = 00); the text reads as UTF-8", ...
std::string code_page_line(const FilesBeside& beside);
// Counts with a comma between each three digits: "4,000".
std::string grouped_number(std::uint64_t value);
