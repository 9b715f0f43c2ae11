// What the default startup.exe refuses to open: a target that Windows would not show but run.
#pragma once

#include <string>

// True when target, an address as ResolveContentAddress gives it, names a file that Windows runs
// when it is opened: its name ends in .exe, .bat, .cmd, .com, .scr, .lnk or .pif, in any letter
// case, trailing dots and blanks ignored (Windows drops them from a file name). A web address
// (http: or https:) is never one: the browser receives it and runs nothing. For a file: address
// the name ends before its query or fragment.
bool WouldRunProgram(const std::string& target);

// True when target begins with http: or https:, in any letter case.
bool IsWebAddress(const std::string& target);
