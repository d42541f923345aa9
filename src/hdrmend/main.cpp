// HDRMEND: repairs the header of a damaged dBASE III file. With no arguments it is the
// dialogue in the terminal; with arguments, the commands for checking, scripting and undoing
// a repair.
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "hdrmend/repair_dialogue.h"
#include "runtime/lifecycle/startup.h"
#include "runtime/platform/host/host_platform.h"

int main(int argc, char** argv) {
    if (argc <= 1)
        return start_program(host_platform(), run_repair_dialogue, clear_dialogue_variables);
    // Not std::cout and std::cerr: <iostream> would set its streams up at every start, the
    // dialogue's too.
    return run_command_line_on_standard_streams(std::vector<std::string>(argv + 1, argv + argc));
}
