// HDRMEND: repairs the header of a damaged dBASE III file. Takes no arguments.
#include "hdrmend/repair_dialogue.h"
#include "runtime/lifecycle/startup.h"
#include "runtime/platform/host/host_platform.h"

int main() { return start_program(host_platform(), run_repair_dialogue, clear_dialogue_variables); }
