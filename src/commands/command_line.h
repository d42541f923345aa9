// The command line: `hdrmend check`, `hdrmend repair`, `hdrmend undo`, `hdrmend template`,
// `--help` and `--version`. With no arguments at all the program is the dialogue instead
// (main.cpp).
//
// Reports go to stdout and errors to stderr; no terminal is needed. Exit statuses:
// command_status.h.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "commands/batch_repair.h"
#include "commands/check_command.h"
#include "commands/repair_command.h"
#include "commands/template_command.h"
#include "commands/undo_command.h"

enum class CommandKind { help, version, check, repair, repair_each, undo, template_table };

// What the arguments ask for: the command and its request.
struct CommandLine {
    CommandKind kind;
    CheckRequest check;              // for check
    RepairRequest repair;            // for repair
    EachRepairRequest each;          // for repair --each
    UndoRequest undo;                // for undo
    TemplateRequest template_table;  // for template
    // For help: the command whose own usage and options are asked (`repair --help`), or none
    // for the whole usage (`--help`).
    std::optional<CommandKind> help_topic;
};

// The command the arguments give, or the one line that says why they are wrong. Pure: reads no
// file and never throws for any arguments. Read as GNU programs read theirs: --help (or -h)
// and --version act wherever they stand as options before "--", the rest then unread, and
// behind a command's name --help gives that command's own usage; an option that takes a
// value takes `--name VALUE` or `--name=VALUE`; an option given twice counts as given last.
struct CommandLineReading {
    std::optional<CommandLine> command;
    std::string error;  // when there is no command
};
CommandLineReading read_command_line(const std::vector<std::string>& arguments);

// Runs the command that `arguments` (the program's arguments, without its name) give. Ends
// only with a status of command_status.h: whatever goes wrong, one line on `err` says what.
int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err);
// The same with the process's standard output and error (command_files.h) as `out` and `err`;
// a report that could not be written to them ends with status 2.
int run_command_line_on_standard_streams(const std::vector<std::string>& arguments);
