// Fuzzes the command text korvan hands to the shell, with the address drawn from the input (a
// configuration value: no zero byte, no line feed, at most 511 bytes). Checks that the command
// has the length commandLength promises, that no byte of 0x80 or above reaches the command text
// (so no locale can change how the shell parses it), and, by a round trip through the real
// /bin/sh with printf in place of the browser, that the shell gives back exactly the address as
// one argument.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string address(reinterpret_cast<const char*>(data), size < 511 ? size : 511);
    address = address.substr(0, address.find_first_of(std::string("\0\n", 2)));

    const size_t length = commandLength(kApplication, address.c_str());
    std::vector<char> command(length + 1, '#');
    FUZZ_CHECK(composeCommand(command.data(), length, kApplication, address.c_str()) == -1,
               "a command one byte too long for its buffer was written");
    FUZZ_CHECK(composeCommand(command.data(), command.size(), kApplication, address.c_str()) == 0,
               "the command does not fit in commandLength + 1 bytes");
    FUZZ_CHECK(std::strlen(command.data()) == length, "command of %zu bytes, commandLength said %zu",
               std::strlen(command.data()), length);
    for (size_t i = 0; i < length; ++i)
    {
        FUZZ_CHECK(static_cast<unsigned char>(command[i]) < 0x80, "byte 0x%02x in the command %s",
                   static_cast<unsigned char>(command[i]), FuzzShow(command.data()).c_str());
    }

    FUZZ_CHECK(exportAddressVariable(address.c_str()) == 0, "cannot export the address");
    const std::string output = RunShell(command.data());
    FUZZ_CHECK(output == "[" + address + "]", "address %s came back as %s", FuzzShow(address).c_str(),
               FuzzShow(output).c_str());
    unsetenv(addressVariable);
    return 0;
}
