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
        const char* address = row.address.c_str();
        ASSERT_EQ(row.command.size(), commandLength(row.application.c_str(), address)) << row.name;
        std::vector<char> command(row.command.size() + 1, '#');
        ASSERT_EQ(0, composeCommand(command.data(), command.size(), row.application.c_str(), address))
            << row.name;
        EXPECT_EQ(row.command, std::string(command.data())) << row.name;
        EXPECT_EQ(row.command.find("$KORVAN_URL") != std::string::npos, commandUsesAddressVariable(address))
            << row.name;
    }
}

TEST(ComposeCommand, CommandThatDoesNotFitIsNotWritten)
{
    const char address[] = "a$b";
    const size_t length = commandLength("x", address);
    ASSERT_EQ(strlen("x \"a\\$b\" &"), length);
    std::vector<char> command(length, '#');
    EXPECT_EQ(-1, composeCommand(command.data(), length, "x", address));
    EXPECT_EQ(std::string(length, '#'), std::string(command.begin(), command.end()));
    command.assign(length + 1, '#');
    EXPECT_EQ(0, composeCommand(command.data(), length + 1, "x", address));
}

TEST(ComposeCommand, VariableIsExportedOnlyWhenTheCommandNamesIt)
{
    ASSERT_EQ(0, unsetenv(addressVariable));
    EXPECT_EQ(0, exportAddressVariable("https://disc.example/"));
    EXPECT_EQ(nullptr, getenv(addressVariable));
    const char address[] = "https://disc.example/\xe9\xa6\x96";
    EXPECT_EQ(0, exportAddressVariable(address));
    ASSERT_NE(nullptr, getenv(addressVariable));
    EXPECT_STREQ(address, getenv(addressVariable));
    unsetenv(addressVariable);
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
        ASSERT_EQ(0, exportAddressVariable(address.c_str())) << address;
        // Each argument in brackets, so that a split or a lost blank shows.
        const char application[] = "printf '[%s]'";
        std::vector<char> command(commandLength(application, address.c_str()) + 1);
        ASSERT_EQ(0, composeCommand(command.data(), command.size(), application, address.c_str()));
        // NOLINTNEXTLINE(cert-env33-c): the test is that the real shell gives the address back.
        FILE* shell = popen(command.data(), "r");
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
