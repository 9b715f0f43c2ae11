// How a companion program reads the command line that Zomet.exe hands it (the default startup.exe
// and the sample disc's example companion both link this):
//
//     DIR\startup.exe -url "ADDRESS" -drive "E:\"
//
// It works on the raw text (GetCommandLineA), not on argv: the C runtime's argv rules read the
// backslash in front of the drive argument's closing quote as an escaped quote, which would glue
// the quote to the drive and drop nothing but the backslash. A companion program of your own
// should read the command line the same way.
#pragma once

#include <string>

struct StartupArgs
{
    std::string Url;   // the content address, exactly as Zomet.ini gave it
    std::string Drive; // the disc's root, such as "E:\"
};

// Fills args and returns true when the text holds ` -url ` and the address, in quotation marks as
// Zomet writes it or bare as a user may type it, then ` -drive ` and a drive letter with its colon.
// Returns false otherwise and leaves args as it was. The address runs to the last ` -drive `.
bool ParseStartupCommandLine(const char* commandLine, StartupArgs* args);

// What the address opens is content_target.h's to say (ResolveContentAddress).
