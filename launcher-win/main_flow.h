// The whole run of Zomet, as the body of its GUI entry point: parse the command line, read the
// settings file beside the program, find the disc's drive, start startup.exe from the program's
// directory with the content address and the drive, and wait until it has ended. Every failure
// is shown in a message box without owner window, style MB_OK, and ends the run.
//
// Returns the exit status for the entry point to end the process with:
//   0 after a completed run, and after the box saying the disc was not found
//   1 after the help box, after a rejected command line (the parser's diagnostic on standard
//     error is all that is reported), and after every failure raised as CWinApiException
//     (its box titled "Zomet")
// The entry point ends the process with exit(1) for 1. `commandLine` is the whole command line
// of the process, program path first, as GetCommandLineA gives it.
#pragma once

int RunMainFlow(const char* commandLine);
