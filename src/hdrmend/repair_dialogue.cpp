// The repair dialogue, from its first step to the end of the run.
//
// Every text of the dialogue is a constant here. The closing line names the damaged file
// first and the new-structure file second, as the user typed them.
#include "hdrmend/repair_dialogue.h"

#include <cstdint>
#include <string_view>

#include "hdrmend/header_reconstruction.h"
#include "runtime/console/print_steps.h"
#include "runtime/console/question.h"
#include "runtime/console/screen_writer.h"
#include "runtime/lifecycle/startup.h"
#include "runtime/lifecycle/termination.h"
#include "runtime/platform/platform.h"
#include "runtime/values/single.h"
#include "runtime/values/string_space.h"

StringValue old_name = {};
StringValue new_name = {};

namespace {

constexpr std::string_view k_rule =
    "-------------------------------------------------------------------------------";

// The banner and the instructions, one line each; an empty text is an empty line.
constexpr std::string_view k_banner[] = {
    "",
    "                                   HDRMEND",
    "          A program to repair damaged dBASE III database file headers",
    "                    Mends the header, keeps the records.",
    "",
    "   To recreate a corrupted dBASE III datafile header, you will need to follow",
    "the two steps listed below.",
    "",
    "1.  Use the CREATE command in dBASE III to construct a new dBASE III datafile",
    "    header of the datafile you are attempting to recover. For example,",
    "                            . CREATE Tempfile",
    "2.  Enter all the field names and descriptors found in the old database file.",
    "",
    "If these steps have not been completed, press CTRL-BREAK to end HDRMEND.",
    "",
    "NOTE: ALL INPUT MUST BE IN UPPERCASE AND ALL FILENAMES MUST INCLUDE EXTENSIONS!",
    k_rule,
};

constexpr std::string_view k_old_name_prompt = "Enter old (damaged) FILENAME.EXT => ";
constexpr std::string_view k_new_name_prompt = "Enter new structure FILENAME.EXT => ";

// The closing line stays readable for this long, whatever the speed of the machine.
constexpr std::uint64_t k_pause_ms = 3000;

void print_constant_line(std::string_view text) { print_line(string_constant(text)); }

void print_closing_line() {
    print_text(string_constant("FINISHED! Damaged file "));
    print_text(old_name);
    print_text(string_constant(" repaired and saved as "));
    print_text(new_name);
    print_line(string_constant("."));
}

// The pause has always been a count of a Single from 1 past 25000, one addition at a time,
// which once took about three seconds. Today the count takes a few milliseconds, so the clock
// makes up the rest: the closing line stays readable for the same time on every machine.
void pause_for_the_closing_line() {
    const std::uint64_t started_ms = g_platform->clock_ms();
    Single delay_counter = k_single_one;
    while (compare_singles(delay_counter, k_single_25000) != SingleOrder::greater) {
        delay_counter = add_singles(delay_counter, k_single_one);
    }
    const std::uint64_t elapsed_ms = g_platform->clock_ms() - started_ms;
    if (elapsed_ms < k_pause_ms) g_platform->sleep_ms(static_cast<int>(k_pause_ms - elapsed_ms));
}

}  // namespace

void clear_dialogue_variables() {
    old_name = k_empty_string;
    new_name = k_empty_string;
    clear_reconstruction_variables();
}

void run_repair_dialogue() {
    for (const std::string_view line : k_banner) print_constant_line(line);
    ask_string(string_constant(k_old_name_prompt), old_name);
    ask_string(string_constant(k_new_name_prompt), new_name);
    print_constant_line("");
    reconstruct_header(old_name, new_name);
    print_constant_line(k_rule);
    print_closing_line();
    pause_for_the_closing_line();
    clear_screen();
    end_program();
}
