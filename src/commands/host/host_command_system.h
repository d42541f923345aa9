// The host's instance of the commands' calls (command_system.h): g_command_system starts as
// it. The only part of the commands that calls the host.
#pragma once

#include "commands/command_system.h"

// Readies the host for a command: a write to a closed pipe fails instead of ending the run.
void host_command_system_start();
