#include "content_address.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

struct ChoiceRow
{
    const char* name;
    std::string text;
    int32_t result;
    std::string address; // expected when the configuration yields one
};

const ChoiceRow choiceRows[] = {
    {"configured address", "[WEBLINK]\nURL=https://disc.example/\n", 0, "https://disc.example/"},
    {"empty address", "[WEBLINK]\nURL=\n", 0, ""},
    {"no entry", "[WEBLINK]\nLINK=https://disc.example/\n", -1, ""},
    {"an option of the browser", "[WEBLINK]\nURL=--gpu-launcher=/bin/sh\n", -1, ""},
    {"a single dash", "[WEBLINK]\nURL=-\n", -1, ""},
    {"dash after a blank is no option", "[WEBLINK]\nURL= -P\n", 0, " -P"},
    {"dash inside the address", "[WEBLINK]\nURL=https://a-b.example/-x\n", 0, "https://a-b.example/-x"},
};

TEST(ChooseContentAddress, ChoiceTable)
{
    for (const ChoiceRow& row : choiceRows)
    {
        FILE* config = tmpfile();
        ASSERT_NE(nullptr, config) << row.name;
        fwrite(row.text.data(), 1, row.text.size(), config);
        char address[contentAddressCapacity];
        memset(address, '#', sizeof address);
        EXPECT_EQ(row.result, chooseContentAddress(config, address)) << row.name;
        EXPECT_EQ(row.result == 0 ? row.address : std::string(builtInContentAddress()), std::string(address))
            << row.name;
        fclose(config);
    }
}

// A directory opens, but the size the system reports for it is no text's: it yields no address.
TEST(ChooseContentAddress, DirectoryYieldsNone)
{
    FILE* directory = fopen(".", "r");
    ASSERT_NE(nullptr, directory);
    char address[contentAddressCapacity];
    EXPECT_EQ(-1, chooseContentAddress(directory, address));
    EXPECT_STREQ(builtInContentAddress(), address);
    fclose(directory);
}

// What disc-check reports as the file korvan's browser opens below the disc's root.
TEST(ContentAddressTarget, TargetTable)
{
    const struct
    {
        const char* address;
        bool web;
        int32_t result;
        const char* target;
    } rows[] = {
        {"index.html", false, 0, "index.html"},
        {"./docs//a b.html", false, 0, "docs/a b.html"},
        {"docs\\index.htm", false, 0, "docs\\index.htm"},   // one name on Linux, backslash and all
        {"docs/%C3%BC.html", false, 0, "docs/%C3%BC.html"}, // the browser gets the bytes as they are
        {"\xe5\x86\x85\xe5\xae\xb9/\xe9\xa6\x96.html", false, 0,
         "\xe5\x86\x85\xe5\xae\xb9/\xe9\xa6\x96.html"},
        {"docs/", false, 0, "docs/"},
        {"docs/.", false, 0, "docs/"},
        {"docs/a:b.html", false, 0, "docs/a:b.html"}, // a colon after a slash starts no scheme
        {"https://disc.example/", true, -1, ""},
        {"HTTP://disc.example/", true, -1, ""},
        {"httpx://disc.example/", false, -1, ""},
        {"file:///media/disc/index.html", false, -1, ""},
        {"mailto:a@b", false, -1, ""},
        {"C:/index.html", false, -1, ""},
        {"/media/disc/index.html", false, -1, ""},
        {"../index.html", false, -2, ""},
        {"docs/../index.html", false, -2, ""},
        {".", false, -1, ""},
        {"", false, -1, ""},
    };
    for (const auto& row : rows)
    {
        char target[contentAddressCapacity];
        memset(target, '#', sizeof target);
        EXPECT_EQ(row.web, isWebAddress(row.address)) << row.address;
        EXPECT_EQ(row.result, contentAddressTarget(row.address, target)) << row.address;
        EXPECT_STREQ(row.target, target) << row.address;
    }
}

// The longest address korvan takes gives a target that fits the same buffer.
TEST(ContentAddressTarget, LongestAddressFits)
{
    const std::string address = "./" + std::string(contentAddressCapacity - 4, 'a') + "/";
    char target[contentAddressCapacity];
    ASSERT_EQ(0, contentAddressTarget(address.c_str(), target));
    EXPECT_EQ(std::string(contentAddressCapacity - 4, 'a') + "/", std::string(target));
}

} // namespace
