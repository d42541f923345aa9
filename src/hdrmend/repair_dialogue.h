// The repair dialogue: the program's main routine, run once by start-up, and its variables.
#pragma once

#include "runtime/values/single.h"
#include "runtime/values/string_value.h"

// The answers to the two name questions and the counter of the closing pause.
extern StringValue old_name;  // the damaged file
extern StringValue new_name;  // the empty file of the same structure
extern Single delay_counter;

// Gives the dialogue's variables their start values: empty names, a zero counter.
void clear_dialogue_variables();

// Banner, the two questions, the repair, the closing line, the pause, the cleared screen
// and the end. Does not return.
void run_repair_dialogue();
