#include "winapi_exception.h"

#include <cstring>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

static_assert(std::is_base_of<std::exception, CWinApiException>::value, "caught as a std::exception too");

namespace
{

std::string Text(size_t length)
{
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
    {
        text[i] = static_cast<char>('A' + i % 26);
    }
    return text;
}

} // namespace

TEST(WinApiExceptionTest, StoresTheTextCharacterForCharacter)
{
    const char* texts[] = {"100% done", "%s%n%d%%", "Reading Zomet.ini failed!\nError 0x3\nFile not found.\n",
                           ""};
    for (const char* text : texts)
    {
        const CWinApiException raised(text);
        EXPECT_STREQ(text, raised.MessageText()) << text;
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is under test
        const CWinApiException copy(raised);
        EXPECT_STREQ(text, copy.MessageText()) << text;
        try
        {
            throw CWinApiException(text);
        }
        catch (const CWinApiException& caught)
        {
            EXPECT_STREQ(text, caught.MessageText()) << text;
        }
    }
    EXPECT_STREQ("", CWinApiException(nullptr).MessageText());
}

TEST(WinApiExceptionTest, KeepsMessagesUpToItsCapacityAndCutsLongerOnesTerminated)
{
    const size_t kept = CWinApiException::kCapacity - 1;
    const size_t lengths[] = {1, kept - 1, kept, kept + 1, 4 * CWinApiException::kCapacity};
    for (size_t length : lengths)
    {
        const std::string text = Text(length);
        const CWinApiException raised(text.c_str());
        const size_t expected = length < kept ? length : kept;
        ASSERT_EQ(expected, std::strlen(raised.MessageText())) << length;
        EXPECT_EQ(0, std::memcmp(text.data(), raised.MessageText(), expected)) << length;
    }
}

TEST(WinApiExceptionTest, CopiesCarryTheWholeArray)
{
    const std::string text = Text(CWinApiException::kCapacity - 1);
    const CWinApiException raised(text.c_str());
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is under test
    const CWinApiException copy(raised);
    EXPECT_NE(raised.MessageText(), copy.MessageText());
    EXPECT_EQ(0, std::memcmp(raised.MessageText(), copy.MessageText(), CWinApiException::kCapacity));

    CWinApiException assigned("short");
    assigned = raised;
    EXPECT_EQ(0, std::memcmp(raised.MessageText(), assigned.MessageText(), CWinApiException::kCapacity));
}
