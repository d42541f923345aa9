// The dialogue and `hdrmend repair TABLE TEMPLATE --count N` mend a table alike. Over
// hand-made tables of either header style (records at 32n + 33 or at 32n + 34) with each
// damage (a wrong count, bytes 0-31 zeroed or scrambled, the whole head and the first
// deletion flag zeroed) and a template of either style, the dialogue runs over the in-memory
// platform and the command over the commands' in-memory machine, from the same damaged bytes
// and with the same count, and the two tables they leave are the same byte for byte. A wrong
// count alone is also mended without a template: the dialogue given the table as its own new
// structure, the command given no template.
//
// Where the two differ by design, the case says so: the command refuses a count the records
// do not give and a template of other fields, with nothing written, while the dialogue writes
// what it is told (it has no way to be forced, and its user sees the count it asks about).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/command_status.h"
#include "dbase/header_rules.h"
#include "hdrmend/repair_dialogue.h"
#include "runtime/lifecycle/startup.h"
#include "runtime/platform/doubles/memory_files.h"
#include "runtime/platform/doubles/memory_platform.h"
#include "support/command_support.h"
#include "support/dbase_files.h"
#include "support/rule_names.h"

namespace {

constexpr int k_fields = 4;   // character fields of 10 bytes: records of 41 bytes
constexpr int k_records = 5;  // the second one deleted

enum class Outcome {
    same_bytes,       // both mend the table and leave the same bytes
    command_refuses,  // the command refuses with nothing written; the dialogue writes
};

struct AgreementCase {
    std::string rule;
    Bytes intact;                        // the table as it was written
    Bytes damaged;                       // the table both repairs start from
    std::optional<Bytes> template_file;  // none: the dialogue's structure is the table itself
    int count;                           // typed in the dialogue, given to --count
    Outcome outcome;
};

void PrintTo(const AgreementCase& c, std::ostream* out) { *out << c.rule; }

// A table of k_fields fields with its records starting at `header_length`, the second one
// deleted.
Bytes intact_table(int header_length) {
    Bytes table = dbase_file(k_fields, header_length, k_records);
    table[static_cast<std::size_t>(header_length + 41)] = '*';
    return table;
}

std::string style_of(int header_length) {
    return header_length == 32 * k_fields + 33 ? "33" : "34";
}

std::vector<AgreementCase> agreement_cases() {
    enum class Damage {
        count_wiped,
        count_too_large,
        first_32_zeroed,
        first_32_scrambled,
        head_and_flag_zeroed
    };
    const struct {
        const char* rule;
        Damage damage;
    } damages[] = {
        {"count wiped", Damage::count_wiped},
        {"count too large", Damage::count_too_large},
        {"bytes 0 to 31 zeroed", Damage::first_32_zeroed},
        {"bytes 0 to 31 scrambled", Damage::first_32_scrambled},
        {"head and first flag zeroed", Damage::head_and_flag_zeroed},
    };
    const int styles[] = {32 * k_fields + 33, 32 * k_fields + 34};
    std::vector<AgreementCase> cases;
    for (const int table_header : styles) {
        const Bytes intact = intact_table(table_header);
        for (const auto& damage : damages) {
            Bytes broken = intact;
            switch (damage.damage) {
                case Damage::count_wiped:
                    std::fill(broken.begin() + 4, broken.begin() + 8, 0);
                    break;
                case Damage::count_too_large: put_word(broken, 4, 9999); break;
                case Damage::first_32_zeroed: broken = damaged(intact, Bytes(32, 0)); break;
                case Damage::first_32_scrambled: broken = damaged(intact, Bytes(32, 0xEE)); break;
                case Damage::head_and_flag_zeroed:
                    broken = damaged(intact, Bytes(static_cast<std::size_t>(table_header) + 1, 0));
                    break;
            }
            for (const int template_header : styles) {
                cases.push_back({damage.rule + std::string(", style ") + style_of(table_header) +
                                     " table, style " + style_of(template_header) + " template",
                                 intact, broken, dbase_file(k_fields, template_header, 0),
                                 k_records, Outcome::same_bytes});
            }
            const bool count_alone =
                damage.damage == Damage::count_wiped || damage.damage == Damage::count_too_large;
            if (count_alone) {
                cases.push_back({damage.rule + std::string(", style ") + style_of(table_header) +
                                     " table, no template",
                                 intact, broken, std::nullopt, k_records, Outcome::same_bytes});
            }
        }
    }

    // By design apart: the command holds a given count to the records and a template to the
    // table's sound descriptors, and refuses unforced; the dialogue writes what it is given.
    const Bytes intact = intact_table(32 * k_fields + 33);
    Bytes count_wiped = intact;
    std::fill(count_wiped.begin() + 4, count_wiped.begin() + 8, 0);
    const Bytes zeroed = damaged(intact, Bytes(32, 0));
    Bytes other_fields = dbase_file(k_fields, 32 * k_fields + 33, 0);
    other_fields[32 + 16] = 9;   // the first field one byte shorter,
    other_fields[64 + 16] = 11;  // the second one longer: the same record length
    cases.push_back({"a count that hides records", intact, count_wiped,
                     dbase_file(k_fields, 32 * k_fields + 33, 0), 2, Outcome::command_refuses});
    cases.push_back({"a count beyond the records", intact, count_wiped,
                     dbase_file(k_fields, 32 * k_fields + 33, 0), 9, Outcome::command_refuses});
    cases.push_back({"a count that hides records, no template", intact, count_wiped, std::nullopt,
                     2, Outcome::command_refuses});
    cases.push_back({"a template of other field lengths", intact, zeroed, other_fields, k_records,
                     Outcome::command_refuses});
    return cases;
}

struct RepairResult {
    int status;
    Bytes table;
};

// The dialogue over the in-memory platform: OLD.DBF the damaged table, NEW.DBF the template,
// or OLD.DBF again where there is none.
RepairResult dialogue_repair(const AgreementCase& c) {
    memory_platform_reset(80, 25);
    memory_files_put("OLD.DBF", c.damaged);
    if (c.template_file) memory_files_put("NEW.DBF", *c.template_file);
    memory_type_keys(std::string("OLD.DBF\r") + (c.template_file ? "NEW.DBF" : "OLD.DBF") + "\r" +
                     std::to_string(c.count) + "\r");
    const int status =
        start_program(memory_platform(), run_repair_dialogue, clear_dialogue_variables);
    return {status, *memory_files_bytes("OLD.DBF")};
}

// `hdrmend repair T.DBF [TEMPLATE.DBF] --count N` over the commands' in-memory machine.
RepairResult command_repair(const AgreementCase& c) {
    memory_command_system_enter();
    memory_command_put("T.DBF", c.damaged);
    std::vector<std::string> arguments = {"repair", "T.DBF"};
    if (c.template_file) {
        memory_command_put("TEMPLATE.DBF", *c.template_file);
        arguments.push_back("TEMPLATE.DBF");
    }
    arguments.insert(arguments.end(), {"--count", std::to_string(c.count)});
    const CommandRun run = run_commands(arguments);
    RepairResult result = {run.status, *memory_command_bytes("T.DBF")};
    EXPECT_EQ(memory_command_open_handles(), 0) << "files left open";
    memory_command_system_leave();
    return result;
}

class DialogueAndCommand : public testing::TestWithParam<AgreementCase> {};

TEST_P(DialogueAndCommand, LeaveTheSameTableOrTheCommandRefusesByDesign) {
    const AgreementCase& c = GetParam();
    const RepairResult dialogue = dialogue_repair(c);
    const RepairResult command = command_repair(c);
    ASSERT_EQ(dialogue.status, 0) << "the dialogue repairs";
    switch (c.outcome) {
        case Outcome::same_bytes: {
            EXPECT_EQ(command.status, k_command_done);
            EXPECT_EQ(first_difference(command.table, dialogue.table), "same");
            // Both give the table back as it was written, but for the byte behind the end mark
            // of a style 34 table that a style 33 template has none for: the damaged file's
            // own stays.
            Bytes expected = c.intact;
            const int table_header = header_word(c.intact, 8);
            const int template_header =
                c.template_file ? header_word(*c.template_file, 8) : table_header;
            if (template_header < table_header) {
                expected[static_cast<std::size_t>(template_header)] =
                    c.damaged[static_cast<std::size_t>(template_header)];
            }
            EXPECT_EQ(first_difference(dialogue.table, expected), "same");
            break;
        }
        case Outcome::command_refuses:
            EXPECT_EQ(command.status, k_command_refused);
            EXPECT_EQ(first_difference(command.table, c.damaged), "same") << "nothing written";
            EXPECT_NE(dialogue.table, c.damaged) << "the dialogue writes what it is given";
            EXPECT_EQ(header_word(dialogue.table, 4), c.count);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(DamagesAndHeaderStyles, DialogueAndCommand,
                         testing::ValuesIn(agreement_cases()), NameByRule());

}  // namespace
