// The header reconstruction: reads the new-structure file's header, shows the record count
// the damaged file claims, asks for the right one, and rewrites the head of the damaged file
// from the new-structure file, its header length where the damaged file's records start. The
// new-structure file is only read.
#pragma once

#include "runtime/values/string_value.h"

// Gives the reconstruction's variables their start values (the dialogue's start does it).
void clear_reconstruction_variables();

// Repairs `damaged_name` from `structure_name`. A new-structure file that cannot be sound is
// refused before anything is written, and the run ends with status 3; every failure of a
// file or a value operation is raised and ends the run through the fatal report.
void reconstruct_header(StringValue& damaged_name, StringValue& structure_name);
