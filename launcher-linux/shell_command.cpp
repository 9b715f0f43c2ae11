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

} // namespace

bool commandUsesAddressVariable(const char* address)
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

size_t commandLength(const char* application, const char* address)
{
    size_t length = strlen(application) + strlen(" \"\" &");
    if (commandUsesAddressVariable(address))
    {
        return length + strlen(variableReference);
    }
    for (const char* c = address; *c; ++c)
    {
        length += isSpecialInQuotes(*c) ? 2 : 1;
    }
    return length;
}

int32_t composeCommand(char* command, size_t capacity, const char* application, const char* address)
{
    if (commandLength(application, address) >= capacity)
    {
        return -1;
    }
    char* out = stpcpy(command, application);
    *out++ = ' ';
    *out++ = '"';
    if (commandUsesAddressVariable(address))
    {
        out = stpcpy(out, variableReference);
    }
    else
    {
        for (const char* c = address; *c; ++c)
        {
            if (isSpecialInQuotes(*c))
            {
                *out++ = '\\';
            }
            *out++ = *c;
        }
    }
    *out++ = '"';
    *out++ = ' ';
    *out++ = '&';
    *out = '\0';
    return 0;
}

int32_t exportAddressVariable(const char* address)
{
    if (!commandUsesAddressVariable(address))
    {
        return 0;
    }
    return setenv(addressVariable, address, 1) == 0 ? 0 : -1;
}
