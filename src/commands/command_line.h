// The command line: `hdrmend check`, `hdrmend repair`, `hdrmend undo`, `--help` and
// `--version`. With no arguments at all the program is the dialogue instead (main.cpp).
//
// Reports go to stdout and errors to stderr; no terminal is needed. Exit statuses:
// command_status.h.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Runs the command that `arguments` (the program's arguments, without its name) give.
int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err);
// The same with the process's standard output and error (command_files.h) as `out` and `err`.
int run_command_line_on_standard_streams(const std::vector<std::string>& arguments);
