// Undo files that no repair can have written, each made by editing a real one: refused whole,
// with status 1 and nothing written, forced or not. Each edit is made so that an undo that
// took it would change the table (the bytes it claims the repair wrote are the table's now),
// so that a refusal that is missing shows.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support/command_support.h"

namespace {

using Json = nlohmann::json;

// The cases read the real undo file under this name and hand the same name to the undo command, so
// it has to be the one under which a repair of T.DBF leaves its record.
constexpr const char* k_undo = "T.DBF.undo";

// The repair whose undo file a case edits.
enum class Base {
    large_count,  // the count of a 2,000-record table (62,130 bytes): one range at byte 4
    small_count,  // the count of a 20-record table (750 bytes, its records from byte 129)
    grown,        // a header rebuilt over 60 bytes: four ranges, the file grown to 129
};

// One edit and the refusal it must meet. The test repairs the base table, hands the parsed undo
// file to `text`, stores the result as the undo file and runs undo on it.
struct HostileCase {
    const char* rule;
    Base base;
    // The undo file's text, from the real record; may change the table too (in place).
    std::function<std::string(Json record, Bytes& table)> text;
    // Looked for as a part of the error output, so it need only be the piece of the message that
    // gives the reason.
    const char* said;
    // False for another inode and another device: their run with --force is skipped, so nothing is
    // asserted here about what force does with them.
    bool refused_forced;  // also with --force
};

// Two upper-case digits a byte, the high half first: 0x1A gives "1A", and no bytes give an empty
// text.
std::string hex_of(const Bytes& bytes) {
    constexpr char k_digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += k_digits[byte >> 4];
        text += k_digits[byte & 0xF];
    }
    return text;
}

// A range over `length` bytes at `offset` that claims the table's bytes there as the repair's,
// and other bytes as the old ones: an undo that took it would write them.
Json claimed_range(const Bytes& table, std::size_t offset, std::size_t length) {
    // The span is not checked against the table, so a caller has to keep offset + length within
    // it: 40000 + 4 fits the 62,130 bytes of the large base.
    const Bytes now(table.begin() + static_cast<std::ptrdiff_t>(offset),
                    table.begin() + static_cast<std::ptrdiff_t>(offset + length));
    Bytes other = now;
    // Flipping the same four bits changes a byte whatever its value, so old and new differ at each
    // place: 0x1A becomes 0x4F.
    for (std::uint8_t& byte : other) byte = static_cast<std::uint8_t>(byte ^ 0x55);
    return {{"offset", offset}, {"old", hex_of(other)}, {"new", hex_of(now)}};
}

// A case that edits the record as JSON.
std::function<std::string(Json, Bytes&)> edit(std::function<void(Json&, Bytes&)> change) {
    // `change` is captured by value because the returned function outlives this call: the table of
    // cases keeps it until the test runs. The record comes in as a copy, but the table is the
    // caller's own, so an edit to it is seen there.
    return [change](Json record, Bytes& table) {
        change(record, table);
        return record.dump();
    };
}

// A case that edits the record's text: `from` replaced by `to`.
std::function<std::string(Json, Bytes&)> replace_text(std::string from, std::string to) {
    // Working on the text allows numbers that Json cannot hold as integers. 18446744073709551620
    // is 2^64 + 4, so a reader that let it wrap round would get 4, the true offset, and take the
    // file.
    return [from, to](Json record, Bytes&) {
        std::string text = record.dump();
        // dump() puts no blanks between tokens, so `from` must be written without them too. Only
        // the first place found is changed.
        const std::size_t at = text.find(from);
        // An edit that finds nothing to change marks the test as failed here, and the condition on
        // the next line keeps replace() from throwing at npos.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
}

// A case that claims the repair grew the table from its first `size_before` bytes, its
// bytes behind them all new: an undo that took it would cut the records off.
std::function<std::string(Json, Bytes&)> grown_from(std::size_t size_before) {
    return edit([size_before](Json& record, Bytes& table) {
        const Bytes rest(table.begin() + static_cast<std::ptrdiff_t>(size_before), table.end());
        record["size_before"] = size_before;
        record["size_after"] = table.size();
        record["ranges"].push_back({{"offset", size_before}, {"old", ""}, {"new", hex_of(rest)}});
    });
}

// Reads size_before at the moment of the call, so an edit that has already changed that field gets
// the changed value. The two cases about the table's length depend on this.
std::uint64_t size_of(const Json& record) { return record["size_before"].get<std::uint64_t>(); }

const HostileCase k_cases[] = {
    {"not JSON at all", Base::large_count, [](Json, Bytes&) { return std::string("undo me"); },
     "not JSON text", true},
    {"JSON cut short", Base::large_count,
     [](Json record, Bytes&) {
         const std::string text = record.dump();
         return text.substr(0, text.size() - 2);
     },
     "not JSON text", true},
    {"a deeply nested list", Base::large_count,
     [](Json, Bytes&) { return std::string(200000, '[') + std::string(200000, ']'); },
     "not JSON text", true},
    {"a mebibyte of [", Base::large_count, [](Json, Bytes&) { return std::string(1 << 20, '['); },
     "not JSON text", true},
    {"a range nested in a list of its own", Base::large_count,
     edit([](Json& record, Bytes&) { record["ranges"] = Json::array({record["ranges"]}); }),
     "not JSON text", true},
    {"a deeply nested list for the ranges", Base::large_count,
     [](Json record, Bytes&) {
         std::string text = record.dump();
         const std::string ranges = "\"ranges\":";
         const std::size_t at = text.find(ranges) + ranges.size();
         const std::size_t end = text.find(']', at) + 1;
         text.replace(at, end - at, std::string(200000, '[') + std::string(200000, ']'));
         return text;
     },
     "not JSON text", true},
    {"a 2 MiB file", Base::large_count,
     [](Json record, Bytes&) {
         std::string text = record.dump();
         text.resize(2 << 20, ' ');
         return text;
     },
     "larger than any undo file", true},
    {"one byte over 1 MiB", Base::large_count,
     [](Json record, Bytes&) {
         std::string text = record.dump();
         text.resize((1 << 20) + 1, ' ');
         return text;
     },
     "larger than any undo file", true},
    {"another program's format", Base::large_count,
     edit([](Json& record, Bytes&) { record["format"] = "other-undo"; }),
     "not an undo file of hdrmend", true},
    {"a later version", Base::large_count,
     edit([](Json& record, Bytes&) { record["version"] = 4; }), "another version", true},
    {"the version with a memo file, and none", Base::large_count,
     edit([](Json& record, Bytes&) { record["version"] = 3; }), "no \"memo\"", true},
    {"a memo range that is not the next free block", Base::large_count,
     edit([](Json& record, Bytes&) {
         record["version"] = 3;
         record["memo"] = {{"path_hex", "2F542E444254"},
                           {"device", 1},
                           {"inode", 2},
                           {"size", 1024},
                           {"offset", 4},
                           {"old", "01000000"},
                           {"new", "02000000"}};
     }),
     "not the next free block", true},
    {"no ranges", Base::large_count, edit([](Json& record, Bytes&) { record.erase("ranges"); }),
     "no \"ranges\"", true},
    {"ranges that are not a list", Base::large_count,
     edit([](Json& record, Bytes&) { record["ranges"] = "4"; }), "not a list", true},
    {"an offset of 1e300", Base::large_count,
     edit([](Json& record, Bytes&) { record["ranges"][0]["offset"] = 1e300; }),
     "\"offset\" is not a whole number", true},
    {"an offset of -4", Base::large_count,
     edit([](Json& record, Bytes&) { record["ranges"][0]["offset"] = -4; }),
     "\"offset\" is not a whole number", true},
    {"an offset of 4.0", Base::large_count, replace_text("\"offset\":4", "\"offset\":4.0"),
     "\"offset\" is not a whole number", true},
    {"an offset as text", Base::large_count,
     edit([](Json& record, Bytes&) { record["ranges"][0]["offset"] = "4"; }),
     "\"offset\" is not a whole number", true},
    {"an offset past 64 bits", Base::large_count,
     replace_text("\"offset\":4", "\"offset\":18446744073709551620"),
     "\"offset\" is not a whole number", true},
    {"an offset of 2^64 - 1", Base::large_count, edit([](Json& record, Bytes&) {
         record["ranges"][0]["offset"] = std::uint64_t{18446744073709551615u};
     }),
     "beyond any file", true},
    {"a far offset inside the records", Base::large_count, edit([](Json& record, Bytes& table) {
         record["ranges"].push_back(claimed_range(table, 40000, 4));
     }),
     "outside what a repair writes", true},
    // In a table shorter than the largest head a repair rebuilds, the head ends at its header.
    {"bytes inside the records of a small table", Base::small_count,
     edit([](Json& record, Bytes& table) {
         record["ranges"].push_back(claimed_range(table, 500, 4));
     }),
     "outside what a repair writes", true},
    {"a byte 1A in the middle of the records of a small table", Base::small_count,
     edit([](Json& record, Bytes& table) {
         table[129 + 10 * 31] = 0x1A;
         record["ranges"].push_back(claimed_range(table, 129 + 10 * 31, 1));
     }),
     "does not stand where the repaired header says the records end", true},
    {"a byte 1A in the middle of the records", Base::large_count,
     edit([](Json& record, Bytes& table) {
         table[50000] = 0x1A;
         record["ranges"].push_back(claimed_range(table, 50000, 1));
     }),
     "does not stand where the repaired header says the records end", true},
    {"overlapping ranges", Base::large_count, edit([](Json& record, Bytes& table) {
         record["ranges"].push_back(claimed_range(table, 5, 4));
     }),
     "overlap or are out of order", true},
    {"ranges out of order", Base::grown,
     edit([](Json& record, Bytes&) { std::swap(record["ranges"][0], record["ranges"][1]); }),
     "overlap or are out of order", true},
    {"an empty range", Base::large_count, edit([](Json& record, Bytes&) {
         record["ranges"].push_back({{"offset", 20}, {"old", ""}, {"new", ""}});
     }),
     "an empty range", true},
    {"a range behind the repaired file's end", Base::grown,
     edit([](Json& record, Bytes&) { record["size_after"] = 128; }), "reaches behind", true},
    {"old bytes shorter than the range", Base::large_count,
     edit([](Json& record, Bytes&) { record["ranges"][0]["old"] = "000000"; }),
     "old bytes do not match", true},
    {"old bytes where the file grew", Base::grown,
     edit([](Json& record, Bytes&) { record["ranges"][3]["old"] = "00"; }),
     "old bytes do not match", true},
    {"sizes beyond any file", Base::large_count,
     edit([](Json& record, Bytes&) { record["size_after"] = std::uint64_t{1} << 63; }),
     "larger than any file", true},
    {"a size after far beyond", Base::large_count,
     edit([](Json& record, Bytes&) { record["size_after"] = size_of(record) + (1ull << 40); }),
     "grew by more than its ranges", true},
    {"growth not covered by ranges", Base::large_count,
     edit([](Json& record, Bytes&) { record["size_after"] = size_of(record) + 1; }),
     "grew by more than its ranges", true},
    {"growth with a gap", Base::grown,
     edit([](Json& record, Bytes&) { record["ranges"].erase(3); }), "grew by more than its ranges",
     true},
    {"growth beyond the rebuilt head", Base::grown, edit([](Json& record, Bytes&) {
         Json& last = record["ranges"][3];
         last["new"] = last["new"].get<std::string>() + std::string(2 * (40000 - 129), '0');
         record["size_after"] = 40000;
     }),
     "outside what a repair writes", true},
    // A repair grows a file only by its rebuilt head, which ends where the records start.
    {"a whole table claimed as grown from nothing", Base::small_count,
     edit([](Json& record, Bytes& table) {
         record["size_before"] = 0;
         record["size_after"] = table.size();
         record["ranges"] = Json::array({{{"offset", 0}, {"old", ""}, {"new", hex_of(table)}}});
     }),
     "grew past the header the repair rebuilt", true},
    {"a table claimed as grown from its first 10 bytes", Base::small_count, grown_from(10),
     "grew past the header the repair rebuilt", true},
    {"a table claimed as grown from behind its header", Base::small_count, grown_from(129),
     "grew past the header the repair rebuilt", true},
    // The end byte and the count that puts it there, the count in its old state: no repair
    // writes the end byte before the count, nor does an undo put the count back first.
    {"an end byte moved by a count the file does not hold", Base::large_count,
     edit([](Json& record, Bytes& table) {
         constexpr std::size_t k_flag = 129 + 1600 * 31;  // record 1,601's
         table[k_flag] = 0x1A;
         record["ranges"] = Json::array({{{"offset", 4}, {"old", "D0070000"}, {"new", "40060000"}},
                                         {{"offset", k_flag}, {"old", "41"}, {"new", "1A"}}});
     }),
     "the header as it was before the repair", true},
    {"a mended flag claimed with a count the file does not hold", Base::large_count,
     edit([](Json& record, Bytes& table) {
         constexpr std::size_t k_flag = 129 + 1199 * 31;  // record 1,200's
         record["ranges"] =
             Json::array({{{"offset", 4}, {"old", "D0070000"}, {"new", "40060000"}},
                          {{"offset", k_flag}, {"old", "41"}, {"new", hex_of({table[k_flag]})}}});
     }),
     "the header as it was before the repair", true},
    {"a repair that made the file shorter", Base::large_count,
     edit([](Json& record, Bytes&) { record["size_after"] = size_of(record) - 1; }),
     "made the file shorter", true},
    {"old bytes of an odd digit", Base::large_count,
     edit([](Json& record, Bytes&) { record["ranges"][0]["old"] = "0000000"; }), "odd digit", true},
    {"old bytes that are not hexadecimal", Base::large_count,
     edit([](Json& record, Bytes&) { record["ranges"][0]["old"] = "0000000G"; }), "not hexadecimal",
     true},
    {"new bytes as a number", Base::large_count,
     edit([](Json& record, Bytes&) { record["ranges"][0]["new"] = 20; }), "not hexadecimal", true},
    {"a path that is not hexadecimal", Base::large_count,
     edit([](Json& record, Bytes&) { record["path_hex"] = "2F6D656D2F542E44424Z"; }),
     "not hexadecimal", true},
    {"a relative path through a folder", Base::large_count, edit([](Json& record, Bytes&) {
         record["path"] = "./T.DBF";
         record["path_hex"] = hex_of(bytes_of("./T.DBF"));
     }),
     "not an absolute path", true},
    {"a relative path out of the folder", Base::large_count, edit([](Json& record, Bytes&) {
         record["path"] = "..";
         record["path_hex"] = hex_of(bytes_of(".."));
     }),
     "not an absolute path", true},
    {"a path with a zero byte", Base::large_count, edit([](Json& record, Bytes&) {
         record["path_hex"] = hex_of(bytes_of(std::string("/mem/T.DBF\0x", 12)));
     }),
     "not an absolute path", true},
    {"a relative path in an undo file of version 1", Base::large_count,
     edit([](Json& record, Bytes&) {
         record["version"] = 1;
         record["path"] = "T.DBF";
     }),
     "not an absolute path", true},
    {"no device", Base::large_count, edit([](Json& record, Bytes&) { record.erase("device"); }),
     "no \"device\"", true},
    {"an inode as text", Base::large_count,
     edit([](Json& record, Bytes&) { record["inode"] = "100"; }), "\"inode\" is not a whole number",
     true},
    {"another inode", Base::large_count,
     edit([](Json& record, Bytes&) { record["inode"] = record["inode"].get<int>() + 1; }),
     "is not the file the repair changed", false},
    {"another device", Base::large_count,
     edit([](Json& record, Bytes&) { record["device"] = record["device"].get<int>() + 1; }),
     "is not the file the repair changed", false},
    {"a length before the repair longer than the table", Base::large_count,
     edit([](Json& record, Bytes&) {
         record["size_before"] = size_of(record) + 31;
         record["size_after"] = size_of(record);
     }),
     "bytes long", true},
    {"a length after the repair shorter than the table", Base::large_count,
     edit([](Json& record, Bytes&) {
         record["size_before"] = size_of(record) - 1;
         record["size_after"] = size_of(record);
     }),
     "bytes long", true},
};

// The repair the case's undo file was written by, done on a fresh machine.
void repair_for(Base base) {
    if (base == Base::large_count || base == Base::small_count) {
        memory_command_system_enter();
        memory_command_put("T.DBF", table_with_count_wiped(base == Base::large_count ? 2000 : 20));
        ASSERT_EQ(run_commands({"repair", "T.DBF"}).status, 0);
    } else {
        put_scenario(repair_scenarios()[2]);
        ASSERT_EQ(run_commands(repair_scenarios()[2].arguments).status, 0);
    }
}

class HostileUndo : public OnMemoryMachine {};

TEST_F(HostileUndo, AnUndoFileNoRepairCanHaveWrittenIsRefusedWholeForcedOrNot) {
    for (const HostileCase& c : k_cases) {
        SCOPED_TRACE(c.rule);
        for (const bool forced : {false, true}) {
            if (forced && !c.refused_forced) continue;
            SCOPED_TRACE(forced ? "--force" : "plain");
            // Repaired anew for each run, because the run before leaves an edited undo file and,
            // in some cases, an edited table.
            repair_for(c.base);
            Bytes table = *memory_command_bytes("T.DBF");
            const Bytes repaired = table;
            const std::string text =
                c.text(Json::parse(text_of(*memory_command_bytes(k_undo))), table);
            // Written in place because the record names the table by device and inode: a new file
            // under the same name could be refused for that and hide the edit's own refusal.
            if (table != repaired) rewrite_in_place("T.DBF", table);
            memory_command_put(k_undo, bytes_of(text));
            // Taken once the edited files are in place, so that the comparison at the end covers
            // what undo did and not the set-up.
            const auto before = machine_state();
            std::vector<std::string> arguments = {"undo", k_undo};
            if (forced) arguments.push_back("--force");
            const CommandRun run = run_commands(arguments);
            EXPECT_EQ(run.status, 1) << run.err;
            // The status alone would not do: a case refused for some other reason would pass
            // unnoticed.
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("hdrmend: nothing was written.\n"), std::string::npos)
                << run.err;
            EXPECT_EQ(machine_state(), before);
        }
    }
}

TEST_F(HostileUndo, TheSameEditsUndoneAreTakenSoTheRefusalsAreTheEditsOwn) {
    // The base undo files themselves, read through the same steps, put the table back: the
    // cases above are refused for what was edited, not for how they were made.
    for (const Base base : {Base::large_count, Base::small_count, Base::grown}) {
        repair_for(base);
        const std::string text = text_of(*memory_command_bytes(k_undo));
        memory_command_put(k_undo, bytes_of(Json::parse(text).dump()));
        const CommandRun run = run_commands({"undo", k_undo});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("as it was before the repair"), std::string::npos) << run.out;
    }
}

TEST_F(HostileUndo, AnUndoFileOfExactly1MiBIsRead) {
    repair_for(Base::large_count);
    std::string text = text_of(*memory_command_bytes(k_undo));
    text.resize(1 << 20, ' ');
    memory_command_put(k_undo, bytes_of(text));
    const CommandRun run = run_commands({"undo", k_undo});
    EXPECT_EQ(run.status, 0) << run.err;
    // Beyond the status, the count must be wiped again, which shows that the padded file was
    // carried out and not just accepted.
    EXPECT_EQ(*memory_command_bytes("T.DBF"), table_with_count_wiped(2000));
}

TEST_F(HostileUndo, OutsideTheHeadOnlyTheEndByteWhereTheRecordsEndIsPutBack) {
    // The other side of "a byte 1A in the middle of the records": the 1A where the repaired
    // header says the records end, claimed as the end byte the repair wrote, is put back.
    repair_for(Base::large_count);
    const Bytes table = *memory_command_bytes("T.DBF");
    Json record = Json::parse(text_of(*memory_command_bytes(k_undo)));
    // The last byte, at offset 62,129, lies behind the base's range, so the list stays in order.
    record["ranges"].push_back(claimed_range(table, table.size() - 1, 1));
    memory_command_put(k_undo, bytes_of(record.dump()));
    const CommandRun run = run_commands({"undo", k_undo});
    EXPECT_EQ(run.status, 0) << run.err;
    Bytes expected = table_with_count_wiped(2000);
    // Both ranges are undone: the count is wiped again and the end byte becomes 0x4F, the made-up
    // old value, which can have come only from the record.
    expected.back() = 0x1A ^ 0x55;
    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), expected), "same");
}

}  // namespace
