// What the commands report, over the commands' in-memory machine: check's JSON document and
// the repair its text offers only as a command that runs; repair's and undo's JSON documents,
// each outcome with its keys and codes and nothing on stderr; and a refusal on stderr as one
// sentence a line, the same sentences the JSON document holds; in every document, a name's
// control characters escaped; and no made-up name offered that cannot fit.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "commands/name_text.h"
#include "commands/undo_file.h"
#include "support/command_support.h"

namespace {

using Json = nlohmann::json;

// The template's name in these tests: no word of it could pass for a placeholder.
constexpr const char* k_template = "NEW.DBF";

// The document a run with --json printed; a run with --json says nothing on stderr.
Json document_of(const CommandRun& run) {
    // The check does not stop the helper, so the document is parsed and judged even when something
    // was said on stderr. Output that is no JSON makes the parse throw, and gtest reports the
    // exception as a failure of the test.
    EXPECT_EQ(run.err, "") << "with --json, everything is in the document";
    return Json::parse(run.out);
}

// Collects the codes in the document's order, so a caller that compares the whole vector also pins
// order and number. On the way it holds each finding to exactly two keys, a code and a string
// message; a third key added to findings fails here, in whichever test reads them.
std::vector<std::string> codes_of(const Json& findings) {
    std::vector<std::string> codes;
    for (const Json& finding : findings) {
        EXPECT_EQ(finding.size(), 2u) << finding;
        EXPECT_TRUE(finding["message"].is_string()) << finding;
        codes.push_back(finding["code"].get<std::string>());
    }
    return codes;
}

// Asks for membership alone: a table of cases can name the codes it cares about while the document
// reports others beside them.
bool holds(const std::vector<std::string>& codes, const std::string& code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The lines of `text`, each without its line end; the text must end with one.
std::vector<std::string> lines_of(const std::string& text) {
    // std::getline hands out a last line without a line end just like a whole one, so a missing
    // end would go unnoticed below; it has to be checked on the text itself. An empty text passes
    // and yields no lines.
    EXPECT_TRUE(text.empty() || text.ends_with("\n")) << text;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Zeroes bytes 0-31: version, date, record count, header length and record length are all gone.
// The field descriptors begin at byte 32 and stay whole, so a repair can still work the header out
// from them without a template.
Bytes with_header_wiped(Bytes table) {
    std::fill(table.begin(), table.begin() + 32, 0);
    return table;
}

// The header and the first field descriptor wiped: only a template tells the fields.
Bytes with_descriptor_wiped(Bytes table) {
    // 64 bytes are the 32 of the header and the 32 of one descriptor. The later descriptors of a
    // table of more fields stay as they were, so the damage is partial and the records are
    // untouched.
    std::fill(table.begin(), table.begin() + 64, 0);
    return table;
}

// A table whose date of last update is 2023-02-30: no day of the calendar.
Bytes with_impossible_date(Bytes table) { return with_date(std::move(table), 0x7B, 2, 30); }

// The table with `version` as its version byte.
Bytes with_version(Bytes table, std::uint8_t version) {
    // Changes byte 0 and nothing else: the layout stays that of the table passed in, which matters
    // where another kind would lay its header out differently.
    table[0] = version;
    return table;
}

// A template of other fields than sound_table()'s: two of them.
Bytes other_fields_template() { return dbase_file(2, 32 * 2 + 33, 0); }

// The `nth` call of `call` from now on fails for good with `error`.
void fail_from_now(MemoryCommandCall call, int nth, int error) {
    // memory_command_fail counts calls from the machine's start, so the calls already made are
    // added. After a repair that wrote 8 times, the second write from now is call 10; a plain 2
    // would name a write that is already past.
    memory_command_fail(call, memory_command_calls(call) + nth, error, MemoryFailure::for_good);
}

// One fixture object serves a whole TEST_F, while most tests here walk a table of cases. Those
// tests therefore set the machine up anew inside their loops instead of leaning on the fixture for
// a fresh start.
class CommandReports : public OnMemoryMachine {};

// One table and what check must say of it, in text and in JSON alike. The codes are a subset that
// must be present, not the full list; an empty repair_command stands for a JSON null.
struct CheckCase {
    const char* rule;
    Bytes table;
    std::optional<Bytes> template_file;  // NEW.DBF, given with --template
    int status;
    std::vector<std::string> codes;  // among the problems
    std::optional<std::string> repair_command;
    bool template_needed;
};

// Checks the offer by carrying it out: each command that check names is run on the in-memory
// machine, must succeed, and must leave a table that check then passes.
TEST_F(CommandReports, CheckOffersARepairOnlyAsACommandThatRuns) {
    // The pair with a wiped header and a template shows that the offer follows the need, not the
    // arguments: the table's own descriptors suffice, so NEW.DBF does not appear in the command.
    // It appears once a descriptor is lost as well.
    const CheckCase cases[] = {
        {"a sound table", sound_table(), std::nullopt, 0, {}, std::nullopt, false},
        {"the count wiped",
         table_with_count_wiped(),
         std::nullopt,
         1,
         {"count_mismatch"},
         "hdrmend repair T.DBF",
         false},
        // The descriptors sound: they rebuild the header, whichever template is given.
        {"the header wiped, no template",
         with_header_wiped(sound_table()),
         std::nullopt,
         1,
         {"version_unknown", "date_invalid", "header_length_mismatch"},
         "hdrmend repair T.DBF",
         false},
        {"the header wiped, a template of its fields",
         with_header_wiped(sound_table()),
         repair_template(),
         1,
         {"version_unknown"},
         "hdrmend repair T.DBF",
         false},
        {"the header wiped, a template of other fields",
         with_header_wiped(sound_table()),
         other_fields_template(),
         1,
         {"version_unknown", "template_fields_differ"},
         "hdrmend repair T.DBF",
         false},
        {"a date that is no day of the calendar",
         with_impossible_date(sound_table()),
         std::nullopt,
         1,
         {"date_invalid"},
         "hdrmend repair T.DBF",
         false},
        // A descriptor damaged too: only a template of the table's own fields mends it.
        {"a descriptor wiped, no template",
         with_descriptor_wiped(sound_table()),
         std::nullopt,
         1,
         {"version_unknown", "descriptors_damaged"},
         std::nullopt,
         true},
        {"a descriptor wiped, a template of its fields",
         with_descriptor_wiped(sound_table()),
         repair_template(),
         1,
         {"version_unknown", "descriptors_damaged"},
         "hdrmend repair T.DBF NEW.DBF",
         false},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // Mending rewrites T.DBF and leaves files beside it, such as an undo file that would make
        // the next case's repair refuse. Each case needs a machine without them.
        memory_command_system_enter();
        memory_command_put("T.DBF", c.table);
        std::vector<std::string> arguments = {"check", "T.DBF"};
        if (c.template_file) {
            memory_command_put(k_template, *c.template_file);
            arguments.insert(arguments.end(), {"--template", k_template});
        }
        // Both forms of check run before anything is mended, on the same table, so that the text
        // and the document can be compared with each other further down.
        const CommandRun text = run_commands(arguments);
        EXPECT_EQ(text.status, c.status) << text.err;
        arguments.push_back("--json");
        const CommandRun json = run_commands(arguments);
        EXPECT_EQ(json.status, c.status);
        const Json document = document_of(json);
        EXPECT_EQ(document["format"], "hdrmend-check");
        EXPECT_EQ(document["version"], 1);
        EXPECT_EQ(document["status"], c.status);
        const Json& file = document["files"][0];
        // Compared by membership because one damage can bring several findings: a wiped header
        // gives an unknown version, an invalid date and a wrong header length at once.
        const std::vector<std::string> codes = codes_of(file["problems"]);
        for (const std::string& code : c.codes) EXPECT_TRUE(holds(codes, code)) << code;
        // Called for the checks inside it, that each note has a code and a message; the codes
        // themselves are not compared here.
        codes_of(file["notes"]);
        EXPECT_EQ(file["sound"], c.status == 0);
        EXPECT_EQ(file["repair_command"],
                  c.repair_command ? Json(*c.repair_command) : Json(nullptr));
        EXPECT_EQ(file["template_needed"], c.template_needed);
        EXPECT_TRUE(file["kind"]["judged"].is_boolean()) << file["kind"];

        // The text's "to mend it" line is that same command, and it runs as it stands; where a
        // template must be made first, from what the records tell, the two commands do.
        EXPECT_EQ(text.out.find("TEMPLATE"), std::string::npos) << text.out;
        // The JSON array converts to a vector of strings. It is filled where a template has to be
        // made first; where a single repair command does, that command comes from repair_command
        // and replaces the list on the next line.
        std::vector<std::string> mend_commands = file["mend_commands"];
        if (c.repair_command) mend_commands = {*c.repair_command};
        const std::size_t mend = text.out.find("  to mend it: ");
        // The line must be there exactly when there is something to run. An offer without a
        // command fails this check as surely as a command that the text leaves out.
        EXPECT_EQ(mend != std::string::npos, !mend_commands.empty()) << text.out;
        EXPECT_EQ(!file["mend_commands"].empty(), c.template_needed) << text.out;
        // The order is part of the promise: with two commands, the first makes the template file
        // that the second one names, so running them the other way round would fail.
        for (std::size_t at = 0; at < mend_commands.size(); ++at) {
            const std::string line =
                (at == 0 ? "  to mend it: " : "        then: ") + mend_commands[at] + "\n";
            EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
            std::vector<std::string> command;
            // Splitting at white space stands in for a shell. It suffices because the names in
            // these cases hold no blanks and need no quotes.
            std::istringstream words(mend_commands[at]);
            for (std::string word; words >> word;) command.push_back(word);
            command.erase(command.begin());  // "hdrmend"
            const CommandRun mended = run_commands(command);
            EXPECT_EQ(mended.status, 0) << mended.err;
        }
        if (!mend_commands.empty()) {
            // A status of 0 from the repair alone would not show that the damage is gone, so check
            // has the last word. Cases without commands are skipped, among them the sound table.
            EXPECT_EQ(run_commands({"check", "T.DBF"}).status, 0);
        }
    }
}

// Every count printed with its noun takes the singular for 1, and its verb agrees: tables of
// one record, one field, one byte behind the records, one byte of a cut record.
TEST_F(CommandReports, ACountOfOneTakesTheSingular) {
    const Bytes one = dbase_file(1, 65, 1);  // one field of 10 bytes, one record of 11 at 65
    // Takes the table by value and hands back the changed copy, so the tables below can be const
    // and be the start of several cases without one case's damage reaching the next.
    const auto changed = [](Bytes table, const std::function<void(Bytes&)>& change) {
        change(table);
        return table;
    };
    const Bytes three = sound_table(3);  // records of 31 bytes from 129, then the 1A at 222
    // Each case needs all its phrases somewhere in the output. The numbers follow from the
    // layouts: the dry run's 77 bytes are 65 of header, 11 of record and the 1A; the cut table
    // keeps 129 + 62 + 1 = 192 bytes, one byte into its third record.
    const struct {
        const char* rule;
        Bytes table;
        std::optional<Bytes> template_file;  // NEW.DBF
        std::vector<std::string> arguments;
        std::vector<const char*> said;  // each in what the run wrote, out or err
    } cases[] = {
        {"one record of one field, held against a template of it",
         one,
         dbase_file(1, 65, 0),
         {"check", "T.DBF", "--template", "NEW.DBF"},
         {"fields: 1 of 1 descriptor sound;", "1 record of 11 bytes,",
          "template NEW.DBF: 1 field, header 65 bytes, records of 11 bytes"}},
        {"a count above the one record",
         changed(one, [](Bytes& t) { put_word(t, 4, 5); }),
         std::nullopt,
         {"check", "T.DBF"},
         {"the record count is 5, but the file holds 1 record."}},
        {"one byte behind the end byte",
         changed(three, [](Bytes& t) { t.push_back(' '); }),
         std::nullopt,
         {"check", "T.DBF"},
         {"then the end-of-file byte 1A, then 1 byte kept behind it",
          "1 byte stands behind the end-of-file byte 1A that ends the records"}},
        {"one byte behind the records, no 1A",
         changed(three, [](Bytes& t) { t.back() = 0x9C; }),
         std::nullopt,
         {"check", "T.DBF"},
         {"1 byte behind the last record is no record's, and no 1A ends the records before it."}},
        {"the 1A written over the first of two bytes behind the records",
         changed(three,
                 [](Bytes& t) {
                     // Byte 222 held the 1A and becomes junk, and one more junk byte follows at
                     // 223. The repair writes its 1A over the first of them, which leaves exactly
                     // 1 byte behind it for the message to count.
                     t.back() = 0x9C;
                     t.push_back(0x9C);
                 }),
         std::nullopt,
         {"repair", "T.DBF"},
         {"a 1A now ends the records at byte 222; the 1 byte behind it is kept."}},
        {"one byte of the last record left",
         changed(three, [](Bytes& t) { t.resize(129 + 2 * 31 + 1); }),
         std::nullopt,
         {"check", "T.DBF"},
         {"the last record is cut short: 1 of its 31 bytes is there.",
          "2 records of 31 bytes, then 1 byte of a cut record"}},
        {"the head of a table of one field rebuilt",
         changed(one, [](Bytes& t) { std::fill_n(t.begin(), 65, 0); }),
         dbase_file(1, 65, 0),
         {"repair", "T.DBF", "NEW.DBF"},
         {"rebuilt the header and 1 field descriptor from NEW.DBF"}},
        {"the count alone mended, dry",
         changed(one, [](Bytes& t) { put_word(t, 4, 0); }),
         std::nullopt,
         {"repair", "T.DBF", "--dry-run"},
         {"T.DBF: 1 byte range would change; the file stays 77 bytes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // The repair cases leave a changed table and perhaps an undo file, and not every case puts
        // a NEW.DBF; a fresh machine keeps one case's files out of the next.
        memory_command_system_enter();
        memory_command_put("T.DBF", c.table);
        if (c.template_file) memory_command_put("NEW.DBF", *c.template_file);
        const CommandRun run = run_commands(c.arguments);
        for (const char* said : c.said) {
            // Both streams are searched as one text, because a phrase may belong to the report or
            // to a remark on stderr and this test is about its wording, not its place.
            EXPECT_NE((run.out + run.err).find(said), std::string::npos) << said << " in:\n"
                                                                         << run.out << run.err;
        }
    }
}

// A FoxPro table may keep the 263 bytes Visual FoxPro keeps behind the end mark: the start's
// words name both, whichever kind the table is.
TEST_F(CommandReports, CheckWordsTheStartBehindThe263BytesForEitherFoxPro) {
    // F5 and 30 are the version bytes of the two kinds. The expected sentence is the same for
    // both, so the wording must not depend on which one the table claims to be.
    for (const std::uint8_t version : {std::uint8_t{0xF5}, std::uint8_t{0x30}}) {
        SCOPED_TRACE(static_cast<int>(version));
        memory_command_system_enter();
        Bytes table = with_version(sound_table(3), version);
        // The sound header of three fields ends at byte 129, so the 263 bytes go in right behind
        // its end mark and push the records back. They are zeros: what counts here is the room
        // they take.
        table.insert(table.begin() + 129, 263, 0);
        // The header length at byte 8 must follow the records, or the table would be damaged
        // instead of merely laid out otherwise. 129 + 263 = 392, which is the 32n + 296 of the
        // message for n = 3.
        put_word(table, 8, 129 + 263);
        memory_command_put("T.DBF", table);
        const CommandRun run = run_commands({"check", "T.DBF"});
        EXPECT_NE(run.out.find("records: start at byte 392 (32n + 296, behind the end mark and "
                               "the 263 bytes FoxPro and Visual FoxPro keep there)"),
                  std::string::npos)
            << run.out;
    }
}

// A damaged and a sound table go through one run, so the test also shows that the wording for the
// bad date stays with its own file and does not spill over to the next.
TEST_F(CommandReports, CheckNeverShowsADateThatIsNone) {
    memory_command_put("T.DBF", with_impossible_date(sound_table()));
    memory_command_put("S.DBF", sound_table());
    const CommandRun text = run_commands({"check", "T.DBF", "S.DBF"});
    EXPECT_NE(text.out.find("T.DBF: "), std::string::npos);
    // The bytes are shown instead of a date: 7B is 123, counted from 1900 gives 2023, 02 is
    // February and 1E is 30. Printing 2023-02-30 would pass the damage off as a date.
    EXPECT_NE(text.out.find("  header: version 03, last update not a date (bytes 7B 02 1E), "),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  header: version 03, last update 2026-12-22, "), std::string::npos)
        << text.out;
    const Json document = document_of(run_commands({"check", "T.DBF", "S.DBF", "--json"}));
    // The document keeps the two apart: a null where a program expects a date, and the three raw
    // bytes as hexadecimal in a key of their own, so nothing is lost.
    EXPECT_EQ(document["files"][0]["header"]["last_update"], nullptr);
    EXPECT_EQ(document["files"][0]["header"]["last_update_bytes"], "7B021E");
    EXPECT_EQ(document["files"][1]["header"]["last_update"], "2026-12-22");
}

// Holds apart three things the document tells of a kind: its name, the raw version byte, and
// whether check judges such a table at all. A dBASE 7 table is named but not judged; version 00
// has no name and is judged all the same.
TEST_F(CommandReports, CheckNamesTheKindOfEachTable) {
    const struct {
        std::uint8_t version;
        Json name;
        bool judged;
    } cases[] = {
        {0x03, "dBASE III", true},
        {0x83, "dBASE III", true},
        {0x43, "dBASE IV", true},
        {0x30, "Visual FoxPro", true},
        {0x04, "dBASE 7", false},
        {0x00, nullptr, true},  // a version byte no member writes: a damaged dBASE III table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.version));
        memory_command_system_enter();
        // For most kinds the version byte alone is swapped. Visual FoxPro and dBASE 7 lay the head
        // of the file out differently, so for 30 and 04 the helper builds a table of that kind; a
        // swapped byte would make a damaged one.
        memory_command_put("T.DBF", c.version == 0x30   ? as_visual_foxpro(sound_table())
                                    : c.version == 0x04 ? dbase7_table(3)
                                                        : with_version(sound_table(), c.version));
        const Json document = document_of(run_commands({"check", "T.DBF", "--json"}));
        const Json& kind = document["files"][0]["kind"];
        EXPECT_EQ(kind["name"], c.name);
        // Compared as a number: the byte is reported as read even when it has no name, as with 00.
        EXPECT_EQ(kind["version"], c.version);
        EXPECT_EQ(kind["judged"], c.judged);
    }
}

// With --json a file that cannot be opened is still part of the answer: status 2, an error inside
// the document and nothing on stderr, which document_of checks.
TEST_F(CommandReports, CheckTellsAFileOrTemplateItCannotReadInsideTheDocument) {
    memory_command_put("T.DBF", sound_table());
    const struct {
        const char* rule;
        std::vector<std::string> arguments;
        std::function<void(const Json&)> judge;
    } cases[] = {
        {"a missing table beside a sound one",
         {"check", "T.DBF", "NONE.DBF", "--json"},
         [](const Json& document) {
             // The size is asserted because the lines below index both entries. The assertion
             // leaves this lambda alone, and the loop goes on with the next case.
             ASSERT_EQ(document["files"].size(), 2u);
             EXPECT_EQ(document["files"][0]["readable"], true);
             EXPECT_EQ(document["files"][1]["readable"], false);
             EXPECT_NE(document["files"][1]["error"].get<std::string>().find("NONE.DBF"),
                       std::string::npos);
         }},
        {"a missing template",
         {"check", "T.DBF", "--template", "NONE.DBF", "--json"},
         [](const Json& document) {
             // Without its template nothing is judged, not even the sound table: the list is
             // empty, yet still an array, and the error stands under the template's own key.
             EXPECT_EQ(document["files"], Json::array());
             EXPECT_EQ(document["template"]["path"], "NONE.DBF");
             EXPECT_EQ(document["template"]["readable"], false);
             EXPECT_TRUE(document["template"]["error"].is_string());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const CommandRun run = run_commands(c.arguments);
        EXPECT_EQ(run.status, 2);
        const Json document = document_of(run);
        EXPECT_EQ(document["format"], "hdrmend-check");
        // The status is told twice, by the process and in the document, so that a saved document
        // can be understood without the exit code. The two must agree.
        EXPECT_EQ(document["status"], 2);
        c.judge(document);
    }
}

// A repair and what its document must say.
struct RepairReportCase {
    // One row of the repair table. The fields up to the reason are checked the same way for every
    // row; judge holds what is special to one outcome and may be empty.
    const char* rule;
    // A function rather than ready bytes, since a row may need more than files: a lock, an armed
    // failure, or an earlier repair that has to run on the machine first.
    std::function<void()> arrange;  // on a fresh machine
    std::vector<std::string> arguments;
    int status;
    const char* outcome;
    // Names the key that must be filled and the code in it. Without a value, both "refusal" and
    // "error" must be null.
    std::optional<std::pair<const char*, const char*>> reason;  // "refusal" or "error", code
    std::function<void(const Json&)> judge;                     // the rest
};

// A record of these fields is 25 bytes long: the deletion mark and 20 + 3 + 1. Three descriptors
// make a header of 32 + 96 + 1 = 129 bytes.
const std::vector<FieldSpec> k_fields = {
    {"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"OK", 'L', 1, 0}};

// No template and an empty one are different cases: std::nullopt puts no file at all, while
// Bytes{} puts a NEW.DBF of no bytes, which a repair must refuse as unusable.
void put_tables(const Bytes& table, std::optional<Bytes> template_file = std::nullopt) {
    memory_command_put("T.DBF", table);
    if (template_file) memory_command_put(k_template, *template_file);
}

// The table's first 512 bytes zeroed, as `dd if=/dev/zero bs=512 count=1` leaves it.
Bytes first_block_zeroed() {
    // 40 records are enough for the wiped block to end among them. The header takes 129 of the 512
    // bytes; the other 383 cover 15 records of 25 bytes and 8 bytes of the next, so data is lost
    // and the repair has to say so.
    Bytes table = dbase_file_of(k_fields, 40);
    std::fill(table.begin(), table.begin() + 512, 0);
    return table;
}

// Two tests read these rows. The first compares the second argument with the document's file path,
// so the table must stand there. The second takes every row of status 1 for a refusal and runs it
// without --json, so a row of status 1 with another outcome would break it.
const RepairReportCase k_repair_cases[] = {
    {"a count repair",
     [] { put_tables(table_with_count_wiped()); },
     {"repair", "T.DBF", "--json"},
     0,
     "repaired",
     std::nullopt,
     [](const Json& d) {
         // The count is four bytes from offset 4, lowest first. From 0 to 20 only the lowest
         // changes, 00 to 14 in hexadecimal, so a single range of one byte is expected and not the
         // whole field.
         EXPECT_EQ(d["written"], true);
         EXPECT_EQ(d["old_count"], 0);
         EXPECT_EQ(d["new_count"], 20);
         EXPECT_EQ(d["records_start"], 129);
         EXPECT_EQ(d["rebuilt"], nullptr);
         EXPECT_EQ(d["ranges"], Json::parse(R"([{"offset": 4, "old": "00", "new": "14"}])"));
         EXPECT_EQ(d["undo_file"], Json::parse(R"({"path": "T.DBF.undo", "kept": true})"));
         EXPECT_EQ(d["undo_command"], "hdrmend undo T.DBF.undo");
         EXPECT_EQ(d["notes"], Json::array());
     }},
    {"a dry run",
     [] { put_tables(table_with_count_wiped()); },
     {"repair", "T.DBF", "--dry-run", "--json"},
     0,
     "dry_run",
     std::nullopt,
     [](const Json& d) {
         // A dry run tells the same ranges that a real one would write. What marks it is that
         // written is false and no undo file exists, neither in the document nor on the machine.
         EXPECT_EQ(d["dry_run"], true);
         EXPECT_EQ(d["written"], false);
         EXPECT_EQ(d["ranges"].size(), 1u);
         EXPECT_EQ(d["undo_file"], nullptr);
         EXPECT_EQ(d["undo_command"], nullptr);
         EXPECT_FALSE(memory_command_bytes("T.DBF.undo"));
     }},
    {"nothing to repair",
     [] { put_tables(sound_table()); },
     {"repair", "T.DBF", "--json"},
     0,
     "nothing_to_repair",
     std::nullopt,
     [](const Json& d) {
         // The list of ranges is empty and not null: the repair examined the table and found
         // nothing to change. A refusal that never got that far reports null instead.
         EXPECT_EQ(d["written"], false);
         EXPECT_EQ(d["ranges"], Json::array());
         EXPECT_EQ(d["undo_file"], nullptr);
     }},
    {"a header rebuilt from a template",
     [] { put_tables(with_header_wiped(sound_table()), repair_template()); },
     {"repair", "T.DBF", k_template, "--json"},
     0,
     "repaired",
     std::nullopt,
     [](const Json& d) {
         // Naming a template makes it the source, although the descriptors behind this header are
         // sound. Both header lengths are told because a rebuilt header need not have the
         // template's length; here both are 32 + 3 * 32 + 1 = 129.
         EXPECT_EQ(d["rebuilt"]["source"], "template");
         EXPECT_EQ(d["rebuilt"]["template"]["path"], k_template);
         EXPECT_EQ(d["rebuilt"]["field_count"], 3);
         EXPECT_EQ(d["rebuilt"]["header_length"], 129);
         EXPECT_EQ(d["rebuilt"]["template_header_length"], 129);
         EXPECT_EQ(d["new_count"], 20);
     }},
    {"a header rebuilt from its own descriptors",
     [] { put_tables(with_header_wiped(sound_table())); },
     {"repair", "T.DBF", "--json"},
     0,
     "repaired",
     std::nullopt,
     [](const Json& d) {
         // Compared as parsed JSON, so the order of keys and the blanks do not matter, but each
         // key and value does. The keys that belong to a template stay in the object as null.
         EXPECT_EQ(d["rebuilt"], Json::parse(R"({"source": "own_descriptors", "template": null,
                                   "field_count": 3, "template_header_length": null,
                                   "header_length": 129, "message":
                                   "rebuilt bytes 0-31 from its own field descriptors"})"));
         EXPECT_EQ(d["new_count"], 20);
     }},
    {"a count forced over hidden records",
     [] { put_tables(sound_table()); },
     {"repair", "T.DBF", "--count", "5", "--force", "--json"},
     0,
     "repaired",
     std::nullopt,
     [](const Json& d) {
         // The table holds 20 records, so a count of 5 puts 15 out of reach of a reader that
         // trusts it. With --force the repair does it, but the note must come along.
         EXPECT_EQ(codes_of(d["notes"]), std::vector<std::string>{"count_hides_records"});
         EXPECT_EQ(d["new_count"], 5);
     }},
    {"records overwritten with zero bytes",
     [] { put_tables(first_block_zeroed(), dbase_file_of(k_fields, 0)); },
     {"repair", "T.DBF", k_template, "--json"},
     0,
     "repaired",
     std::nullopt,
     [](const Json& d) {
         // Rebuilding the header does not bring back the records under the zeros. The outcome is
         // still "repaired", so the note is what tells the user of the loss.
         EXPECT_EQ(codes_of(d["notes"]), std::vector<std::string>{"zeroed_records"});
     }},
    {"bytes behind the records",
     [] {
         // Starts from a wiped count so that there is a repair to do besides the end byte; five
         // bytes of X then stand behind the last record.
         Bytes table = table_with_count_wiped();
         table.back() = 'X';  // the 1A gone, and junk behind the last record
         table.insert(table.end(), 4, 'X');
         put_tables(table);
     },
     {"repair", "T.DBF", "--json"},
     0,
     "repaired",
     std::nullopt,
     [](const Json& d) {
         EXPECT_EQ(codes_of(d["notes"]), std::vector<std::string>{"end_byte_written"});
     }},
    {"a table locked elsewhere",
     [] {
         // The lock is taken on a table that is already there. The table needs a repair, so the
         // refusal can come from the lock and not from a lack of work.
         put_tables(table_with_count_wiped());
         memory_command_lock_elsewhere("T.DBF");
     },
     {"repair", "T.DBF", "--json"},
     1,
     "refused",
     std::pair{"refusal", "table_locked"},
     {}},
    {"a header only a template mends",
     [] { put_tables(with_descriptor_wiped(sound_table())); },
     {"repair", "T.DBF", "--json"},
     1,
     "refused",
     std::pair{"refusal", "template_needed"},
     [](const Json& d) {
         // The message must carry commands for this very table: one that makes a template from its
         // records under a made-up free name, and the repair that uses it. A bare demand for a
         // template would leave the user to find both.
         const std::string message = d["refusal"]["message"];
         EXPECT_NE(message.find("hdrmend template T-NEW.DBF --from-records T.DBF"),
                   std::string::npos)
             << message;
         EXPECT_NE(message.find("then run: hdrmend repair T.DBF T-NEW.DBF"), std::string::npos)
             << message;
         // Null stands for "not known" here: with the header gone there is no old count to report,
         // and 0 would read as a count found in the table.
         EXPECT_EQ(d["old_count"], nullptr);
         EXPECT_EQ(d["ranges"], nullptr);
     }},
    {"a damaged table of a kind whose header is not rebuilt",
     [] {
         // The word at byte 10 is the record length, and 99 does not agree with the fields. The
         // version byte stays sound, so the repair knows the kind and refuses because of it.
         Bytes table = as_visual_foxpro(sound_table());
         put_word(table, 10, 99);
         put_tables(table);
     },
     {"repair", "T.DBF", "--json"},
     1,
     "refused",
     std::pair{"refusal", "kind_not_rebuilt"},
     {}},
    {"a template of another kind",
     [] {
         // The table's version byte still says 03 while the template's says 43. Were the version
         // wiped as well, there would be no kind of its own to hold the template against.
         Bytes table = sound_table();
         put_word(table, 10, 0);  // the record length lost: only a template rebuilds it
         put_tables(table, with_version(repair_template(), 0x43));
     },
     {"repair", "T.DBF", k_template, "--json"},
     1,
     "refused",
     std::pair{"refusal", "template_kind_differs"},
     {}},
    {"a template of other fields",
     [] { put_tables(table_with_count_wiped(), other_fields_template()); },
     {"repair", "T.DBF", k_template, "--json"},
     1,
     "refused",
     std::pair{"refusal", "template_fields_differ"},
     {}},
    {"records that fit neither style of the template",
     [] {
         // The whole head wiped: only the template tells the fields, and they fit no records.
         Bytes table = sound_table();
         // Bytes 0-128 are the header, all three descriptors and the end mark, so nothing of the
         // table's own layout is left. The template's five fields would need a header of 32 * 5 +
         // 33 = 193 bytes.
         std::fill(table.begin(), table.begin() + 129, 0);
         put_tables(table, dbase_file(5, 32 * 5 + 33, 0));
     },
     {"repair", "T.DBF", k_template, "--json", "--count", "3"},
     1,
     "refused",
     std::pair{"refusal", "template_records_not_found"},
     {}},
    {"an empty template",
     [] { put_tables(with_header_wiped(sound_table()), Bytes{}); },
     {"repair", "T.DBF", k_template, "--json"},
     1,
     "refused",
     std::pair{"refusal", "template_unusable"},
     {}},
    {"a count beyond the records",
     [] { put_tables(sound_table()); },
     {"repair", "T.DBF", "--count", "21", "--json"},
     1,
     "refused",
     std::pair{"refusal", "count_beyond_file"},
     {}},
    {"the undo file named as the table",
     [] { put_tables(table_with_count_wiped()); },
     {"repair", "T.DBF", "--undo", "T.DBF", "--json"},
     1,
     "refused",
     std::pair{"refusal", "undo_file_is_table"},
     {}},
    // The earlier repair's count still stands in the table; bytes appended since want a 1A.
    {"an earlier undo file in the way",
     [] {
         // The undo file must come from a real repair, so one is run first. Its success is
         // asserted, since without it there would be nothing in the way and the case would test
         // something else.
         put_tables(table_with_count_wiped());
         ASSERT_EQ(run_commands({"repair", "T.DBF"}).status, 0);
         Bytes grown = *memory_command_bytes("T.DBF");
         // The 1A is dropped and 40 bytes of 9C take its place, so the table wants an end byte
         // again. Without this new damage the second repair would find nothing to do and not come
         // to the undo file.
         grown.pop_back();
         grown.insert(grown.end(), 40, 0x9C);
         // Rewritten in place, the table remains the same file with new contents; putting it again
         // would make it another file at the same path, as the undo cases below rely on.
         rewrite_in_place("T.DBF", grown);
     },
     {"repair", "T.DBF", "--json"},
     1,
     "refused",
     std::pair{"refusal", "undo_file_exists"},
     {}},
    {"a missing table",
     [] {},
     {"repair", "NONE.DBF", "--json"},
     2,
     "failed",
     std::pair{"error", "file_failed"},
     [](const Json& d) {
         // The message must name the file that failed, since a run may involve a table, a template
         // and an undo file.
         EXPECT_NE(d["error"]["message"].get<std::string>().find("NONE.DBF"), std::string::npos);
         EXPECT_EQ(d["undo_file"], nullptr);
     }},
    {"the undo file that cannot be written",
     [] {
         put_tables(table_with_count_wiped());
         // A repair writes its undo file before it touches the table, so the first write is the
         // undo file's. When that fails, no table byte has changed and the document has no undo
         // file to tell of.
         memory_command_fail(MemoryCommandCall::write_at, 1, ENOSPC, MemoryFailure::for_good);
     },
     {"repair", "T.DBF", "--json"},
     2,
     "failed",
     std::pair{"error", "file_failed"},
     [](const Json& d) { EXPECT_EQ(d["undo_file"], nullptr); }},
    {"a table that fails at its first write",
     [] {
         put_tables(table_with_count_wiped());
         // Write 1 stores the undo file and succeeds; write 2 is the first one into the table and
         // fails. If the undo file ever took two writes, this number would have to move with it.
         memory_command_fail(MemoryCommandCall::write_at, 2, EIO, MemoryFailure::for_good);
     },
     {"repair", "T.DBF", "--json"},
     2,
     "failed",
     std::pair{"error", "file_failed"},
     [](const Json& d) {
         // The table was not touched: its undo file is gone again.
         EXPECT_EQ(d["undo_file"]["kept"], false);
         // No command is offered, because it would name a file that is gone.
         EXPECT_EQ(d["undo_command"], nullptr);
         EXPECT_FALSE(memory_command_bytes("T.DBF.undo"));
     }},
    {"a header rebuild that fails half way",
     [] {
         put_tables(with_header_wiped(sound_table()), repair_template());
         // Write 1 is the undo file, write 2 changes the first range of the table and write 3
         // fails. At least two ranges must differ for this to be half way, hence the wiped header
         // instead of a wiped count.
         memory_command_fail(MemoryCommandCall::write_at, 3, EIO, MemoryFailure::for_good);
     },
     {"repair", "T.DBF", k_template, "--json"},
     2,
     "failed",
     std::pair{"error", "half_written"},
     [](const Json& d) {
         // Written is true although the repair failed: part of the new header is in the table. The
         // undo file is now the one way back, so it must be kept and the command to use it told.
         EXPECT_EQ(d["written"], true);
         EXPECT_EQ(d["undo_file"]["kept"], true);
         EXPECT_EQ(d["undo_command"], "hdrmend undo T.DBF.undo");
     }},
};

// Every key of a repair's document, whatever its outcome.
const char* const k_repair_keys[] = {
    "format",    "version",   "file",          "status",      "outcome",      "dry_run", "written",
    "old_count", "new_count", "records_start", "size_before", "size_after",   "rebuilt", "ranges",
    "notes",     "memo_file", "output",        "undo_file",   "undo_command", "refusal", "error"};

// Walks every row through the same frame: a fresh machine, the row's arrangement, one run, then
// the parts common to all documents and last the row's own checks.
TEST_F(CommandReports, ARepairTellsEachOutcomeAsOneDocument) {
    for (const RepairReportCase& c : k_repair_cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        c.arrange();
        const CommandRun run = run_commands(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.out;
        const Json document = document_of(run);
        // The size together with the loop below makes this an exact comparison of the key set:
        // nothing missing and nothing extra. A key without a value must be present as null, so a
        // reader can rely on all 21.
        EXPECT_EQ(document.size(), std::size(k_repair_keys)) << document;
        for (const char* key : k_repair_keys) EXPECT_TRUE(document.contains(key)) << key;
        EXPECT_EQ(document["format"], "hdrmend-repair");
        EXPECT_EQ(document["version"], 1);
        EXPECT_EQ(document["file"]["path"], c.arguments[1]);
        EXPECT_EQ(document["status"], c.status);
        EXPECT_EQ(document["outcome"], c.outcome);
        for (const char* key : {"refusal", "error"}) {
            // The name is turned into a std::string because comparing two const char* would
            // compare addresses. With no reason given, both keys are expected to be null.
            const bool expected = c.reason && std::string(c.reason->first) == key;
            EXPECT_EQ(!document[key].is_null(), expected) << key;
            if (expected) {
                EXPECT_EQ(document[key]["code"], c.reason->second);
                EXPECT_TRUE(document[key]["message"].is_string());
            }
        }
        // An empty std::function throws when called, so rows that leave judge as {} have to be
        // skipped.
        if (c.judge) c.judge(document);
        // A failure armed for good goes on failing every later call of its kind. It is taken off
        // here so that it cannot reach whatever runs next.
        memory_command_clear_failures();
    }
}

// An undo and what its document must say.
struct UndoReportCase {
    // One row of the undo table: like a repair's row, with the fate of the undo file added,
    // because an undo must either remove that file or give a reason for keeping it.
    const char* rule;
    std::function<void()> arrange;  // after the template repair of repair_scenarios()
    std::vector<std::string> arguments;
    int status;
    const char* outcome;
    std::optional<std::pair<const char*, const char*>> reason;
    // Checked twice, against the document and against the files on the machine.
    bool removed;
    const char* kept_because;  // the code; "" once removed
    std::function<void(const Json&)> judge;
};

const RepairScenario& template_repair() {
    // Picked by its position, so the list must keep the template repair in second place. It is
    // copied into a static on first use, which lets callers hold the reference for as long as the
    // tests run.
    static const RepairScenario scenario = repair_scenarios()[1];
    return scenario;
}

// Status 1 does not mean a refusal here: a forced undo over a changed byte writes the table and
// still ends with 1. Readers of these rows must go by the reason, not by the status.
const UndoReportCase k_undo_cases[] = {
    {"a plain undo",
     [] {},
     {"undo", "T.DBF.undo", "--json"},
     0,
     "put_back",
     std::nullopt,
     true,
     "",
     [](const Json& d) {
         // The undo file records the table's absolute name, so the path reads /mem/T.DBF although
         // the command named only the undo file. The seven ranges are those that the template
         // repair had changed.
         EXPECT_EQ(d["as_before"], true);
         EXPECT_EQ(d["written"], true);
         EXPECT_EQ(d["file"]["path"], "/mem/T.DBF");
         EXPECT_EQ(d["ranges"].size(), 7u);
     }},
    {"kept",
     [] {},
     {"undo", "T.DBF.undo", "--keep", "--json"},
     0,
     "put_back",
     std::nullopt,
     false,
     "keep_asked",
     {}},
    {"another file at the table's path, forced",
     [] { memory_command_put("T.DBF", *memory_command_bytes("T.DBF")); },
     {"undo", "T.DBF.undo", "--force", "--json"},
     0,
     "put_back",
     std::nullopt,
     false,
     "file_may_be_elsewhere",
     {}},
    {"a byte changed since, forced",
     [] {
         // The same file gets new contents. Byte 4 is the lowest byte of the record count, one
         // that the repair has set, so the undo finds a value there that is neither its own doing
         // nor the old one.
         Bytes table = *memory_command_bytes("T.DBF");
         table[4] = 99;
         rewrite_in_place("T.DBF", table);
     },
     {"undo", "T.DBF.undo", "--force", "--json"},
     1,
     "put_back_unsure",
     std::nullopt,
     false,
     "not_vouched_for",
     [](const Json& d) {
         // With --force the old bytes are written back over the changed one, but the result cannot
         // be called the table as it was. That is why the status is 1 and the undo file stays.
         EXPECT_EQ(d["as_before"], false);
         EXPECT_EQ(codes_of(d["notes"]), std::vector<std::string>{"changed_since_repair"});
     }},
    {"a byte changed since",
     [] {
         // The same change as in the case above, now without --force: here it stops the undo
         // before the first write.
         Bytes table = *memory_command_bytes("T.DBF");
         table[4] = 99;
         rewrite_in_place("T.DBF", table);
     },
     {"undo", "T.DBF.undo", "--json"},
     1,
     "refused",
     std::pair{"refusal", "table_changed"},
     false,
     "not_put_back",
     [](const Json& d) {
         // Written is false and the ranges are null, not empty: the undo was refused, which
         // differs from an undo that had nothing to put back.
         EXPECT_EQ(d["written"], false);
         EXPECT_EQ(d["ranges"], nullptr);
     }},
    {"another file at the table's path",
     [] { memory_command_put("T.DBF", *memory_command_bytes("T.DBF")); },
     {"undo", "T.DBF.undo", "--json"},
     1,
     "refused",
     std::pair{"refusal", "not_the_repaired_file"},
     false,
     "not_put_back",
     {}},
    {"a length changed since",
     [] {
         // One byte less is refused even with --force. A changed byte can be overwritten, but the
         // undo does not write into a table whose length is no longer the one the repair left.
         Bytes table = *memory_command_bytes("T.DBF");
         table.pop_back();
         rewrite_in_place("T.DBF", table);
     },
     {"undo", "T.DBF.undo", "--force", "--json"},
     1,
     "refused",
     std::pair{"refusal", "length_changed"},
     false,
     "not_put_back",
     {}},
    {"an undo file that is no JSON",
     [] { memory_command_put("T.DBF.undo", bytes_of("undo me")); },
     {"undo", "T.DBF.undo", "--json"},
     1,
     "refused",
     std::pair{"refusal", "undo_file_unusable"},
     false,
     "not_put_back",
     [](const Json& d) { EXPECT_EQ(d["file"], nullptr); }},
    {"a missing undo file",
     [] {},
     {"undo", "NONE.undo", "--json"},
     2,
     "failed",
     std::pair{"error", "file_failed"},
     false,
     "not_put_back",
     {}},
    {"a table that fails at its second write back",
     [] { fail_from_now(MemoryCommandCall::write_at, 2, EIO); },
     {"undo", "T.DBF.undo", "--json"},
     2,
     "failed",
     std::pair{"error", "half_put_back"},
     false,
     "put_back_in_part",
     [](const Json& d) {
         // The first range is back and the second write failed, so the table is between two
         // states. The same undo file can finish the work, and the document gives the command for
         // it.
         EXPECT_EQ(d["written"], true);
         EXPECT_EQ(d["undo_command"], "hdrmend undo T.DBF.undo");
     }},
    {"an undo file that cannot be removed",
     [] { fail_from_now(MemoryCommandCall::remove, 1, EACCES); },
     {"undo", "T.DBF.undo", "--json"},
     2,
     "put_back",
     std::pair{"error", "undo_file_not_removed"},
     false,
     "removal_failed",
     [](const Json& d) {
         // The table is whole again and only the removal of the undo file failed. The outcome is
         // therefore "put_back" despite status 2, and no command is offered, as there is nothing
         // left to undo.
         EXPECT_EQ(d["as_before"], true);
         EXPECT_EQ(d["undo_command"], nullptr);
     }},
};

// The complete key set of an undo's document, compared by size and by name like the repair's. It
// names its undo file first and has no counts or sizes of records.
const char* const k_undo_keys[] = {"format",    "version",      "undo_file", "file",   "status",
                                   "outcome",   "written",      "as_before", "ranges", "notes",
                                   "memo_file", "undo_command", "refusal",   "error"};

// Every case begins with a real repair, so the undo files used here are the ones that the repair
// command writes and not samples made by hand.
TEST_F(CommandReports, AnUndoTellsEachOutcomeAsOneDocument) {
    for (const UndoReportCase& c : k_undo_cases) {
        SCOPED_TRACE(c.rule);
        put_scenario(template_repair());
        // Repeated for each case, since the case before has put the table back or removed the undo
        // file. Asserted, because without a finished repair the rest of the case says nothing.
        ASSERT_EQ(run_commands(template_repair().arguments).status, 0);
        c.arrange();
        const CommandRun run = run_commands(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.out;
        const Json document = document_of(run);
        EXPECT_EQ(document.size(), std::size(k_undo_keys)) << document;
        for (const char* key : k_undo_keys) EXPECT_TRUE(document.contains(key)) << key;
        EXPECT_EQ(document["format"], "hdrmend-undo-report");
        EXPECT_EQ(document["version"], 1);
        EXPECT_EQ(document["status"], c.status);
        EXPECT_EQ(document["outcome"], c.outcome);
        EXPECT_EQ(document["undo_file"]["path"], c.arguments[1]);
        EXPECT_EQ(document["undo_file"]["removed"], c.removed);
        // Holds the document's claim against the machine: a file reported as removed must be gone,
        // any other must be there. NONE.undo is the exception, neither removed nor ever present.
        EXPECT_EQ(memory_command_bytes(c.arguments[1]).has_value(),
                  !c.removed && c.arguments[1] != "NONE.undo");
        if (c.removed) {
            EXPECT_EQ(document["undo_file"]["kept_because"], nullptr);
        } else {
            EXPECT_EQ(document["undo_file"]["kept_because"]["code"], c.kept_because);
        }
        for (const char* key : {"refusal", "error"}) {
            const bool expected = c.reason && std::string(c.reason->first) == key;
            EXPECT_EQ(!document[key].is_null(), expected) << key;
            if (expected) {
                EXPECT_EQ(document[key]["code"], c.reason->second);
            }
        }
        if (c.judge) c.judge(document);
        memory_command_clear_failures();
    }
}

// Both documents are JSON about the same table and its byte ranges, so a report saved to a file
// looks much like an undo file. Reading one must give no record, or an undo could act on a report.
TEST_F(CommandReports, AnUndoReportIsNeverReadAsAnUndoFile) {
    put_scenario(template_repair());
    ASSERT_EQ(run_commands(template_repair().arguments).status, 0);
    const CommandRun run = run_commands({"undo", "T.DBF.undo", "--keep", "--json"});
    ASSERT_EQ(run.status, 0);
    EXPECT_FALSE(read_undo_record(run.out).record);
}

// Each refusal in the tables above, as text: one sentence a line, each line behind "hdrmend: ",
// the last one "nothing was written."; and the same sentences as the document's message.
TEST_F(CommandReports, ARefusalOnStderrIsOneSentenceALine) {
    // Each arrangement is kept as a function because it is needed twice, once for the text run and
    // once for the JSON run. The arguments are kept at the same index.
    std::vector<std::function<void()>> arrangements;
    std::vector<std::vector<std::string>> arguments;
    for (const RepairReportCase& c : k_repair_cases) {
        if (c.status != 1) continue;
        // Capturing by reference holds beyond the loop: c refers to a row of the table at
        // namespace scope, not to a copy that ends with the iteration.
        arrangements.push_back([&c] {
            memory_command_system_enter();
            c.arrange();
        });
        arguments.push_back(c.arguments);
    }
    for (const UndoReportCase& c : k_undo_cases) {
        // The reason decides here, as the forced undo with status 1 is no refusal and would fail
        // the checks on the last line.
        if (!c.reason || std::string(c.reason->first) != "refusal") continue;
        arrangements.push_back([&c] {
            put_scenario(template_repair());
            ASSERT_EQ(run_commands(template_repair().arguments).status, 0);
            c.arrange();
        });
        arguments.push_back(c.arguments);
    }
    // Guards against a filter that quietly lets nothing through, in which case the loop below
    // would pass without a check. The tables give 10 refused repairs and 4 refused undos.
    ASSERT_GE(arguments.size(), 14u);
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        std::vector<std::string> text_arguments = arguments[at];
        std::erase(text_arguments, "--json");
        std::string shown;
        for (const std::string& argument : text_arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        // Arranged again before each of the two runs, so both meet the same machine and neither
        // sees what the other left behind.
        arrangements[at]();
        const CommandRun text = run_commands(text_arguments);
        EXPECT_EQ(text.status, 1);
        EXPECT_EQ(text.out, "");
        arrangements[at]();
        const Json document = document_of(run_commands(arguments[at]));
        const std::vector<std::string> lines = lines_of(text.err);
        // A refusal needs at least a reason and the closing line. Asserted, since back() on an
        // empty vector is undefined.
        ASSERT_GE(lines.size(), 2u) << text.err;
        EXPECT_EQ(lines.back(), "hdrmend: nothing was written.");
        std::string sentences;
        for (std::size_t line = 0; line < lines.size(); ++line) {
            const std::string& said = lines[line];
            ASSERT_TRUE(said.starts_with("hdrmend: ")) << said;
            // The prefix "hdrmend: " is 9 characters long.
            const std::string sentence = said.substr(9);
            // One sentence: it ends the line, with a full stop or with a command to run.
            EXPECT_EQ(sentence.find(". "), std::string::npos) << said;
            EXPECT_TRUE(sentence.ends_with(".") || sentence.find(": hdrmend ") != std::string::npos)
                << said;
            // The capitals would be placeholders left in a command. What the user is told to run
            // must name real files.
            EXPECT_EQ(sentence.find("TEMPLATE"), std::string::npos) << said;
            EXPECT_EQ(sentence.find("PATH"), std::string::npos) << said;
            // The last line, that nothing was written, is left out: the document says that with
            // its own key. The others joined with a blank must give the message to the letter, so
            // both forms have to come from the same sentences.
            if (line + 1 < lines.size()) sentences += (sentences.empty() ? "" : " ") + sentence;
        }
        EXPECT_EQ(document["refusal"]["message"], sentences);
    }
}

// After a failure the user has to know what state the files are in. The cases go through the four
// states: nothing written, table unchanged, table half repaired, and table half put back.
TEST_F(CommandReports, AFailureOnStderrSaysWhatItLeftALineEach) {
    const struct {
        const char* rule;
        std::function<void()> arrange;
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    } cases[] = {
        {"a missing table",
         [] {},
         {"repair", "NONE.DBF"},
         {"hdrmend: NONE.DBF: No such file or directory", "hdrmend: nothing was written."}},
        {"a table that fails at its first write",
         [] {
             put_tables(table_with_count_wiped());
             // The second write is the first into the table; the one before it stored the undo
             // file. The table is unchanged, so the undo file is removed again and both facts are
             // told.
             memory_command_fail(MemoryCommandCall::write_at, 2, EIO, MemoryFailure::for_good);
         },
         {"repair", "T.DBF"},
         {"hdrmend: T.DBF: Input/output error", "hdrmend: T.DBF was not changed.",
          "hdrmend: its undo file T.DBF.undo was removed."}},
        {"a header rebuild that fails half way",
         [] {
             put_tables(with_header_wiped(sound_table()), repair_template());
             memory_command_fail(MemoryCommandCall::write_at, 3, EIO, MemoryFailure::for_good);
         },
         {"repair", "T.DBF", k_template},
         {"hdrmend: T.DBF: Input/output error", "hdrmend: T.DBF may be half repaired.",
          "hdrmend: restore it with: hdrmend undo T.DBF.undo"}},
        {"an undo that fails half way",
         [] {
             put_tables(with_header_wiped(sound_table()), repair_template());
             // The repair comes first and must succeed, as it makes the undo file that the failing
             // command then reads.
             ASSERT_EQ(run_commands({"repair", "T.DBF", k_template}).status, 0);
             // Armed after the repair and counted from here, so the repair's own writes do not use
             // it up. The undo's first write succeeds and its second fails.
             fail_from_now(MemoryCommandCall::write_at, 2, EIO);
         },
         {"undo", "T.DBF.undo"},
         {"hdrmend: /mem/T.DBF: Input/output error",
          "hdrmend: /mem/T.DBF is put back only in part.",
          "hdrmend: T.DBF.undo is kept: finish the undo with: hdrmend undo T.DBF.undo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        c.arrange();
        const CommandRun run = run_commands(c.arguments);
        EXPECT_EQ(run.status, 2);
        // Compares the whole list, so an extra line, a missing one or another order fails as well
        // as a changed word.
        EXPECT_EQ(lines_of(run.err), c.lines);
        memory_command_clear_failures();
    }
}

// A table whose name leaves no room for "-NEW": the name check would make up for its template
// is over the 255 bytes a name holds, and is not offered (its status is only ENAMETOOLONG);
// check says so, offers the commands with the placeholder the user puts a name in for, and
// goes on with the next file, whether or not the records tell the fields.
TEST_F(CommandReports, CheckOffersNoNameThatCannotFitAndGoesOn) {
    // Adding "-NEW" would make 252 + 4 = 256 bytes, one more than fits, while the table's own name
    // is still allowed.
    const std::string long_name = std::string(248, 'T') + ".DBF";  // 252 bytes
    // The same sentence is looked for in the text and in the document's no_repair list, so the two
    // cannot drift apart.
    const std::string no_fit = "no free name beside " + long_name +
                               " fits in the 255 bytes a name holds: where NEW.DBF stands, put a "
                               "name of your own.";
    const struct {
        const char* rule;
        Bytes table;
        bool records_tell;
    } cases[] = {
        {"the records tell the fields", with_descriptor_wiped(sound_table()), true},
        {"no records to tell them", with_descriptor_wiped(sound_table(0)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        memory_command_put(long_name, c.table);
        memory_command_put("OTHER.DBF", table_with_count_wiped());
        const CommandRun text = run_commands({"check", long_name, "OTHER.DBF"});
        // Status 1 is the status for damage found. A name that cannot be made up must not turn the
        // run into a failure of status 2, nor put anything on stderr.
        EXPECT_EQ(text.status, 1) << text.err;
        EXPECT_EQ(text.err, "");
        // The made-up name must not show in any line, not even shortened.
        EXPECT_EQ(text.out.find("-NEW"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("  " + no_fit + "\n"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("then run: hdrmend repair " + long_name + " NEW.DBF\n"),
                  std::string::npos)
            << text.out;
        // Making a template from the records needs records; with a table of none, the test asks
        // for the repair line alone.
        if (c.records_tell) {
            EXPECT_NE(text.out.find("hdrmend template NEW.DBF --from-records " + long_name),
                      std::string::npos)
                << text.out;
        }
        // The second file is damaged in a simple way, so its repair line proves that check went on
        // and judged it fully after the long name.
        EXPECT_NE(text.out.find("OTHER.DBF: "), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("  to mend it: hdrmend repair OTHER.DBF\n"), std::string::npos)
            << text.out;

        const Json document =
            document_of(run_commands({"check", long_name, "OTHER.DBF", "--json"}));
        EXPECT_EQ(document["status"], 1);
        // Asserted because both entries are indexed below.
        ASSERT_EQ(document["files"].size(), 2u) << document;
        const Json& named = document["files"][0];
        EXPECT_EQ(named["readable"], true) << named;
        EXPECT_EQ(named["template_needed"], true);
        EXPECT_TRUE(named["mend_commands"].empty()) << "a command with a placeholder does not run";
        // The advice has moved here from mend_commands, which holds commands to be run as they
        // stand.
        const std::vector<std::string> no_repair = named["no_repair"];
        EXPECT_NE(std::find(no_repair.begin(), no_repair.end(), no_fit), no_repair.end()) << named;
        EXPECT_EQ(document["files"][1]["repair_command"], "hdrmend repair OTHER.DBF");
    }
}

// Whether `text` holds a control character a terminal acts on, line ends aside: C0, DEL, or C1
// as UTF-8 (C2 80-9F).
bool holds_control(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Plain char may be signed: a byte such as C3 would then be negative, count as less than
        // 0x20 and be taken for a control character.
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
        // In UTF-8 the byte behind C2 is 80 or higher, so the upper bound alone tells the
        // controls: C2 9B is U+009B and counts, C2 A0 is U+00A0 and does not. The length is
        // checked first, for a text that ends in C2.
        if (byte == 0xC2 && at + 1 < text.size() &&
            static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

// A name with a control character of each kind, in each command's document: the document
// printed holds none of them (each escaped), stays JSON, and its "path" reads back as the
// name's very text, "path_escaped" as ls quotes it. A character that is no control, even one
// whose UTF-8 starts as C1's does, is printed as it stands.
TEST_F(CommandReports, EachDocumentEscapesEveryControlCharacterOfAName) {
    // The C1 CSI name is written as two literals because a hexadecimal escape takes every hex
    // digit that follows: in one piece, the 31 would become part of \x9b.
    const struct {
        const char* kind;
        std::string name;
    } names[] = {
        {"DEL", "T\x7f.dbf"},
        {"C1 CSI",
         "T\xc2\x9b"
         "31m.dbf"},
        {"C1 NEL and U+0080", "T\xc2\x85\xc2\x80.dbf"},
        {"C0 ESC", "T\x1b]0;x\x07.dbf"},
        {"no control: U+00A0 and U+00E4", "T\xc2\xa0\xc3\xa4.dbf"},
    };
    for (const auto& named : names) {
        SCOPED_TRACE(named.kind);
        memory_command_system_enter();
        // The wiped count gives each command something to do: check finds damage, and the repair
        // changes a byte and so leaves the undo file that the later runs need.
        memory_command_put(named.name, table_with_count_wiped());
        const std::string template_name = "N" + named.name;
        // These runs share one machine and build on each other, so their order matters: the repair
        // makes the undo file, the first undo keeps it, and the second one removes it.
        const struct {
            std::vector<std::string> arguments;
            int status;
            // A JSON pointer, because the commands put the object in different places: check in a
            // list of files, the second undo under the undo file.
            const char* pointer;  // to the object that names the file
            std::string name;
        } runs[] = {
            {{"check", named.name, "--json"}, 1, "/files/0", named.name},
            {{"repair", named.name, "--json"}, 0, "/file", named.name},
            // The undo file holds the table's absolute name.
            {{"undo", named.name + ".undo", "--keep", "--json"}, 0, "/file", "/mem/" + named.name},
            {{"undo", named.name + ".undo", "--json"}, 0, "/undo_file", named.name + ".undo"},
            {{"template", template_name, "--fields", "A C(1)", "--json"},
             0,
             "/file",
             template_name},
        };
        for (const auto& c : runs) {
            SCOPED_TRACE(c.arguments[0] + " " + c.pointer);
            const CommandRun run = run_commands(c.arguments);
            EXPECT_EQ(run.status, c.status) << run.out;
            // Judged on the raw output, before parsing: a parser turns an escape back into the
            // character, and the difference would be gone.
            EXPECT_FALSE(holds_control(run.out)) << run.out;
            // The other side of the rule: a harmless name must appear byte for byte, so escaping
            // everything outside ASCII would fail here.
            if (!name_needs_quoting(c.name)) {
                EXPECT_NE(run.out.find(c.name), std::string::npos) << run.out;
            }
            const Json document = document_of(run);
            // at() throws when the pointer leads nowhere, so a misplaced object fails the test at
            // once and is not read as an empty value.
            const Json& file = document.at(Json::json_pointer(c.pointer));
            EXPECT_EQ(file.at("path").get<std::string>(), c.name);
            // The second form is there for names that need it and absent for the rest, so its
            // presence alone tells a reader that the name holds something a terminal should not
            // get.
            if (name_needs_quoting(c.name)) {
                EXPECT_EQ(file.at("path_escaped").get<std::string>(), quoted_name(c.name));
            } else {
                EXPECT_FALSE(file.contains("path_escaped")) << file;
            }
        }
    }
}

}  // namespace
