// Fuzzes the command text korvan hands to the shell, with the address drawn from the input (a
// configuration value: no zero byte, no line feed, at most 511 bytes). Checks that the command
// is the whole APPLICATION "..." &, that no byte of 0x80 or above reaches the command text
// (so no locale can change how the shell parses it), that the quoted argument reads back as the
// address by the rules of double quotes, and, on a sample of the inputs (a round trip through the
// real /bin/sh with printf in place of the browser costs a fork and an exec), that the shell gives
// back exactly the address as one argument.
#include "fuzz_check.h"
#include "shell_command.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// Each argument in brackets, so that a split address or a lost blank shows.
const char kApplication[] = "printf '[%s]'";

std::string RunShell(const char* command)
{
    // NOLINTNEXTLINE(cert-env33-c): the invariant is what the real shell makes of the command.
    FILE* shell = popen(command, "r");
    FUZZ_CHECK(shell != nullptr, "cannot start /bin/sh");
    // libFuzzer's timeout alarm interrupts reads: an interrupted read is retried, not an end.
    std::string output;
    char chunk[512];
    ssize_t count;
    while ((count = read(fileno(shell), chunk, sizeof chunk)) != 0)
    {
        FUZZ_CHECK(count > 0 || errno == EINTR, "cannot read the shell's output: %s", std::strerror(errno));
        if (count > 0)
        {
            output.append(chunk, static_cast<size_t>(count));
        }
    }
    const int status = pclose(shell);
    FUZZ_CHECK(status == 0, "the shell gave status %d for %s", status, FuzzShow(command).c_str());
    return output;
}

// The argument that a POSIX shell reads from `command` = APPLICATION "QUOTED" &: inside double
// quotes a backslash before one of " \ $ ` stands for that character; nothing else is special
// once no " \ ` is left unescaped, nor a $ but the one that names korvan's variable (which the
// reading checks).
std::string ReadQuotedArgument(const std::string& command, size_t applicationLength, bool throughVariable)
{
    const std::string open = " \"";
    const std::string close = "\" &";
    FUZZ_CHECK(command.compare(applicationLength, open.size(), open) == 0 &&
                   command.size() >= applicationLength + open.size() + close.size() &&
                   command.compare(command.size() - close.size(), close.size(), close) == 0,
               "command %s is not APPLICATION \"...\" &", FuzzShow(command).c_str());
    const std::string quoted = command.substr(
        applicationLength + open.size(), command.size() - applicationLength - open.size() - close.size());
    std::string argument;
    for (size_t i = 0; i < quoted.size(); ++i)
    {
        const char c = quoted[i];
        if (c == '\\' && i + 1 < quoted.size() && std::strchr("\"\\$`", quoted[i + 1]) != nullptr)
        {
            argument += quoted[++i];
            continue;
        }
        FUZZ_CHECK(c != '"' && c != '`' && c != '\\' && (c != '$' || (throughVariable && i == 0)),
                   "unescaped 0x%02x in %s", static_cast<unsigned char>(c), FuzzShow(command).c_str());
        argument += c;
    }
    return argument;
}

// About one input in sixteen, chosen by the address itself, so that a finding replays alike.
bool InShellSample(const std::string& address)
{
    uint32_t hash = 2166136261u;
    for (const char c : address)
    {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash % 16 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string address(reinterpret_cast<const char*>(data), size < 511 ? size : 511);
    address = address.substr(0, address.find_first_of(std::string("\0\n", 2)));

    ShellCommand command;
    FUZZ_CHECK(composeCommand(&command, kApplication, address.c_str(), 1) == 0, "cannot compose the command");
    const std::string text = command.text;
    const bool throughVariable = command.namesAddressVariable;
    for (const char c : text)
    {
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80, "byte 0x%02x in the command %s",
                   static_cast<unsigned char>(c), FuzzShow(text).c_str());
    }

    const std::string argument = ReadQuotedArgument(text, std::strlen(kApplication), throughVariable);
    if (throughVariable)
    {
        FUZZ_CHECK(argument == std::string("$") + addressVariable, "command %s does not name the variable",
                   FuzzShow(text).c_str());
    }
    else
    {
        FUZZ_CHECK(argument == address, "address %s reads back as %s", FuzzShow(address).c_str(),
                   FuzzShow(argument).c_str());
    }
    if (!InShellSample(address))
    {
        releaseShellCommand(&command);
        return 0;
    }

    FUZZ_CHECK(exportAddressVariable(&command, address.c_str()) == 0, "cannot export the address");
    releaseShellCommand(&command);
    const std::string output = RunShell(text.c_str());
    FUZZ_CHECK(output == "[" + address + "]", "address %s came back as %s", FuzzShow(address).c_str(),
               FuzzShow(output).c_str());
    unsetenv(addressVariable);
    return 0;
}
