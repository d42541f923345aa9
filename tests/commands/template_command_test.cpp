// `hdrmend template` over the in-memory machine: the exact bytes of the empty table made from
// a list or from another table's descriptors, and every refusal leaving the machine as it was,
// an existing NEW.DBF (or a link there) above all.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/command_support.h"

namespace {

// D, L and M stand without a length, as theirs is fixed at 8, 1 and 10. With the flag a record
// takes 1 + 20 + 3 + 8 + 1 + 10 = 43 bytes, the number the messages below must show.
const char* const k_list = "NAME C(20); AGE N(3,0); BORN D; OK L; NOTES M";

// The fields of k_list, as the tests' own tables are made of them.
std::vector<FieldSpec> list_fields() {
    // Must stay in step with k_list, in order and lengths: the tests compare whole files made from
    // one with files made from the other.
    return {{"NAME", 'C', 20, 0},
            {"AGE", 'N', 3, 0},
            {"BORN", 'D', 8, 0},
            {"OK", 'L', 1, 0},
            {"NOTES", 'M', 10, 0}};
}

// The empty table CREATE makes of `fields` on 2027-03-04: version 03, or 83 with a memo field.
Bytes created_on_march_4(const std::vector<FieldSpec>& fields) {
    Bytes bytes = dbase_file_of(fields, 0);
    for (const FieldSpec& field : fields) {
        if (field.type == 'M') bytes[0] = 0x83;
    }
    // The year is kept as years since 1900, so 2027 is 127; the month and the day follow in bytes
    // 2 and 3.
    bytes[1] = 127;
    bytes[2] = 3;
    bytes[3] = 4;
    return bytes;
}

class TemplateCommand : public OnMemoryMachine {
  protected:
    // The made table carries the day it was made in its header, so the exact comparisons need a
    // fixed date. A test that enters a new machine in a loop and depends on the date sets it
    // again.
    void SetUp() override {
        OnMemoryMachine::SetUp();
        memory_command_set_today(2027, 3, 4);
    }
};

TEST_F(TemplateCommand, MakesTheEmptyTableCreateWouldFromAList) {
    const CommandRun run = run_commands({"template", "NEW.DBF", "--fields", k_list});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "NEW.DBF: made an empty dBASE III table of 5 fields, records of 43 bytes\n");
    const std::optional<Bytes> made = memory_command_bytes("NEW.DBF");
    // Stops the test here when no file was made, before the empty optional is read.
    ASSERT_TRUE(made);
    EXPECT_EQ(first_difference(*made, created_on_march_4(list_fields())), "same");
    // Nothing else is left behind: no temporary file.
    EXPECT_EQ(memory_command_paths(), std::vector<std::string>({"/mem/NEW.DBF"}));
}

TEST_F(TemplateCommand, WithoutAMemoFieldTheVersionIs03AndDecimalsAreKept) {
    // The list is lower case, leaves out the decimals of id and ends in a semicolon. The table
    // must still hold upper case names, 0 decimals for ID and no third field.
    const CommandRun run =
        run_commands({"template", "NEW.DBF", "--fields", "id n(6); amount n(10,2);"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(first_difference(*memory_command_bytes("NEW.DBF"),
                               created_on_march_4({{"ID", 'N', 6, 0}, {"AMOUNT", 'N', 10, 2}})),
              "same");
}

TEST_F(TemplateCommand, CopiesTheFieldsOfAnotherTablesSoundDescriptorsAndNothingElse) {
    // A table with records and a date of its own, whose descriptors carry bytes beyond the
    // name, type, length and decimals: the field's place in the record (12-15), as some
    // writers keep it, and a work area (20).
    Bytes other = dbase_file_of(list_fields(), 7);
    other[0] = 0x83;
    for (std::size_t field = 0; field < 5; ++field) {
        // Descriptor n, counted from 0, starts at byte 32 + 32 * n, so for AGE these two bytes are
        // 76 and 84. None of them may turn up in the new table.
        other[32 + 32 * field + 12] = static_cast<std::uint8_t>(1 + field);
        other[32 + 32 * field + 20] = 1;
    }
    memory_command_put("OLD.DBF", other);
    const CommandRun run = run_commands({"template", "NEW.DBF", "--like", "OLD.DBF"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "NEW.DBF: made an empty dBASE III table of 5 fields, records of 43 bytes, from "
              "the fields of OLD.DBF\n");
    // The expected table has no records, today's date and zeros in the extra descriptor bytes, so
    // anything copied beyond name, type, length and decimals shows as a difference.
    EXPECT_EQ(first_difference(*memory_command_bytes("NEW.DBF"), created_on_march_4(list_fields())),
              "same");
    EXPECT_EQ(memory_command_bytes("OLD.DBF"), other);
}

TEST_F(TemplateCommand, MakesADbaseThreeTableOfTheFieldsOfAnotherKind) {
    // Both types exist in dBASE III, so the fields can be taken over although the table is of
    // another kind. The refusals below hold the opposite case, a field of type I.
    const std::vector<FieldSpec> fields = {{"CODE", 'C', 4, 0}, {"PRICE", 'N', 8, 2}};
    const Bytes foxpro = as_visual_foxpro(dbase_file_of(fields, 3));
    memory_command_put("FOX.DBF", foxpro);
    const CommandRun run = run_commands({"template", "NEW.DBF", "--like", "FOX.DBF"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("from the fields of FOX.DBF (a Visual FoxPro table (version 30))"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(first_difference(*memory_command_bytes("NEW.DBF"), created_on_march_4(fields)),
              "same");
}

TEST_F(TemplateCommand, ADryRunShowsTheFieldsAndTheSizeAndMakesNothing) {
    const CommandRun run = run_commands({"template", "NEW.DBF", "--fields", k_list, "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The 194 bytes are 32 for the header, 5 * 32 for the descriptors, the end mark and the end
    // byte.
    EXPECT_EQ(run.out,
              "NEW.DBF: would make an empty dBASE III table of 5 fields, records of 43 bytes, "
              "194 bytes in all:\n"
              "  NAME C(20)\n  AGE N(3,0)\n  BORN D\n  OK L\n  NOTES M\n");
    EXPECT_FALSE(memory_command_bytes("NEW.DBF"));
}

// A table of four fields of each kind whose head, descriptors and end mark were zeroed: its
// records tell the fields, and the template made from them mends it.
TEST_F(TemplateCommand, MakesTheTemplateTheRecordsOfADamagedTableTell) {
    const std::vector<FieldSpec> fields = {
        {"CODE", 'N', 5, 0}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"PRICE", 'N', 8, 2}};
    Bytes table = dbase_file_of(fields, 30);
    const Bytes sound = table;
    // 32 * 4 + 33 = 161 bytes are the whole head: 32, four descriptors and the end mark. The first
    // record starts right behind them and is left untouched.
    std::fill_n(table.begin(), 32 * 4 + 33, 0);
    memory_command_put("T.DBF", table);
    // The dry run makes no file, so NEW.DBF is still free and the command it offers keeps that
    // name.
    const CommandRun dry =
        run_commands({"template", "NEW.DBF", "--from-records", "T.DBF", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_FALSE(memory_command_bytes("NEW.DBF"));
    EXPECT_NE(dry.out.find("to correct the list, make the template again with: hdrmend template "
                           "NEW.DBF --fields"),
              std::string::npos)
        << dry.out;
    const CommandRun made = run_commands({"template", "NEW.DBF", "--from-records", "T.DBF"});
    ASSERT_EQ(made.status, 0) << made.err;
    // NEW.DBF is taken now: the command offered to correct the list names a free name, and
    // runs as offered.
    const std::string offered =
        "make the template again with: hdrmend template NEW2.DBF --fields '";
    const std::size_t at = made.out.find(offered);
    ASSERT_NE(at, std::string::npos) << made.out;
    const std::size_t list_start = at + offered.size();
    // Cuts out what stands between the quotes of the offered command, to run it just as a user
    // would paste it. A list that itself held a quote would end too early here.
    const std::string list =
        made.out.substr(list_start, made.out.find('\'', list_start) - list_start);
    EXPECT_EQ(run_commands({"template", "NEW2.DBF", "--fields", list}).status, 0) << list;
    // Uses the template as it was made, without correcting the list. Records carry no field names,
    // so the names in the head may differ from the first ones; that is why the comparison below
    // starts behind the head.
    ASSERT_EQ(run_commands({"repair", "T.DBF", "NEW.DBF"}).status, 0);
    const Bytes repaired = *memory_command_bytes("T.DBF");
    // Every byte behind the head is the table's own; the head holds the same geometry.
    EXPECT_TRUE(std::equal(repaired.begin() + 161, repaired.end(), sound.begin() + 161));
    EXPECT_EQ(run_commands({"check", "T.DBF"}).status, 0);
}

TEST_F(TemplateCommand, RecordsThatTellNoStructureMakeNothing) {
    // Long enough for a header and some records, but with no text in it from which a field could
    // be read.
    memory_command_put("T.DBF", Bytes(200, 0));
    const auto before = machine_state();
    const CommandRun run = run_commands({"template", "NEW.DBF", "--from-records", "T.DBF"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("cannot be told from its records"), std::string::npos) << run.err;
    EXPECT_EQ(machine_state(), before);
}

// Every refusal that offers other ways to a template's fields offers the same two, in the
// words the usage gives them.
TEST_F(TemplateCommand, RefusalsOfferTheOtherSourcesAsTheUsageNamesThem) {
    // The usage is read from the program itself, so the wording of the refusals and that of the
    // help cannot drift apart without this test failing.
    const std::string usage = run_commands({"template", "--help"}).out;
    // 200 zero bytes: neither a header nor records that tell the fields.
    const struct {
        const char* rule;
        std::vector<std::string> arguments;
    } cases[] = {
        {"records that tell no structure", {"template", "NEW.DBF", "--from-records", "T.DBF"}},
        {"a repair that needs a template", {"repair", "T.DBF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        memory_command_put("T.DBF", Bytes(200, 0));
        const CommandRun run = run_commands(c.arguments);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("give the fields with --fields LIST, or copy them from a sister "
                               "table with --like TABLE"),
                  std::string::npos)
            << run.err;
    }
    for (const char* way : {"--fields LIST", "--like TABLE"}) {
        EXPECT_NE(usage.find(way), std::string::npos) << way << " in:\n" << usage;
    }
}

// A damaged table for --like: `damage` done to a sound one of three fields.
Bytes damaged_table(const std::function<void(Bytes&)>& damage) {
    Bytes table = sound_table(5);
    damage(table);
    return table;
}

struct RefusalCase {
    const char* rule;
    // Puts the files, links or folders of the case in place. It runs once the case's own machine
    // has been entered and before the state is taken, so what it makes counts as the state to be
    // kept.
    std::function<void()> arrange;
    std::vector<std::string> arguments;
    // In these cases 2 goes with a list that breaks a rule and with a table that is missing, 1
    // with a NEW.DBF that is taken and with a table whose fields cannot be copied.
    int status;
    std::vector<const char*> said;  // each in what the run said on stderr
};

TEST_F(TemplateCommand, EveryRefusalLeavesTheMachineAsItWas) {
    const Bytes kept = {'k', 'e', 'e', 'p'};
    // Gives back a function that puts the table later, when the loop calls arrange. The table is
    // captured by value, since the parameter is gone by then.
    const auto put_old = [](Bytes table) {
        return [table] { memory_command_put("OLD.DBF", table); };
    };
    const RefusalCase cases[] = {
        {"a list that breaks a rule",
         [] {},
         {"template", "NEW.DBF", "--fields", "NAME C(20); AGE N(255)"},
         2,
         {"hdrmend: item 2 \"AGE N(255)\": N takes a length from 1 to 254.\n",
          "nothing was made."}},
        {"an item with control characters, shown quoted",
         [] {},
         {"template", "NEW.DBF", "--fields", "A\x1b C(1)"},
         2,
         {"item 1 \"'A'$'\\033'' C(1)'\""}},
        {"an existing NEW.DBF",
         [kept] { memory_command_put("NEW.DBF", kept); },
         {"template", "NEW.DBF", "--fields", k_list},
         1,
         {"NEW.DBF exists already: it is left alone", "nothing was made."}},
        {"an existing NEW.DBF, in a dry run too",
         [kept] { memory_command_put("NEW.DBF", kept); },
         {"template", "NEW.DBF", "--fields", k_list, "--dry-run"},
         1,
         {"NEW.DBF exists already"}},
        {"a symbolic link to a file",
         [kept] {
             memory_command_put("VICTIM", kept);
             // The link leads to a file that exists, so a program that followed it would overwrite
             // VICTIM; the comparison of the states covers that file too.
             memory_command_put_link("NEW.DBF", "VICTIM");
         },
         {"template", "NEW.DBF", "--fields", k_list},
         1,
         {"NEW.DBF is a symbolic link"}},
        {"a symbolic link to no file, which is never made through it",
         [] { memory_command_put_link("NEW.DBF", "/elsewhere/victim"); },
         {"template", "NEW.DBF", "--fields", k_list},
         1,
         {"NEW.DBF is a symbolic link"}},
        {"a folder at NEW.DBF",
         [put_old] {
             // The second pair of brackets runs the function at once. OLD.DBF has to be sound
             // here, so that the folder is the only reason left to refuse.
             put_old(sound_table(2))();
             memory_command_put_folder("NEW.DBF");
         },
         {"template", "NEW.DBF", "--like", "OLD.DBF"},
         1,
         {"NEW.DBF exists already"}},
        {"another table that is missing",
         [] {},
         {"template", "NEW.DBF", "--like", "OLD.DBF"},
         2,
         {"OLD.DBF", "nothing was made."}},
        {"another table whose end mark is lost and whose descriptors do not take its records",
         put_old(damaged_table([](Bytes& table) {
             // Byte 128 is the end mark behind the three descriptors. The record length in bytes
             // 10-11 is then set to 99 against the 31 bytes the descriptors add up to, so it does
             // not confirm where they end either.
             table[32 * 3 + 32] = ' ';
             put_word(table, 10, 99);
         })),
         {"template", "NEW.DBF", "--like", "OLD.DBF"},
         1,
         {"the fields of OLD.DBF cannot be copied", "no end mark (0D) was found"}},
        {"another table with a damaged descriptor",
         put_old(damaged_table([](Bytes& table) { table[32 + 32 + 11] = '?'; })),
         {"template", "NEW.DBF", "--like", "OLD.DBF"},
         1,
         {"the fields of OLD.DBF cannot be copied", "1 of the 3 field descriptors is damaged."}},
        {"another table shorter than a header",
         put_old({0x03, 0x7E}),
         {"template", "NEW.DBF", "--like", "OLD.DBF"},
         1,
         {"cannot be copied", "shorter than a dBASE III header"}},
        {"another table with a field dBASE III lacks",
         put_old([] {
             return as_visual_foxpro(dbase_file_of({{"NAME", 'C', 10, 0}, {"ID", 'I', 4, 0}}, 1));
         }()),
         {"template", "NEW.DBF", "--like", "OLD.DBF"},
         1,
         {"field 2 of OLD.DBF, ID I(4), cannot be a field of a dBASE III table: the type is one "
          "of C, N, D, L and M."}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        // The date set in SetUp belongs to the machine entered there, so each new one gets it
        // again.
        memory_command_set_today(2027, 3, 4);
        c.arrange();
        const auto before = machine_state();
        const CommandRun run = run_commands(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "");
        for (const char* said : c.said) EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
        EXPECT_EQ(machine_state(), before);
        // A refusal can come after OLD.DBF has been opened, so this catches a way out that forgets
        // to close it.
        EXPECT_EQ(memory_command_open_handles(), 0);
    }
}

TEST_F(TemplateCommand, ANameTakenWhileTheTableWasWrittenIsLeftToTheOtherProgram) {
    // Another program makes NEW.DBF between the look at the name and the naming of the file
    // made, unnamed or under its temporary name.
    for (const MemoryCommandCall taken :
         {MemoryCommandCall::name_unnamed, MemoryCommandCall::rename_new}) {
        memory_command_system_enter();
        // The program names an unnamed file when the system can make one, and otherwise renames a
        // temporary one. Refusing unnamed files for good forces the second way; without it
        // rename_new would not be reached and the failure set for it would not strike.
        if (taken == MemoryCommandCall::rename_new) {
            memory_command_fail(MemoryCommandCall::create_unnamed, 1, EOPNOTSUPP,
                                MemoryFailure::for_good);
        }
        // Stands in for the other program: the call fails as if the name were taken, though no
        // NEW.DBF is really put there. That is why the list of paths must be empty afterwards, not
        // hold NEW.DBF.
        memory_command_fail(taken, 1, EEXIST, MemoryFailure::once);
        const CommandRun run = run_commands({"template", "NEW.DBF", "--fields", k_list});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("NEW.DBF: was made by another program meanwhile"), std::string::npos)
            << run.err;
        // The file made is gone again.
        EXPECT_EQ(memory_command_paths(), std::vector<std::string>{});
        EXPECT_EQ(memory_command_open_handles(), 0);
    }
}

TEST_F(TemplateCommand, JsonCarriesTheFieldsOrTheBrokenRule) {
    const CommandRun made =
        run_commands({"template", "NEW.DBF", "--fields", "a c(2); b n(5,1)", "--json"});
    ASSERT_EQ(made.status, 0) << made.out;
    const nlohmann::json document = nlohmann::json::parse(made.out);
    EXPECT_EQ(document["format"], "hdrmend-template");
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["outcome"], "made");
    // The list comes back in one spelling, upper case with a single space, whatever way it was
    // typed.
    EXPECT_EQ(document["field_list"], "A C(2); B N(5,1)");
    // The flag, 2 for A and 5 for B make 8. The size below is 32 + 64 + 2 = 98: the header, two
    // descriptors, the end mark and the end byte.
    EXPECT_EQ(document["record_length"], 8);
    EXPECT_EQ(document["size"], 32 + 2 * 32 + 2);
    EXPECT_EQ(document["fields"][1],
              nlohmann::json({{"name", "B"}, {"type", "N"}, {"length", 5}, {"decimals", 1}}));

    // 8 is the length a D field has anyway, yet giving it breaks the rule: the length of D is
    // fixed and may not be written.
    const CommandRun refused =
        run_commands({"template", "OTHER.DBF", "--fields", "A C(2); B D(8)", "--json"});
    EXPECT_EQ(refused.status, 2);
    // With --json the refusal goes to the standard output as a document, so a program reading it
    // needs only one stream.
    EXPECT_EQ(refused.err, "");
    const nlohmann::json refusal = nlohmann::json::parse(refused.out)["refusal"];
    EXPECT_EQ(refusal["code"], "field_list_invalid");
    EXPECT_EQ(refusal["rule"], "length_fixed");
    // Items are counted from 1, as in the messages, while the fields array above is indexed from
    // 0.
    EXPECT_EQ(refusal["item"], 2);
    EXPECT_EQ(refusal["item_text"], "B D(8)");
    EXPECT_FALSE(memory_command_bytes("OTHER.DBF"));
}

}  // namespace
