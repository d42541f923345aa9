// The platform in force.
#include "runtime/platform/platform.h"

const Platform* g_platform = nullptr;
