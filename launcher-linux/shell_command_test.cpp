#include "shell_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct CommandRow
{
    const char* name;
    std::string application;
    std::string address;
    std::string command;
};

const CommandRow commandRows[] = {
    {"plain address", "firefox", "https://disc.example/", "firefox \"https://disc.example/\" &"},
    {"the four special bytes", "firefox", "a\"b\\c$d`e", "firefox \"a\\\"b\\\\c\\$d\\`e\" &"},
    {"other punctuation is literal", "x", "it's! &;|<>(){}*?~#", "x \"it's! &;|<>(){}*?~#\" &"},
    {"control bytes stay", "x", "\t\r\x01\x7f", "x \"\t\r\x01\x7f\" &"},
    {"empty address", "x", "", "x \"\" &"},
    {"application with options, unchanged", "firefox -P 'a b'", "u", "firefox -P 'a b' \"u\" &"},
    {"utf-8 address", "firefox", "\xe5\x86\x85\xe5\xae\xb9/\xe9\xa6\x96", "firefox \"$KORVAN_URL\" &"},
    {"one high byte among specials", "x", "$(a)\x81`b`", "x \"$KORVAN_URL\" &"},
    {"high byte at the very end", "x", "abc\xff", "x \"$KORVAN_URL\" &"},
};

TEST(ComposeCommand, CommandTable)
{
    for (const CommandRow& row : commandRows)
    {
        ShellCommand command;
        ASSERT_EQ(0, composeCommand(&command, row.application.c_str(), row.address.c_str(), 1)) << row.name;
        EXPECT_EQ(row.command, std::string(command.text)) << row.name;
        EXPECT_EQ(row.command.find("$KORVAN_URL") != std::string::npos, command.namesAddressVariable)
            << row.name;
        releaseShellCommand(&command);
        EXPECT_EQ(nullptr, command.text) << row.name;
    }
}

// The block is at least the capacity asked for, zero after the command, and larger when the
// command needs it: never a cut command.
TEST(ComposeCommand, BlockFitsTheCommandWhole)
{
    const std::string application(3000, 'x');
    for (size_t minimum : {size_t{1}, size_t{1024}, size_t{4096}})
    {
        ShellCommand command;
        ASSERT_EQ(0, composeCommand(&command, application.c_str(), "a$b", minimum)) << minimum;
        EXPECT_EQ(application + " \"a\\$b\" &", std::string(command.text)) << minimum;
        const size_t length = strlen(command.text);
        for (size_t i = length; i < minimum; ++i)
        {
            ASSERT_EQ('\0', command.text[i]) << minimum << " at " << i;
        }
        releaseShellCommand(&command);
    }
}

// The variable holds korvan's address when the command names it, and is gone otherwise, however
// many entries the environment had.
TEST(ComposeCommand, VariableIsExportedOnlyWhenTheCommandNamesIt)
{
    ShellCommand ascii;
    ShellCommand high;
    const char address[] = "https://disc.example/\xe9\xa6\x96";
    ASSERT_EQ(0, composeCommand(&ascii, "x", "https://disc.example/", 1));
    ASSERT_EQ(0, composeCommand(&high, "x", address, 1));

    ASSERT_EQ(0, setenv(addressVariable, "stale", 1));
    EXPECT_EQ(0, exportAddressVariable(&ascii, "https://disc.example/"));
    EXPECT_EQ(nullptr, getenv(addressVariable));
    EXPECT_EQ(0, exportAddressVariable(&high, address));
    ASSERT_NE(nullptr, getenv(addressVariable));
    EXPECT_STREQ(address, getenv(addressVariable));

    unsetenv(addressVariable);
    releaseShellCommand(&ascii);
    releaseShellCommand(&high);
}

// The shell gives back exactly the address, as one argument: the composed command run by the
// real /bin/sh with printf in place of the browser.
TEST(ComposeCommand, ShellGivesBackTheAddress)
{
    const std::string addresses[] = {
        "https://disc.example/?a=1&b=2;c|d",
        "\"; touch /nonexistent/korvan-test; echo \"",
        "$(exit 3)`exit 4`${HOME}\\\\\\\"",
        "%s%n %% \t\r",
        "\x81$(exit 5)\xa4\\\xe0`x`\xfe\"",
        "\xe5\x86\x85\xe5\xae\xb9/\xe9\xa6\x96\xe9\xa1\xb5.html",
        "tail backslash\\",
    };
    for (const std::string& address : addresses)
    {
        // Each argument in brackets, so that a split or a lost blank shows.
        ShellCommand command;
        ASSERT_EQ(0, composeCommand(&command, "printf '[%s]'", address.c_str(), 1024)) << address;
        ASSERT_EQ(0, exportAddressVariable(&command, address.c_str())) << address;
        // NOLINTNEXTLINE(cert-env33-c): the test is that the real shell gives the address back.
        FILE* shell = popen(command.text, "r");
        releaseShellCommand(&command);
        ASSERT_NE(nullptr, shell) << address;
        std::string output;
        char chunk[256];
        size_t count;
        while ((count = fread(chunk, 1, sizeof chunk, shell)) > 0)
        {
            output.append(chunk, count);
        }
        EXPECT_EQ(0, pclose(shell)) << address;
        EXPECT_EQ("[" + address + "]", output) << address;
        unsetenv(addressVariable);
    }
}

} // namespace
