// Zomet on Windows: the system's own declarations. Hosts that are not Windows get the same
// names from win32-host/win32.h instead; the build chooses which folder is on the include path.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
