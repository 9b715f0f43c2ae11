// How a companion program reads the command line that Zomet.exe hands it (the default startup.exe
// and the sample disc's example companion both link this):
//
//     DIR\startup.exe -url "ADDRESS" -drive "E:\"
//
// It works on the raw text (GetCommandLineA, or GetCommandLineW as UTF-8), not on argv: the C runtime's argv
// rules read the backslash in front of the drive argument's closing quote as an escaped quote, which would
// glue the quote to the drive and drop nothing but the backslash. A companion program of your own should read
// the command line the same way.
#pragma once

#include <string>

struct StartupArgs
{
    std::string Url;   // the content address, exactly as Zomet.ini gave it
    std::string Drive; // the disc's root, such as "E:\"
};

// Fills args and returns true when the text holds ` -url ` and the address, in quotation marks as
// Zomet writes it or bare as a user may type it, then ` -drive ` and a drive letter with its colon.
// Returns false otherwise and leaves args as it was. The address runs to the last ` -drive `; a
// closing quote before it is dropped, and a missing one is no failure (under a double-byte code
// page a lead byte at the address's end takes the quote into one character with it).
//
// The text may be the narrow line (GetCommandLineA) or the wide one (GetCommandLineW) as UTF-8:
// the marks are ASCII, which no byte of a UTF-8 sequence is. The default startup.exe reads the wide
// line, so that no code page's conversion stands between Windows' reading of the line and this.
bool ParseStartupCommandLine(const char* commandLine, StartupArgs* args);

// What the address opens is content_target.h's to say (ResolveContentAddress).
