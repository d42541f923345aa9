// HDRMEND: repairs the header of a damaged dBASE III file. With no arguments it is the
// dialogue in the terminal; with arguments, the commands for checking, scripting and undoing
// a repair.
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/command_status.h"
#include "hdrmend/repair_dialogue.h"
#include "runtime/lifecycle/startup.h"
#include "runtime/platform/host/host_platform.h"
#include "runtime/platform/host/host_standard_descriptors.h"

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard stream would be the first file's number,
    // and what is said on it would be written into that file. Without a stand-in the program
    // cannot run safely and ends at once, the dialogue as for a terminal it cannot use.
    const bool dialogue = argc <= 1;
    if (host_standard_descriptors_hold() == StandardDescriptors::left_closed)
        return dialogue ? k_exit_refused : k_command_failed;
    if (dialogue)
        return start_program(host_platform(), run_repair_dialogue, clear_dialogue_variables);
    // Not std::cout and std::cerr: <iostream> would set its streams up at every start, the
    // dialogue's too.
    return run_command_line_on_standard_streams(std::vector<std::string>(argv + 1, argv + argc));
}
