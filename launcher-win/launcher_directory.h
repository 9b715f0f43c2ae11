// The directory of the running Zomet program: where its settings file and startup.exe lie.
#pragma once

#include "launcher_settings.h" // the status codes, shared with the settings reader

// Writes the directory of the running program, without a trailing backslash, into the caller's
// buffer of `capacity` characters (C:\Disc\Zomet.exe gives C:\Disc, E:\Zomet.exe gives E:).
// Returns 0; 1 (kDirectoryNoModuleName) when the system gives no file name; 14
// (kDirectoryTooLong) when the name does not fit the buffer (it counts bytes of the ANSI code
// page: a character of a double-byte code page takes two, one of UTF-8 up to three), or its wide
// form does not fit 256 characters; 15 (kDirectoryNotAbsolute) when the name is not an absolute
// path (X:\... or \\server\...: Wine gives UNC\server\share\Zomet.exe for a program started from a
// share, a name relative to the current folder); 2 (kDirectoryNoBackslash) when the name holds
// no backslash; 13 (kDirectoryOutsideCodePage) when the narrow name is not the name itself (a
// folder named outside the ANSI code page: the narrow name is another folder's, or none). After
// any of these the buffer's contents are of no use.
int GetLauncherDirectory(char* directory, unsigned int capacity);
