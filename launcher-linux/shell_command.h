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
// the command. Which of the two forms a command has is decided once, by composeCommand, and
// travels with the command.
#pragma once

#include <cstddef>
#include <cstdint>

// The name of the variable that carries an address with bytes of 0x80 and above.
extern const char addressVariable[]; // "KORVAN_URL"

// A composed command. `text` is a terminated text in a zero-filled heap block owned by the
// record (releaseShellCommand frees it); `namesAddressVariable` tells the form: true when the
// command refers to the address through addressVariable.
struct ShellCommand
{
    char* text;
    bool namesAddressVariable;
};

// Composes the command for `application` and `address` into `command`, in a block of
// `minimumCapacity` bytes or of the size the command needs when that is more: a cut command
// would be another command. Returns 0, or -1 when the block cannot be had, with `command` then
// holding no text (text null).
int32_t composeCommand(ShellCommand* command, const char* application, const char* address,
                       size_t minimumCapacity);

// Frees the command's text; the record then holds none.
void releaseShellCommand(ShellCommand* command);

// Removes every addressVariable entry from this process's environment (an environment made by
// execve may hold several, of which setenv would replace only the first and the shell would take
// the last), then, when `command` names the variable, sets it to `address`: the shell and the
// application see korvan's address there or no such variable at all. Returns 0, or -1 when the
// environment cannot be changed.
int32_t exportAddressVariable(const ShellCommand* command, const char* address);
