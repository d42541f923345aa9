// The host instance of the machine services: the user's terminal (/dev/tty), the disk,
// signals and the clock of this Linux system.
#pragma once

#include "runtime/platform/platform.h"

const Platform& host_platform();
