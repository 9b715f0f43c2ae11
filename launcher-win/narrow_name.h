// Whether a name that a narrow (A) call gave is the name itself. The narrow calls give every
// character outside the ANSI code page as '?' or as a look-alike (a full-width D as D), so the
// narrow text may name another folder, or none. Zomet keeps the narrow calls for every name that
// converts faithfully and asks the wide call only to tell.
#pragma once

#include "win32.h"

// True when `narrow`, read back through the ANSI code page, is exactly `wide` (both terminated),
// the same name as the system holds it. False when it differs or cannot be converted.
bool IsFaithfulNarrowName(const char* narrow, const WCHAR* wide);
