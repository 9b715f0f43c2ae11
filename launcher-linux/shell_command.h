// The command text korvan hands to the shell: APPLICATION, then the address as one quoted
// argument, then '&' so that the shell starts the application as a background job.
//
// An address of ASCII bytes is written into the command, escaped for the double quotes:
//   APPLICATION "ESCAPED" &
// A shell that parses the command in a locale with multibyte characters could take a byte of
// 0x80 or above together with an inserted backslash as one character, so an address holding such
// a byte is never written into the command. The command names korvan's variable instead, which
// the shell expands without parsing its value again:
//   APPLICATION "$KORVAN_URL" &
// and the caller exports the address in that variable (exportAddressVariable) before it runs
// the command.
#pragma once

#include <cstddef>
#include <cstdint>

// The name of the variable that carries an address with bytes of 0x80 and above.
extern const char addressVariable[]; // "KORVAN_URL"

// True when the command for `address` refers to it through addressVariable.
bool commandUsesAddressVariable(const char* address);

// Length of the command text for `application` and `address`, terminator excluded.
size_t commandLength(const char* application, const char* address);

// Writes the command text and its terminator into `command`, which holds `capacity` bytes.
// Returns 0, or -1 with nothing written when the command does not fit: a cut command would be
// another command.
int32_t composeCommand(char* command, size_t capacity, const char* application, const char* address);

// Puts `address` into addressVariable of this process's environment when the command refers to
// it there (the shell inherits it); returns 0, or -1 when the environment cannot take it.
int32_t exportAddressVariable(const char* address);
