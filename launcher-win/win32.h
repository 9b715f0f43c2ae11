// Zomet's one door to the platform: every unit that calls Windows includes this header. On
// Windows it is the system's own <windows.h>; on every other host it is the stand-in of
// win32-host/, which declares the same calls and answers them from a scripted machine, so that
// Zomet's units run natively under test. No function body chooses between the two.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "../win32-host/fake_win32.h"
#endif
