// The files beside a table over the commands' in-memory machine: what check says of its code
// page, memo file, shapefile and index flag, and what repair and undo do with them: byte 29
// kept, taken from the template or a .cpg, or set by --codepage and never guessed; a memo
// file's next free block mended and put back with the table; --count shapes; the index flag
// cleared.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/command_support.h"

namespace {

using Json = nlohmann::json;

// NAME C(10), NOTES M: records of 21 bytes behind a header of 97, version 83.
const std::vector<FieldSpec> k_memo_fields = {{"NAME", 'C', 10, 0}, {"NOTES", 'M', 10, 0}};
// 32 bytes of file header, 32 for each of the two field descriptors and one terminator byte make
// 97.
constexpr std::size_t k_memo_start = 97;
// One deletion flag byte, then 10 bytes of NAME and 10 of NOTES.
constexpr std::size_t k_memo_record = 21;

// A memo table of `records` records whose memo k + 1 lies in block k + 1, and its .DBT.
Bytes memo_table(int records) {
    // The table is built as an ordinary one first; the version byte and the memo pointers are then
    // written over it, so both constants above must agree with k_memo_fields.
    Bytes table = dbase_file_of(k_memo_fields, records);
    table[0] = 0x83;
    for (int k = 0; k < records; ++k) {
        const std::string pointer = std::to_string(k + 1);
        // The 11 skips the deletion flag and NAME. For k = 0 the pointer field starts at 97 + 0 +
        // 11 = 108 and ends at 117.
        const std::size_t at = k_memo_start + k_memo_record * static_cast<std::size_t>(k) + 11;
        // Blanking all ten bytes first leaves nothing of the earlier content in front of a short
        // number.
        std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(at), 10, ' ');
        // The digits are right-aligned: the pointer 1 of the first record lands in byte 117, the
        // last of its field.
        std::copy(pointer.begin(), pointer.end(),
                  table.begin() + static_cast<std::ptrdiff_t>(at + 10 - pointer.size()));
    }
    return table;
}

// Builds a memo file whose block 0 is the header and whose blocks 1 to `memos` hold one short memo
// each. The header is sound only when next_free is memos + 1: four memos fill blocks 0 to 4, 2560
// bytes, so 5 is the next free one. Tests pass a smaller number to make it wrong.
Bytes dbase3_memo_file(std::uint32_t next_free, int memos) {
    Bytes memo(512 * static_cast<std::size_t>(memos + 1), 0);
    put_word(memo, 0, static_cast<int>(next_free));
    for (int k = 1; k <= memos; ++k) {
        const std::size_t at = 512 * static_cast<std::size_t>(k);
        memo[at] = 'n';
        // Two 1A bytes end a dBASE III memo, so each text here is the single letter before them.
        memo[at + 1] = 0x1A;
        memo[at + 2] = 0x1A;
    }
    return memo;
}

// Gives the report on one table from check's JSON. The exit status is not looked at, because check
// is also run on damaged tables; output that is not JSON makes the parse throw and fails the test.
Json checked(const std::string& path) {
    const CommandRun run = run_commands({"check", path, "--json"});
    return Json::parse(run.out)["files"][0];
}

// Keeps the order and any repeats of the findings, so a comparison with a whole list also fails on
// an extra, repeated or reordered code.
std::vector<std::string> codes_of(const Json& findings) {
    std::vector<std::string> codes;
    for (const Json& finding : findings) codes.push_back(finding["code"].get<std::string>());
    return codes;
}

// For tests that care about one code and let other findings stand beside it.
bool holds(const Json& findings, const std::string& code) {
    const std::vector<std::string> codes = codes_of(findings);
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// GoogleTest makes a new fixture for each test but not for each turn of a loop, so tests that loop
// over cases call memory_command_system_enter themselves.
class FilesBeside : public OnMemoryMachine {};

TEST_F(FilesBeside, AMemoFileIsFoundInAnyLetterCaseAndJudged) {
    struct MemoCase {
        const char* rule;
        const char* memo_name;  // none: no memo file
        Bytes memo;
        // The complete list expected, in order; an empty one means no problem at all.
        std::vector<std::string> problems;
    };
    // Three blocks are left, 0 to 2, while the header still says 5 and records 3 and 4 point to
    // blocks 3 and 4. That gives both a short file and pointers past its end, the latter reported
    // once for the two records.
    Bytes cut = dbase3_memo_file(5, 4);
    cut.resize(512 * 3);
    // In the last case the next free block is 2, which already holds the second memo, although the
    // file itself is whole.
    const MemoCase cases[] = {
        {"sound, in lower case", "T.dbt", dbase3_memo_file(5, 4), {}},
        {"sound, in upper case", "T.DBT", dbase3_memo_file(5, 4), {}},
        {"missing", nullptr, {}, {"memo_file_missing"}},
        {"cut short", "T.DBT", cut, {"memo_file_short", "memo_pointer_past_end"}},
        {"a next free block inside it", "T.DBT", dbase3_memo_file(2, 4), {"memo_next_free_wrong"}},
    };
    for (const MemoCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each case needs an empty machine: the missing case could not come out as missing if a
        // memo file of the cases before it were still there.
        memory_command_system_enter();
        memory_command_put("T.DBF", memo_table(4));
        if (c.memo_name) memory_command_put(c.memo_name, c.memo);
        const Json file = checked("T.DBF");
        EXPECT_EQ(codes_of(file["problems"]), c.problems) << file;
        if (c.memo_name) {
            // The path reported is the spelling the file really has, not one derived from the
            // table's name.
            EXPECT_EQ(file["beside"]["memo_file"]["path"], std::string(c.memo_name));
        }
    }
}

TEST_F(FilesBeside, AMemoFilesNextFreeBlockIsMendedAndPutBackWithTheTable) {
    Bytes table = memo_table(4);
    std::fill(table.begin() + 4, table.begin() + 8, 0);  // the count wiped too
    memory_command_put("T.DBF", table);
    // A next free block of 1 points at the first memo, while blocks 1 to 4 are all in use.
    const Bytes memo = dbase3_memo_file(1, 4);
    memory_command_put("T.DBT", memo);
    const Json before = checked("T.DBF");
    ASSERT_TRUE(before["repair_command"].is_string()) << before;

    const CommandRun repair = run_commands({"repair", "T.DBF"});
    ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_NE(repair.out.find("next free block set from 1 to 5"), std::string::npos) << repair.out;
    // The expected file differs from the damaged one in its first word only, so the comparison
    // also shows that no memo text was touched.
    Bytes mended = memo;
    put_word(mended, 0, 5);
    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBT"), mended), "same");
    EXPECT_EQ(codes_of(checked("T.DBF")["problems"]), std::vector<std::string>{});

    // One undo file covers both files: the memo file gets its 1 back and the table its wiped
    // count.
    const CommandRun undo = run_commands({"undo", "T.DBF.undo"});
    ASSERT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBT"), memo), "same");
    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), table), "same");
}

// Undo compares what the memo file holds now with what the repair wrote. The repair set 5 and the
// test then writes 9, so undo must stop before changing either file, not put the table back alone.
TEST_F(FilesBeside, AnUndoIsRefusedWholeWhereTheMemoFileChangedSince) {
    memory_command_put("T.DBF", memo_table(4));
    memory_command_put("T.DBT", dbase3_memo_file(1, 4));
    ASSERT_EQ(run_commands({"repair", "T.DBF"}).status, 0);
    Bytes changed = *memory_command_bytes("T.DBT");
    put_word(changed, 0, 9);
    rewrite_in_place("T.DBT", changed);
    // Taken after the repair, so the last check shows that the refused undo left the repaired
    // table as it was.
    const Bytes table = *memory_command_bytes("T.DBF");
    const CommandRun undo = run_commands({"undo", "T.DBF.undo"});
    EXPECT_EQ(undo.status, 1) << undo.out << undo.err;
    EXPECT_NE(undo.err.find("no longer holds the next free block"), std::string::npos) << undo.err;
    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBT"), changed), "same");
    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), table), "same");
}

TEST_F(FilesBeside, ADamagedVersionByteIsRebuiltFromTheMemoFilesKind) {
    struct VersionCase {
        const char* rule;
        Bytes memo;
        const char* memo_name;
        std::uint8_t version;
    };
    // Only the header tells the two kinds apart here: bytes 20 and 21 read low byte first as 0 + 2
    // * 256 = 512, where the dBASE III file has zeros. The memo blocks are the same in both cases.
    Bytes dbase4 = dbase3_memo_file(5, 4);
    dbase4[20] = 0;
    dbase4[21] = 2;  // blocks of 512 bytes, as dBASE IV states them
    const VersionCase cases[] = {
        {"a dBASE III memo file", dbase3_memo_file(5, 4), "T.DBT", 0x83},
        {"a dBASE IV memo file", dbase4, "T.DBT", 0x8B},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        Bytes table = memo_table(4);
        // With the version byte gone the table cannot say which kind of memo it used, so 83 or 8B
        // has to come from the memo file.
        table[0] = 0x01;
        memory_command_put("T.DBF", table);
        memory_command_put(c.memo_name, c.memo);
        const CommandRun repair = run_commands({"repair", "T.DBF"});
        ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
        EXPECT_EQ((*memory_command_bytes("T.DBF"))[0], c.version) << repair.out;
    }
}

TEST_F(FilesBeside, ByteTwentyNineIsKeptTakenOrGivenButNeverGuessed) {
    struct CodePageCase {
        const char* rule;
        std::uint8_t stored;                        // byte 29 of the damaged table
        bool tail_overwritten;                      // bytes 12-27 hold other bytes too
        std::optional<std::uint8_t> template_byte;  // a template, and its byte 29
        const char* cpg;                            // none: no .cpg
        std::vector<std::string> options;
        std::uint8_t expected;
    };
    // The cases fix an order of precedence: --codepage wins over a byte that survived, and a
    // surviving byte other than 00 wins over the .cpg. A .cpg or template supplies the byte only
    // where it is 00 or was overwritten, and UTF-8 supplies none, so 00 stays.
    const CodePageCase cases[] = {
        {"kept where it survived", 0x02, false, std::nullopt, nullptr, {}, 0x02},
        {"kept over the .cpg", 0x02, false, std::nullopt, "1252", {}, 0x02},
        {"from the .cpg where it is 00", 0x00, false, std::nullopt, "ANSI 1252", {}, 0x03},
        {"from the .cpg where it was overwritten", 0x02, true, std::nullopt, "CP850", {}, 0x02},
        {"not from a .cpg of UTF-8", 0x00, false, std::nullopt, "UTF-8", {}, 0x00},
        {"from the template where it was overwritten", 0x65, true, 0x03, nullptr, {}, 0x03},
        {"left 00 with nothing to take it from", 0x00, false, std::nullopt, nullptr, {}, 0x00},
        {"given", 0x00, false, std::nullopt, nullptr, {"--codepage", "IBM852"}, 0x64},
        {"given over what survived",
         0x02,
         false,
         std::nullopt,
         "1252",
         {"--codepage", "1250"},
         0xC8},
    };
    for (const CodePageCase& c : cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        Bytes table = sound_table(5);
        table[0] = 0x01;  // the version byte damaged: bytes 0-31 are rebuilt
        table[29] = c.stored;
        // Byte 17 lies in the stretch 12-27; a stray value there is the sign that the damage ran
        // on, so byte 29 behind it no longer counts as surviving.
        if (c.tail_overwritten) table[17] = 0x5A;
        if (c.template_byte) {
            table[8] = 0;  // the header length lost too: only a template serves
            Bytes made = repair_template();
            made[29] = *c.template_byte;
            memory_command_put("NEW.DBF", made);
        }
        memory_command_put("T.DBF", table);
        if (c.cpg) memory_command_put("T.CPG", bytes_of(c.cpg));
        std::vector<std::string> arguments = {"repair", "T.DBF"};
        // The template is a second plain argument and goes before the options.
        if (c.template_byte) arguments.push_back("NEW.DBF");
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const CommandRun repair = run_commands(arguments);
        ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
        EXPECT_EQ((*memory_command_bytes("T.DBF"))[29], c.expected) << repair.out;
    }
}

TEST_F(FilesBeside, CheckShowsTheCodePageAndWhatTheTextReadsAs) {
    Bytes table = sound_table(3);
    const std::string name = "Jos\xC3\xA9";
    // Past the header of 129 bytes and the deletion flag, into the first field of the first
    // record. The two bytes C3 A9 are one letter in UTF-8, which gives check something to judge
    // the text by.
    std::copy(name.begin(), name.end(), table.begin() + 129 + 1);
    memory_command_put("T.DBF", table);
    const CommandRun run = run_commands({"check", "T.DBF"});
    EXPECT_NE(run.out.find("  code page: not stated (byte 29 = 00); the text reads as UTF-8"),
              std::string::npos)
        << run.out;
    const Json file = checked("T.DBF");
    EXPECT_TRUE(holds(file["notes"], "code_page_not_stated")) << file;
    // An unstated code page is a note, not a problem, so the table still counts as sound.
    EXPECT_EQ(file["sound"], true);
    // No value of byte 29 stands for UTF-8, so the option is turned down with status 2, where a
    // repair that cannot be done ends with 1.
    EXPECT_EQ(run_commands({"repair", "T.DBF", "--codepage", "UTF-8"}).status, 2);
}

// A .shx of `shapes` entries: its header states its length in 16-bit words.
Bytes shape_index(int shapes) {
    // A .shx has a header of 100 bytes and 8 bytes for each shape. Ten shapes make 180 bytes, or
    // 90 words.
    Bytes shx(100 + 8 * static_cast<std::size_t>(shapes), 0);
    shx[2] = 0x27;
    shx[3] = 0x0A;
    const std::size_t words = shx.size() / 2;
    // The length is stored high byte first in bytes 24-27. Only the lower two are written, which
    // is enough up to 65535 words.
    shx[26] = static_cast<std::uint8_t>(words >> 8);
    shx[27] = static_cast<std::uint8_t>(words);
    return shx;
}

TEST_F(FilesBeside, TheShapesAreHeldToTheRecordsAndCanGiveTheCount) {
    memory_command_put("T.DBF", table_with_count_wiped(12));
    memory_command_put("t.shx", shape_index(10));
    const CommandRun run = run_commands({"check", "T.DBF"});
    EXPECT_NE(run.out.find("  shapefile: 10 shapes (t.shx)"), std::string::npos) << run.out;
    EXPECT_TRUE(holds(checked("T.DBF")["problems"], "shape_count_differs"));

    // The two records behind the shapes are no rows of the set: counted out, forced.
    const CommandRun shapes = run_commands({"repair", "T.DBF", "--count", "shapes", "--force"});
    ASSERT_EQ(shapes.status, 0) << shapes.out << shapes.err;
    // Byte 4 is the lowest byte of the record count, so it holds the whole number for a count this
    // small.
    EXPECT_EQ((*memory_command_bytes("T.DBF"))[4], 10);
    EXPECT_FALSE(holds(checked("T.DBF")["problems"], "shape_count_differs"));

    // A new machine without the .shx: --count shapes must then fail and not fall back on another
    // way of counting.
    memory_command_system_enter();
    memory_command_put("T.DBF", table_with_count_wiped(12));
    const CommandRun none = run_commands({"repair", "T.DBF", "--count", "shapes"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("there is none"), std::string::npos) << none.err;
}

TEST_F(FilesBeside, AnIndexFlagWithNoIndexIsNotedAndCleared) {
    Bytes table = sound_table(5);
    table[28] = 0x01;
    memory_command_put("T.DBF", table);
    EXPECT_TRUE(holds(checked("T.DBF")["notes"], "index_file_missing"));
    // The file's presence is enough to drop the note, even with 512 zero bytes as its content.
    memory_command_put("T.MDX", Bytes(512, 0));
    EXPECT_FALSE(holds(checked("T.DBF")["notes"], "index_file_missing"));

    // The flag is cleared on request although T.MDX now exists, and the undo below sets it again.
    const CommandRun cleared = run_commands({"repair", "T.DBF", "--clear-index-flag"});
    ASSERT_EQ(cleared.status, 0) << cleared.out << cleared.err;
    EXPECT_EQ((*memory_command_bytes("T.DBF"))[28], 0x00);
    ASSERT_EQ(run_commands({"undo", "T.DBF.undo"}).status, 0);
    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), table), "same");
}

}  // namespace

namespace {

TEST_F(FilesBeside, ATemplateLikeASisterTableTakesItsCodePage) {
    for (const std::uint8_t code_page : {0x00, 0x03, 0x65, 0x7F}) {
        // The cast makes the trace print a number; a std::uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(code_page));
        memory_command_system_enter();
        Bytes sister = sound_table(3);
        sister[29] = code_page;
        memory_command_put("SISTER.DBF", sister);
        const CommandRun made = run_commands({"template", "NEW.DBF", "--like", "SISTER.DBF"});
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        // 7F names no code page: it is nothing to copy.
        EXPECT_EQ((*memory_command_bytes("NEW.DBF"))[29], code_page == 0x7F ? 0 : code_page);
    }
}

}  // namespace

namespace {

TEST_F(FilesBeside, AFileBesideThatCannotBeReadIsSaidAndTheTableJudgedAllTheSame) {
    memory_command_put_folder("ELSEWHERE");
    memory_command_put("T.DBF", memo_table(4));
    // Both links lead to a folder, so the names are found but there is no file content to read
    // behind them.
    memory_command_put_link("T.CPG", "ELSEWHERE");
    memory_command_put_link("T.DBT", "ELSEWHERE");
    // A plain open of a FIFO for reading waits for a writer, so check must recognise it and not
    // hang.
    memory_command_put_fifo("T.SHX");
    const CommandRun run = run_commands({"check", "T.DBF", "--json"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const Json file = Json::parse(run.out)["files"][0];
    EXPECT_EQ(file["readable"], true);
    // Only the memo file is a problem, since the table's NOTES field depends on it; an unreadable
    // file that the table can do without is only noted.
    EXPECT_EQ(codes_of(file["problems"]), std::vector<std::string>{"memo_file_unreadable"});
    EXPECT_TRUE(holds(file["notes"], "file_beside_unreadable")) << file;
    // The repair of the table itself neither reads them nor fails on them.
    Bytes table = memo_table(4);
    // The wiped count gives the repair something to mend while the files beside are still
    // unreadable.
    std::fill(table.begin() + 4, table.begin() + 8, 0);
    rewrite_in_place("T.DBF", table);
    const CommandRun repair = run_commands({"repair", "T.DBF"});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
}

}  // namespace

namespace {

TEST_F(FilesBeside, AFileBesideIsFoundInAnyCaseByTheListingOrByNameWithout) {
    struct CaseCase {
        const char* table;
        const char* beside;
        bool found_by_listing;
        bool found_by_name;  // the folder cannot be listed
    };
    // Without a listing only certain spellings can be tried: all lower and all upper case are
    // found, the mixed rOADS.Cpg is not. roads2.cpg shows that the whole name before the extension
    // must match, not just its start.
    const CaseCase cases[] = {
        {"roads.dbf", "roads.cpg", true, true},    {"roads.dbf", "ROADS.CPG", true, true},
        {"Roads.dbf", "rOADS.Cpg", true, false},   {"sub/Roads.DBF", "sub/roads.cpg", true, true},
        {"roads.dbf", "roads2.cpg", false, false},
    };
    for (const CaseCase& c : cases) {
        for (const bool listed : {true, false}) {
            SCOPED_TRACE(std::string(c.table) + " and " + c.beside + (listed ? "" : ", unlisted"));
            memory_command_system_enter();
            memory_command_put(c.table, sound_table(3));
            memory_command_put(c.beside, bytes_of("1252"));
            if (!listed) {
                // With opening the folder refused, the search has to fall back on trying names.
                memory_command_fail(MemoryCommandCall::open_folder, 1, EACCES,
                                    MemoryFailure::for_good);
            }
            const Json file = checked(c.table);
            const bool found = file["beside"]["code_page"]["cpg"].is_object();
            EXPECT_EQ(found, listed ? c.found_by_listing : c.found_by_name) << file;
            if (found) {
                // The path keeps the folder and the spelling of the file as stored, also where it
                // was found by trying names.
                EXPECT_EQ(file["beside"]["code_page"]["cpg"]["path"], c.beside);
            }
        }
    }
}

}  // namespace

namespace {

// With --output the mending goes into the copies: the memo file is copied as NEW.DBT, after the
// new table's name, and gets 5 there, while T.DBT keeps its wrong 1.
TEST_F(FilesBeside, AMendedCopyHoldsTheMemoFileWithItsNextFreeBlockSetRight) {
    memory_command_put("T.DBF", memo_table(4));
    const Bytes memo = dbase3_memo_file(1, 4);
    memory_command_put("T.DBT", memo);
    const CommandRun copied = run_commands({"repair", "T.DBF", "--output", "NEW.DBF"});
    ASSERT_EQ(copied.status, 0) << copied.out << copied.err;
    EXPECT_NE(copied.out.find("the copy NEW.DBT has its next free block set from 1 to 5"),
              std::string::npos)
        << copied.out;
    Bytes mended = memo;
    put_word(mended, 0, 5);
    EXPECT_EQ(first_difference(*memory_command_bytes("NEW.DBT"), mended), "same");
    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBT"), memo), "same");
    // Checking the copy on its own shows that NEW.DBF finds its memo file under the new name and
    // that the pair is sound.
    EXPECT_EQ(codes_of(checked("NEW.DBF")["problems"]), std::vector<std::string>{});
}

}  // namespace
