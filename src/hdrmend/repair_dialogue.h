// The repair dialogue: the program's main routine, run once by start-up.
#pragma once

void run_repair_dialogue();
