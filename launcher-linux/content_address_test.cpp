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

} // namespace
