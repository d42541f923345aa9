// The repair dialogue, from its first step to the end of the run.
#include "hdrmend/repair_dialogue.h"

#include "runtime/startup.h"
#include "runtime/termination.h"

void run_repair_dialogue() {
    begin_program();
    end_program();
}
