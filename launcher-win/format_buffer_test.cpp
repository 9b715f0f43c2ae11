#include "format_buffer.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

TEST(FormatBufferTest, FormsTheConversionsZometUses)
{
    EXPECT_STREQ("E:\\", CFormatBuffer("%c:\\", 'E'));
    EXPECT_STREQ("C:\\Disc\\Zomet.ini", CFormatBuffer("%s\\%s", "C:\\Disc", "Zomet.ini"));
    EXPECT_STREQ("Error 0x3\n", CFormatBuffer("Error 0x%X\n", 3u));
    EXPECT_STREQ("Error FFFFFFFF", CFormatBuffer("Error %X", static_cast<unsigned int>(-1)));
    EXPECT_STREQ("-12", CFormatBuffer("%d", -12));
    // An argument is copied, never read as a format.
    EXPECT_STREQ("url a%20b%s%n", CFormatBuffer("url %s", "a%20b%s%n"));
}

TEST(FormatBufferTest, KeepsTextsUpToItsCapacityAndCutsLongerOnesTerminated)
{
    const size_t kept = CFormatBuffer::kCapacity - 1;
    const size_t lengths[] = {0, 1, kept - 1, kept, kept + 1, 3 * CFormatBuffer::kCapacity};
    for (size_t length : lengths)
    {
        std::string text(length, 'x');
        for (size_t i = 0; i < length; ++i)
        {
            text[i] = static_cast<char>('a' + i % 26);
        }
        const CFormatBuffer buffer("%s", text.c_str());
        const size_t expected = length < kept ? length : kept;
        ASSERT_EQ(expected, std::strlen(buffer)) << length;
        EXPECT_EQ(0, std::memcmp(text.data(), static_cast<const char*>(buffer), expected)) << length;
    }
}
