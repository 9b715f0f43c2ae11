// The directory of the running Zomet program: where its settings file and startup.exe lie.
#pragma once

#include "launcher_settings.h" // the status codes, shared with the settings reader

// Writes the directory of the running program, without a trailing backslash, into the caller's
// buffer of `capacity` characters (C:\Disc\Zomet.exe gives C:\Disc, E:\Zomet.exe gives E:).
// Returns 0; 1 (kDirectoryNoModuleName) when the system gives no usable file name (none, or one
// that fills the whole buffer and so may be cut); 2 (kDirectoryNoBackslash) when the name holds
// no backslash; 13 (kDirectoryOutsideCodePage) when the narrow name is not the name itself (a
// folder named outside the ANSI code page: the narrow name is another folder's, or none). After
// 1, 2 or 13 the buffer's contents are of no use.
int GetLauncherDirectory(char* directory, unsigned int capacity);
