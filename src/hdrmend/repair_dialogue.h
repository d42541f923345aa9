// The repair dialogue: the program's main routine, run once by start-up, and its variables.
#pragma once

#include "runtime/values/string_value.h"

// The answers to the two name questions.
extern StringValue old_name;  // the damaged file
extern StringValue new_name;  // the empty file of the same structure

// Gives the dialogue's variables their start values: empty names.
void clear_dialogue_variables();

// Banner, the two questions, the repair, the closing line, the pause, the cleared screen
// and the end. Does not return.
void run_repair_dialogue();
