// The damage real tables take, and the tables real writers leave, followed through what a user
// does: `check --json` names the problems (or calls the table sound), exactly the commands it
// offers are run, `check` then gives its verdict over the bytes they left (the records
// untouched, the header mended as the case says), and the undo gives the damaged bytes back.
// Each table is made by hand as its writer or its damage leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <sstream>

#include "support/command_support.h"

namespace {

using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

// `text` padded with blanks to `length` on the right, as C fields are written.
std::string left(const std::string& text, std::size_t length) {
    return text + std::string(length - text.size(), ' ');
}

// `text` padded with blanks to `length` on the left, as N and M fields are written.
std::string right(const std::string& text, std::size_t length) {
    return std::string(length - text.size(), ' ') + text;
}

// A table as a writer leaves it: dBASE III's head for `fields` (dbase_file_of's: version 03,
// 2026-12-22, 32n + 33), each row's values behind a blank flag, then 1A. Each value is exactly
// its field's length.
Bytes written_table(const std::vector<FieldSpec>& fields, const Rows& rows) {
    Bytes table = dbase_file_of(fields, 0);
    table.pop_back();
    for (const std::vector<std::string>& row : rows) {
        table.push_back(' ');
        for (std::size_t at = 0; at < fields.size(); ++at) {
            EXPECT_EQ(row[at].size(), static_cast<std::size_t>(fields[at].length)) << row[at];
            table.insert(table.end(), row[at].begin(), row[at].end());
        }
    }
    table.push_back(0x1A);
    put_word(table, 4, static_cast<int>(rows.size()));
    return table;
}

Bytes changed(Bytes table, const std::function<void(Bytes&)>& change) {
    change(table);
    return table;
}

// NAME C(20), AGE N(3,0), OK L: records of 25 bytes behind a header of 129, the end mark at 128.
const std::vector<FieldSpec> k_people_fields = {
    {"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"OK", 'L', 1, 0}};
constexpr std::size_t k_people_start = 129;
constexpr std::size_t k_people_length = 25;

// People as a writer keeps them: names of letters padded with blanks (one of them filling its
// field), ages right-aligned.
Rows people_rows(int count) {
    static const char* const names[] = {"Ana Lopes", "Maria da Graca Silva", "Joao", "Rui Costa",
                                        "Ines Bastos Pereira"};
    Rows rows;
    for (int row = 0; row < count; ++row) {
        rows.push_back({left(names[row % 5], 20), right(std::to_string(18 + row * 7 % 70), 3),
                        std::string(1, "TFYN?"[row % 5])});
    }
    return rows;
}

Bytes people(int count) { return written_table(k_people_fields, people_rows(count)); }

// What check offers.
enum class Offer {
    nothing,   // no command: sound, or nothing that runs mends it
    repair,    // repair_command: `hdrmend repair T.DBF`, or with a template
    inferred,  // mend_commands: a template from the records, then the repair from it
};

enum class Verdict { sound, damaged, not_judged };

struct RealDamageCase {
    const char* damage = {};
    Bytes table = {};                           // T.DBF as the writer or the damage left it
    Verdict verdict = Verdict::damaged;         // check's, before anything is run
    std::vector<std::string> problems = {};     // codes among check's problems
    std::vector<std::string> notes = {};        // codes among its notes
    std::vector<std::string> never = {};        // codes neither among its problems nor its notes
    std::vector<std::string> said = {};         // in check's text
    std::vector<std::string> unsaid = {};       // never in check's text
    std::vector<std::string> field_names = {};  // the sound descriptors' names; empty: not asserted
    Offer offer = Offer::nothing;
    // The table after the commands offered: exactly these bytes; where none, the bytes from
    // `records_start` on stay as they were (from 0: the whole table, as nothing was run).
    std::optional<Bytes> mended = {};
    std::size_t records_start = 0;
    std::vector<std::string> problems_after = {};  // check's problems then; none: sound
    // Where flags are damaged: the table after `repair --mend-flags`, and plain `repair` leaves
    // them as they are.
    std::optional<Bytes> flags_mended = {};
    // Where the plain repair is refused: it exits 1 and its refusal names check's first problem.
    bool refused = false;
};

std::vector<std::string> codes_of(const Json& findings) {
    std::vector<std::string> codes;
    for (const Json& finding : findings) codes.push_back(finding["code"].get<std::string>());
    return codes;
}

bool holds(const std::vector<std::string>& codes, const std::string& code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string joined(const std::vector<std::string>& codes) {
    std::string text;
    for (const std::string& code : codes) text += (text.empty() ? "" : " ") + code;
    return "[" + text + "]";
}

// A command as check prints it, e.g. "hdrmend repair T.DBF", as the arguments of a run; the
// names of these tests need no quoting.
std::vector<std::string> arguments_of(const std::string& command) {
    std::istringstream words(command);
    std::vector<std::string> arguments;
    for (std::string word; words >> word;) arguments.push_back(word);
    EXPECT_FALSE(arguments.empty());
    if (!arguments.empty() && arguments.front() == "hdrmend") arguments.erase(arguments.begin());
    return arguments;
}

const char* verdict_line(Verdict verdict) {
    switch (verdict) {
        case Verdict::sound: return "  verdict: sound\n";
        case Verdict::damaged: return "  verdict: damaged\n";
        case Verdict::not_judged: return "  verdict: not judged\n";
    }
    return "";
}

Json checked_json() {
    const CommandRun run = run_commands({"check", "T.DBF", "--json"});
    const Json document = Json::parse(run.out, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << run.out << run.err;
    if (document.is_discarded() || document["files"].empty()) return Json::object();
    return document["files"][0];
}

// The commands check offers in order, as it offers them.
std::vector<std::string> offered_commands(const Json& file) {
    std::vector<std::string> commands;
    if (file.contains("repair_command") && file["repair_command"].is_string()) {
        commands.push_back(file["repair_command"].get<std::string>());
    }
    if (file.contains("mend_commands")) {
        for (const Json& command : file["mend_commands"]) {
            commands.push_back(command.get<std::string>());
        }
    }
    return commands;
}

void follow_case(const RealDamageCase& c) {
    memory_command_system_enter();
    memory_command_set_today(2027, 3, 4);
    memory_command_put("T.DBF", c.table);

    // What check finds.
    const Json file = checked_json();
    const std::vector<std::string> problems = codes_of(file["problems"]);
    const std::vector<std::string> notes = codes_of(file["notes"]);
    const CommandRun text = run_commands({"check", "T.DBF"});
    EXPECT_NE(text.out.find(verdict_line(c.verdict)), std::string::npos) << text.out;
    if (c.verdict != Verdict::not_judged) {
        EXPECT_EQ(file["sound"], c.verdict == Verdict::sound) << text.out;
    }
    for (const std::string& code : c.problems) {
        EXPECT_TRUE(holds(problems, code)) << code << " not among " << joined(problems) << "\n"
                                           << text.out;
    }
    for (const std::string& code : c.notes) {
        EXPECT_TRUE(holds(notes, code)) << code << " not among " << joined(notes) << "\n"
                                        << text.out;
    }
    for (const std::string& code : c.never) {
        EXPECT_FALSE(holds(problems, code) || holds(notes, code)) << code << "\n" << text.out;
    }
    for (const std::string& words : c.said) {
        EXPECT_NE(text.out.find(words), std::string::npos) << words << "\n" << text.out;
    }
    for (const std::string& words : c.unsaid) {
        EXPECT_EQ(text.out.find(words), std::string::npos) << words << "\n" << text.out;
    }
    if (!c.field_names.empty()) {
        std::vector<std::string> names;
        for (const Json& field : file["fields"]) names.push_back(field["name"].get<std::string>());
        EXPECT_EQ(names, c.field_names) << text.out;
    }

    // What it offers, run as it stands.
    const std::vector<std::string> commands = offered_commands(file);
    const bool repair_offered =
        file.contains("repair_command") && file["repair_command"].is_string();
    const bool inferred_offered = file.contains("mend_commands") && !file["mend_commands"].empty();
    EXPECT_EQ(repair_offered, c.offer == Offer::repair) << text.out;
    EXPECT_EQ(inferred_offered, c.offer == Offer::inferred) << text.out;
    for (const std::string& command : commands) {
        const CommandRun run = run_commands(arguments_of(command));
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out << run.err;
    }

    // What the table holds then, and check's verdict over it.
    const Bytes after = *memory_command_bytes("T.DBF");
    if (c.mended) {
        EXPECT_EQ(first_difference(after, *c.mended), "same") << text.out;
    } else {
        ASSERT_GE(after.size(), c.records_start);
        EXPECT_TRUE(std::equal(
            after.begin() + static_cast<std::ptrdiff_t>(c.records_start), after.end(),
            c.table.begin() + static_cast<std::ptrdiff_t>(c.records_start), c.table.end()))
            << "the records stay as they were";
    }
    if (!commands.empty()) {
        const Json again = checked_json();
        const CommandRun again_text = run_commands({"check", "T.DBF"});
        EXPECT_EQ(codes_of(again["problems"]), c.problems_after) << again_text.out;
        EXPECT_NE(again_text.out.find(c.problems_after.empty() ? "  verdict: sound\n"
                                                               : "  verdict: damaged\n"),
                  std::string::npos)
            << again_text.out;
        const CommandRun undo = run_commands({"undo", "T.DBF.undo"});
        EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
        EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), c.table), "same")
            << "the undo gives the damaged bytes back";
    }

    // The plain repair where nothing is offered: a sound table or damaged flags are left as
    // they are, and a refusal names what check found.
    if (c.offer == Offer::nothing && c.verdict != Verdict::not_judged) {
        memory_command_put("T.DBF", c.table);
        const CommandRun plain = run_commands({"repair", "T.DBF"});
        EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), c.table), "same")
            << plain.out << plain.err;
        if (c.refused) {
            EXPECT_EQ(plain.status, 1) << plain.out << plain.err;
            ASSERT_FALSE(file["problems"].empty());
            const std::string first = file["problems"][0]["message"].get<std::string>();
            EXPECT_NE(plain.err.find(first), std::string::npos) << first << "\n" << plain.err;
        } else {
            EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
        }
    }

    // Damaged flags, mended only when asked, through the undo file.
    if (c.flags_mended) {
        memory_command_system_enter();
        memory_command_set_today(2027, 3, 4);
        memory_command_put("T.DBF", c.table);
        const CommandRun mend = run_commands({"repair", "T.DBF", "--mend-flags"});
        EXPECT_EQ(mend.status, 0) << mend.out << mend.err;
        EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), *c.flags_mended), "same")
            << mend.out;
        const CommandRun again = run_commands({"check", "T.DBF"});
        EXPECT_NE(again.out.find("  verdict: sound\n"), std::string::npos) << again.out;
        const CommandRun undo = run_commands({"undo", "T.DBF.undo"});
        EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
        EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), c.table), "same")
            << "the undo gives the flags back";
    }
}

// Each case followed, named by its damage.
void follow_cases(std::span<const RealDamageCase> cases) {
    for (const RealDamageCase& c : cases) {
        SCOPED_TRACE(c.damage);
        follow_case(c);
    }
}

class RealDamage : public OnMemoryMachine {};

// 1. GDAL's numbers: a real as N(24,15), a large integer as N(20,0), each right-aligned.
TEST_F(RealDamage, WiderNumbersOfGdalAreSoundAndAStaleCountIsMendedAlone) {
    const std::vector<FieldSpec> fields = {
        {"NAME", 'C', 10, 0}, {"AREA", 'N', 24, 15}, {"POP", 'N', 20, 0}};
    const Rows rows = {
        {left("Lisboa", 10), right("100.050000000000000", 24), right("545923", 20)},
        {left("Porto", 10), right("41.420000000000002", 24), right("231962", 20)},
        {left("Braga", 10), right("183.400000000000006", 24), right("193333", 20)},
        {left("Faro", 10), right("202.569999999999993", 24), right("67566", 20)},
        {left("Evora", 10), right("1307.079999999999927", 24), right("53591", 20)},
        {left("Sines", 10), right("-0.500000000000000", 24), right("14238", 20)},
    };
    const Bytes sound = written_table(fields, rows);
    const RealDamageCase cases[] = {
        {.damage = "GDAL's table as written",
         .table = sound,
         .verdict = Verdict::sound,
         .notes = {"numbers_wider_than_dbase3"},
         .never = {"values_unreadable"},
         .field_names = {"NAME", "AREA", "POP"}},
        // The count alone: bytes 4-7, nothing else.
        {.damage = "GDAL's table with a stale count",
         .table = changed(sound, [](Bytes& b) { put_word(b, 4, 4); }),
         .problems = {"count_mismatch"},
         .notes = {"numbers_wider_than_dbase3"},
         .never = {"values_unreadable"},
         .field_names = {"NAME", "AREA", "POP"},
         .offer = Offer::repair,
         .mended = sound},
    };
    follow_cases(cases);
}

// 2. FoxPro keeps 263 bytes behind the end mark: with bytes 0-31 gone, the records still start
// behind them, and the rebuilt header says so (32n + 33 + 263).
TEST_F(RealDamage, AFoxProTableWhoseFirstBlockIsZeroedKeepsItsRecordsWhereTheyStart) {
    const std::vector<FieldSpec> fields = {
        {"NAME", 'C', 12, 0}, {"NOTES", 'M', 10, 0}, {"QTY", 'N', 5, 0}};
    Rows rows;
    for (int row = 0; row < 12; ++row) {
        rows.push_back({left("item " + std::to_string(row + 1), 12),
                        row % 3 == 0 ? std::string(10, ' ') : right(std::to_string(row + 8), 10),
                        right(std::to_string(row * 37), 5)});
    }
    Bytes foxpro = written_table(fields, rows);
    const std::size_t end_mark = 32 * 3 + 32;
    foxpro.insert(foxpro.begin() + static_cast<std::ptrdiff_t>(end_mark + 1), 263, 0);
    const std::size_t start = end_mark + 1 + 263;
    foxpro[0] = 0xF5;
    put_word(foxpro, 8, static_cast<int>(start));
    foxpro[28] = 0x02;  // the table has a memo file
    foxpro[29] = 0x03;  // code page 1252
    const std::size_t record_length = 1 + 12 + 10 + 5;
    // The block rebuilt: a memo field's version, today, the count, the header length where the
    // records start, the record length; bytes 12-31 zero, their own being lost.
    const auto rebuilt_block = [&](Bytes b) {
        std::fill_n(b.begin(), 32, 0);
        b[0] = 0x83;
        b = with_date(b, 127, 3, 4);
        put_word(b, 4, 12);
        put_word(b, 8, static_cast<int>(start));
        put_word(b, 10, static_cast<int>(record_length));
        return b;
    };
    const Bytes zeroed = changed(foxpro, [](Bytes& b) { std::fill_n(b.begin(), 32, 0); });
    const Bytes record_1_zeroed = changed(zeroed, [&](Bytes& b) {
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(start), record_length, 0);
    });
    const RealDamageCase cases[] = {
        {.damage = "bytes 0-31 zeroed",
         .table = zeroed,
         .never = {"records_start_unknown"},
         .unsaid = {"--from-records"},
         .field_names = {"NAME", "NOTES", "QTY"},
         .offer = Offer::repair,
         .mended = rebuilt_block(foxpro),
         // No memo file lies beside it, which no header mends.
         .problems_after = {"memo_file_missing"}},
        // The first record zeroed whole keeps its 00 flag, which readers pass over.
        {.damage = "bytes 0-31 and record 1 zeroed",
         .table = record_1_zeroed,
         .problems = {"zeroed_records"},
         .never = {"records_start_unknown"},
         .unsaid = {"--from-records"},
         .field_names = {"NAME", "NOTES", "QTY"},
         .offer = Offer::repair,
         .mended = rebuilt_block(record_1_zeroed),
         .problems_after = {"zeroed_records", "memo_file_missing"}},
    };
    follow_cases(cases);
}

// 3. The end mark lost, the records right behind it: the 0D put back and nothing else.
TEST_F(RealDamage, ALostEndMarkIsPutBackAsOneByte) {
    const Bytes sound = people(10);
    for (const std::uint8_t lost_to : {0x00, 0x20}) {
        SCOPED_TRACE("the end mark made " + std::to_string(lost_to));
        follow_case({.damage = "the end mark lost",
                     .table = changed(sound, [lost_to](Bytes& b) { b[128] = lost_to; }),
                     .problems = {"end_mark_lost"},
                     .never = {"records_start_unknown"},
                     .unsaid = {"--from-records"},
                     .field_names = {"NAME", "AGE", "OK"},
                     .offer = Offer::repair,
                     .mended = sound});
    }
}

// 4, 5, 6. What stands in the records' flags and behind their fields: a stray 1A or a flag that
// is no flag is named and mended only when asked; a pad byte a writer keeps behind each record
// is no damage.
TEST_F(RealDamage, FlagsThatAreNoFlagsAreNamedAndPadBytesAreNoDamage) {
    const Bytes sound = people(12);
    const auto flag_of = [](int record) { return k_people_start + (record - 1) * k_people_length; };
    // Records one byte longer than their fields, the header's record length counting the pad.
    const auto padded = [](const std::vector<FieldSpec>& fields, const Rows& rows,
                           std::uint8_t pad) {
        Bytes table = written_table(fields, rows);
        const std::size_t start = 32 * fields.size() + 33;
        std::size_t length = 1;
        for (const FieldSpec& field : fields) length += static_cast<std::size_t>(field.length);
        for (std::size_t row = rows.size(); row > 0; --row) {
            table.insert(table.begin() + static_cast<std::ptrdiff_t>(start + row * length), pad);
        }
        put_word(table, 10, static_cast<int>(length + 1));
        return table;
    };
    const std::vector<FieldSpec> name_then_age = {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}};
    const std::vector<FieldSpec> age_then_name = {{"AGE", 'N', 3, 0}, {"NAME", 'C', 10, 0}};
    Rows names_ages, ages_names;
    for (int row = 0; row < 9; ++row) {
        const std::string name = left(std::string("Lopes Maia").substr(0, 4 + row % 7), 10);
        const std::string age = right(std::to_string(20 + row * 3), 3);
        names_ages.push_back({name, age});
        ages_names.push_back({age, name});
    }
    const std::vector<std::string> padding_never = {
        "last_record_cut", "count_mismatch", "record_length_mismatch", "descriptor_length_damaged",
        "bytes_behind_records"};
    const RealDamageCase cases[] = {
        // The file holds 12 whole records; readers that stop at the 1A would see 4. Check offers
        // the mend of the flags as the command that asks for it.
        {.damage = "a 1A on the flag of record 5 of 12",
         .table = changed(sound, [&](Bytes& b) { b[flag_of(5)] = 0x1A; }),
         .problems = {"deletion_flags_invalid"},
         .never = {"count_mismatch", "bytes_behind_end_byte"},
         .said = {"record 5 ", "to mend it: hdrmend repair T.DBF --mend-flags"},
         .unsaid = {"--from-records"},
         .field_names = {"NAME", "AGE", "OK"},
         .offer = Offer::repair,
         .mended = sound,
         .flags_mended = sound},
        {.damage = "flags X and 00 before their records' data",
         .table = changed(sound,
                          [&](Bytes& b) {
                              b[flag_of(4)] = 'X';
                              b[flag_of(9)] = 0x00;
                          }),
         .problems = {"deletion_flags_invalid"},
         .never = {"zeroed_records"},
         .said = {"records 4 and 9 ", "to mend it: hdrmend repair T.DBF --mend-flags"},
         .unsaid = {"--from-records"},
         .field_names = {"NAME", "AGE", "OK"},
         .offer = Offer::repair,
         .mended = sound,
         .flags_mended = sound},
        {.damage = "a blank behind each record's fields",
         .table = padded(name_then_age, names_ages, ' '),
         .verdict = Verdict::sound,
         .notes = {"records_padded"},
         .never = padding_never,
         .field_names = {"NAME", "AGE"}},
        {.damage = "a zero byte behind each record's fields",
         .table = padded(age_then_name, ages_names, 0x00),
         .verdict = Verdict::sound,
         .notes = {"records_padded"},
         .never = padding_never,
         .field_names = {"AGE", "NAME"}},
    };
    follow_cases(cases);
}

// 7, 10, 11. What a writer leaves in a name's buffer behind its zero byte is no part of the
// name; a version byte of another member over a dBASE III header is judged by the descriptors
// and the values, and dBASE 7's own layout is left unjudged.
TEST_F(RealDamage, NamesAndVersionBytesAreJudgedByWhatTheHeaderAndRecordsHold) {
    const Bytes sound = people(10);
    const auto version = [&](std::uint8_t byte) {
        return changed(sound, [byte](Bytes& b) { b[0] = byte; });
    };
    const std::vector<std::string> names = {"NAME", "AGE", "OK"};
    const RealDamageCase cases[] = {
        {.damage = "names with bytes behind their zero byte",
         .table = changed(sound,
                          [](Bytes& b) {
                              b[32 + 5] = 'x';  // "NAME\0xy"
                              b[32 + 6] = 'y';
                              b[64 + 4] = '#';  // "AGE\0#"
                          }),
         .verdict = Verdict::sound,
         .never = {"descriptors_damaged"},
         .field_names = names},
        {.damage = "Visual FoxPro's version byte 30",
         .table = version(0x30),
         .problems = {"version_damaged"},
         .never = {"records_not_found"},
         .unsaid = {"--from-records"},
         .field_names = names,
         .offer = Offer::repair,
         .mended = sound},
        {.damage = "a version byte no writer uses, 7A",
         .table = version(0x7A),
         .problems = {"version_unknown"},
         .never = {"records_not_found"},
         .unsaid = {"--from-records"},
         .field_names = names,
         .offer = Offer::repair,
         .mended = sound},
        {.damage = "FoxBASE's version byte 02, whose header is dBASE III's",
         .table = version(0x02),
         .verdict = Verdict::sound,
         .never = {"records_not_found"},
         .field_names = names},
        {.damage = "dBASE 7's version byte 04 over a dBASE III header",
         .table = version(0x04),
         .problems = {"version_damaged"},
         .never = {"kind_not_judged"},
         .unsaid = {"--from-records", "not judged"},
         .field_names = names,
         .offer = Offer::repair,
         .mended = sound},
        {.damage = "a dBASE 7 table", .table = dbase7_table(5), .verdict = Verdict::not_judged},
    };
    follow_cases(cases);
}

// 8, 9. Where the records end: a cut last record the file system padded with zeros to its
// block, and a paragraph of text appended behind the records whose bytes at the flags'
// places happen to be blanks.
TEST_F(RealDamage, RecordsEndWhereTheirValuesStopReading) {
    const Bytes sound = people(10);
    constexpr std::size_t records_end = k_people_start + 10 * k_people_length;  // 379
    // Record 11 begun (its flag and 11 bytes), the count already 11, zeros to byte 512.
    Bytes cut_padded = people(11);
    cut_padded.resize(records_end + 12);
    cut_padded.resize(512, 0);
    Bytes cut_mended = cut_padded;
    put_word(cut_mended, 4, 10);
    cut_mended[records_end] = 0x1A;
    // Each 25 bytes of the paragraph begin with a blank, where a record's flag would stand.
    const std::string paragraph =
        " Exported from the ledger"
        " on Monday; the figures a"
        " re checked and sent on.\n";
    ASSERT_EQ(paragraph.size(), 3 * k_people_length);
    Bytes text_behind_end = sound;
    text_behind_end.insert(text_behind_end.end(), paragraph.begin(), paragraph.end());
    Bytes text_no_end = sound;  // a writer that ends its records with no 1A
    text_no_end.pop_back();
    text_no_end.insert(text_no_end.end(), paragraph.begin(), paragraph.end());
    const std::vector<std::string> text_never = {"records_start_unknown", "records_not_found",
                                                 "count_mismatch", "template_needed"};
    const RealDamageCase cases[] = {
        {.damage = "the last record cut, zeros to the block's end",
         .table = cut_padded,
         .problems = {"last_record_cut"},
         .never = {"records_start_unknown"},
         .unsaid = {"--from-records"},
         .field_names = {"NAME", "AGE", "OK"},
         .offer = Offer::repair,
         .mended = cut_mended},
        {.damage = "text behind the end byte",
         .table = text_behind_end,
         .verdict = Verdict::sound,
         .notes = {"bytes_behind_end_byte"},
         .never = text_never,
         .unsaid = {"--from-records", "template"},
         .field_names = {"NAME", "AGE", "OK"}},
        // The 1A goes where the values stop reading, over the paragraph's first blank.
        {.damage = "text behind records with no end byte",
         .table = text_no_end,
         .problems = {"bytes_behind_records"},
         .never = text_never,
         .unsaid = {"--from-records", "template"},
         .field_names = {"NAME", "AGE", "OK"},
         .offer = Offer::repair,
         .mended = changed(text_no_end, [](Bytes& b) { b[records_end] = 0x1A; })},
    };
    follow_cases(cases);
}

// 13. A destroyed head over so few records that they cannot tell their fields: the template
// must come from the user's list or another table, never from the records.
TEST_F(RealDamage, AFewRecordsUnderADestroyedHeadAskForATemplateOfTheUsersFields) {
    for (const int records : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(records) + " records");
        follow_case(
            {.damage = "bytes 0 to the end mark zeroed",
             .table = changed(people(records), [](Bytes& b) { std::fill_n(b.begin(), 129, 0); }),
             .said = {"--fields", "--like"},
             .unsaid = {"--from-records"},
             .refused = true});
    }
}

// 14, and the first record zeroed whole under a destroyed head. One length byte of a
// descriptor damaged, the record length right: mended where one field alone can take the
// difference, refused where more can, never read as sound.
TEST_F(RealDamage, ADamagedLengthByteIsMendedOnlyWhereOneFieldCanTakeTheDifference) {
    const Bytes sound = people(10);
    // NAME C(10) made C(12) beside CITY C(10): CITY C(8) would read every value as well.
    const std::vector<FieldSpec> two_texts = {
        {"NAME", 'C', 10, 0}, {"CITY", 'C', 10, 0}, {"AGE", 'N', 3, 0}};
    Rows rows;
    for (int row = 0; row < 10; ++row) {
        rows.push_back({left(std::string("Ana Rui Eva").substr(0, 3 + row % 5), 10),
                        left(row % 2 ? "Braga" : "Lisboa", 10),
                        right(std::to_string(30 + row), 3)});
    }
    const RealDamageCase cases[] = {
        // AGE N(3,0) made N(5,0): NAME cannot give up 2 bytes, for one name fills its 20.
        {.damage = "AGE's length 3 made 5",
         .table = changed(sound, [](Bytes& b) { b[64 + 16] = 5; }),
         .problems = {"descriptor_length_damaged"},
         .unsaid = {"--from-records"},
         .field_names = {"NAME", "AGE", "OK"},
         .offer = Offer::repair,
         .mended = sound},
        {.damage = "NAME's length 10 made 12 beside another text",
         .table = changed(written_table(two_texts, rows), [](Bytes& b) { b[32 + 16] = 12; }),
         .unsaid = {"--from-records"},
         .refused = true},
        // 30 records, the head and record 1 zeroed: the records tell the fields, and the zeroed
        // record keeps its 00 flag (the bytes from its start stay as they were).
        {.damage = "the head and record 1 zeroed",
         .table =
             changed(people(30),
                     [](Bytes& b) { std::fill_n(b.begin(), k_people_start + k_people_length, 0); }),
         .offer = Offer::inferred,
         .records_start = k_people_start,
         .problems_after = {"zeroed_records"}},
    };
    follow_cases(cases);
}

// Notes and ages, every third note holding a line end, as text of two lines does.
const std::vector<FieldSpec> k_note_fields = {{"NOTE", 'C', 12, 0}, {"AGE", 'N', 3, 0}};
Rows note_rows() {
    Rows rows;
    for (int row = 0; row < 12; ++row) {
        rows.push_back(
            {row % 3 == 0 ? left("one\ntwo", 12) : left("note " + std::to_string(row), 12),
             right(std::to_string(20 + row), 3)});
    }
    return rows;
}

// `table` as unix2dos converts it: a 0D before every 0A that has none before it.
Bytes with_line_ends_converted(const Bytes& table) {
    Bytes out;
    for (const std::uint8_t byte : table) {
        if (byte == '\n' && (out.empty() || out.back() != '\r')) out.push_back('\r');
        out.push_back(byte);
    }
    return out;
}

// 12. A text-mode transfer put a 0D before every 0A: no header mends it. Check names the
// inserted bytes and offers a mended copy only where taking each one out puts every record
// back; the copy is then the table as it was, and the damaged table is only read.
TEST_F(RealDamage, LineEndsConvertedAreMendedOnlyIntoACopy) {
    const Rows rows = note_rows();
    const Bytes sound = written_table(k_note_fields, rows);
    // A table that held a 0D 0A of its own, which the conversion left alone: taking every 0D
    // before a 0A out takes that one too, and the records no longer lie where they did.
    Rows own_pair = rows;
    own_pair[1][0] = left("a\r\nb", 12);
    const struct {
        const char* damage;
        Bytes table;
        bool copy_offered;
        std::optional<Bytes> copy;
    } cases[] = {
        {"each 0A given a 0D", with_line_ends_converted(sound), true, sound},
        {"a 0D 0A the table held itself",
         with_line_ends_converted(written_table(k_note_fields, own_pair)), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        memory_command_system_enter();
        memory_command_put("T.DBF", c.table);
        const CommandRun check = run_commands({"check", "T.DBF", "--json"});
        EXPECT_EQ(check.status, 1);
        const Json file = Json::parse(check.out)["files"][0];
        std::vector<std::string> codes;
        for (const Json& problem : file["problems"]) codes.push_back(problem["code"]);
        EXPECT_NE(std::find(codes.begin(), codes.end(), "line_ends_converted"), codes.end());
        EXPECT_TRUE(file["mend_commands"].empty()) << "no template is told over moved records";
        EXPECT_EQ(!file["repair_command"].is_null(), c.copy_offered) << file.dump();
        // In place, the repair refuses whatever it is given.
        EXPECT_EQ(run_commands({"repair", "T.DBF"}).status, 1);
        EXPECT_EQ(*memory_command_bytes("T.DBF"), c.table);
        if (!c.copy_offered) {
            EXPECT_FALSE(file["no_repair"].empty());
            EXPECT_EQ(run_commands({"repair", "T.DBF", "--output", "T-MENDED.DBF"}).status, 1);
            EXPECT_FALSE(memory_command_bytes("T-MENDED.DBF").has_value());
            continue;
        }
        EXPECT_EQ(file["repair_command"], "hdrmend repair T.DBF --output T-MENDED.DBF");
        const CommandRun copy = run_commands({"repair", "T.DBF", "--output", "T-MENDED.DBF"});
        EXPECT_EQ(copy.status, 0) << copy.err;
        EXPECT_EQ(first_difference(*memory_command_bytes("T-MENDED.DBF"), *c.copy), "same");
        EXPECT_EQ(*memory_command_bytes("T.DBF"), c.table) << "the damaged table is only read";
        EXPECT_FALSE(memory_command_bytes("T.DBF.undo").has_value()) << "a copy needs no undo";
        // The name is taken now: a second copy is refused and the first left as it is.
        EXPECT_EQ(run_commands({"repair", "T.DBF", "--output", "T-MENDED.DBF"}).status, 1);
        EXPECT_EQ(first_difference(*memory_command_bytes("T-MENDED.DBF"), *c.copy), "same");
    }
}

// Where "-MENDED" leaves the name of the copy over the 255 bytes a name holds, neither check
// nor the repair's refusal offers that name: each says no free name fits, and check offers no
// command, as one with NEW.DBF in it for the user's own name would not run as it stands.
TEST_F(RealDamage, NoMendedCopyNameIsOfferedThatCannotFit) {
    const std::string name = std::string(245, 'T') + ".DBF";  // 249 bytes, 256 with -MENDED
    const std::string no_fit = "no free name beside " + name +
                               " fits in the 255 bytes a name holds: where NEW.DBF stands, put a "
                               "name of your own.";
    memory_command_put(name, with_line_ends_converted(written_table(k_note_fields, note_rows())));
    const Json file = Json::parse(run_commands({"check", name, "--json"}).out)["files"][0];
    EXPECT_TRUE(file["repair_command"].is_null()) << file.dump();
    EXPECT_EQ(file["no_repair"],
              Json({no_fit, "a mended copy without them is written by: hdrmend repair " + name +
                                " --output NEW.DBF"}));
    const CommandRun repair = run_commands({"repair", name});
    EXPECT_EQ(repair.status, 1);
    EXPECT_EQ(repair.err.find("-MENDED"), std::string::npos) << repair.err;
    EXPECT_NE(repair.err.find("hdrmend: with --output NEW.DBF, a mended copy is written without "
                              "them: hdrmend repair " +
                              name + " --output NEW.DBF\nhdrmend: " + no_fit + "\n"),
              std::string::npos)
        << repair.err;
}

}  // namespace
