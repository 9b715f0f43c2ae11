#include "shell_command.h"

#include <cstdlib>
#include <cstring>

const char addressVariable[] = "KORVAN_URL";

namespace
{

// The bytes that keep their meaning inside double quotes in the POSIX shell. Everything else,
// '!' included (no history expansion in a non-interactive shell), is literal there, and a line
// feed cannot occur because it ends a configuration value.
bool isSpecialInQuotes(char c)
{
    return c == '"' || c == '\\' || c == '$' || c == '`';
}

// What stands between the quotes: the escaped address, or a reference to the variable.
const char variableReference[] = "$KORVAN_URL";
static_assert(sizeof(variableReference) == sizeof(addressVariable) + 1, "the reference names the variable");

bool holdsHighByte(const char* address)
{
    for (const char* c = address; *c; ++c)
    {
        if (static_cast<unsigned char>(*c) >= 0x80)
        {
            return true;
        }
    }
    return false;
}

// The text between the quotes, in the form chosen: its length, and the writing of it.
size_t quotedLength(bool namesVariable, const char* address)
{
    if (namesVariable)
    {
        return strlen(variableReference);
    }
    size_t length = 0;
    for (const char* c = address; *c; ++c)
    {
        length += isSpecialInQuotes(*c) ? 2 : 1;
    }
    return length;
}

char* writeQuoted(char* out, bool namesVariable, const char* address)
{
    if (namesVariable)
    {
        return stpcpy(out, variableReference);
    }
    for (const char* c = address; *c; ++c)
    {
        if (isSpecialInQuotes(*c))
        {
            *out++ = '\\';
        }
        *out++ = *c;
    }
    return out;
}

} // namespace

int32_t composeCommand(ShellCommand* command, const char* application, const char* address,
                       size_t minimumCapacity)
{
    const bool namesVariable = holdsHighByte(address);
    const size_t length = strlen(application) + strlen(" \"\" &") + quotedLength(namesVariable, address);
    const size_t capacity = length + 1 > minimumCapacity ? length + 1 : minimumCapacity;
    char* text = static_cast<char*>(calloc(capacity, 1));
    command->text = text;
    command->namesAddressVariable = namesVariable;
    if (!text)
    {
        return -1;
    }
    char* out = stpcpy(text, application);
    *out++ = ' ';
    *out++ = '"';
    out = writeQuoted(out, namesVariable, address);
    *out++ = '"';
    *out++ = ' ';
    *out++ = '&';
    *out = '\0';
    return 0;
}

void releaseShellCommand(ShellCommand* command)
{
    free(command->text);
    command->text = nullptr;
}

int32_t exportAddressVariable(const ShellCommand* command, const char* address)
{
    // unsetenv removes one entry or all, as the C library has it; ask again until none is left.
    while (getenv(addressVariable) != nullptr)
    {
        if (unsetenv(addressVariable) != 0)
        {
            return -1;
        }
    }
    if (!command->namesAddressVariable)
    {
        return 0;
    }
    return setenv(addressVariable, address, 1) == 0 ? 0 : -1;
}
