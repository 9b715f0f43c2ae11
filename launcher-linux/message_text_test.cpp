/*
 * Writes texts to an in-memory stream and compares the bytes that come out with the expected form,
 * so that escapes, well-formed UTF-8 and broken UTF-8 are checked byte for byte.
 */
#include "message_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

std::string Shown(const std::string& text)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    EXPECT_NE(nullptr, stream);
    EXPECT_EQ(0, writeMessageText(stream, text.c_str()));
    // open_memstream settles `buffer` and `size` at a flush or close, so the stream is closed
    // before they are read; the block is the caller's to free.
    fclose(stream);
    std::string shown(buffer, size);
    free(buffer);
    return shown;
}

struct ShownRow
{
    const char* name;
    std::string text;
    std::string shown;
};

// In "surrogate", 0xED allows a second byte up to 0x9F, so 0xED 0xA0 0x80 is no character: the
// first two bytes pass as they are and 0x80 is escaped.
const ShownRow shownRows[] = {
    {"plain text", "firefox \"https://disc.example/a\\\"b\" &", "firefox \"https://disc.example/a\\\"b\" &"},
    {"escape and bell", "\x1b]0;title\x07", "\\x1b]0;title\\x07"},
    {"first and last control, DEL", "\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
    {"printable ASCII around them", " ~\x1b!", " ~\\x1b!"},
    {"C1 in UTF-8, both ends", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
    {"U+00A0 is no control", "\xc2\xa0", "\xc2\xa0"},
    {"C1 bytes alone", "\x80\x9b\x9f", "\\x80\\x9b\\x9f"},
    {"bytes A0-FF alone stay", "\xa0\xff", "\xa0\xff"},
    {"three- and four-byte characters", "\xe5\x86\x85\xf0\x9f\x92\xbf", "\xe5\x86\x85\xf0\x9f\x92\xbf"},
    {"C1 written overlong in three bytes", "\xe0\x82\x9b", "\xe0\\x82\\x9b"},
    {"overlong four bytes", "\xf0\x80\x82\x9b", "\xf0\\x80\\x82\\x9b"},
    {"surrogate", "\xed\xa0\x80", "\xed\xa0\\x80"},
    {"above U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
    {"character cut short at the end", "\xe5\x86", "\xe5\\x86"},
    {"character cut short by a control", "\xe5\x86\x1b", "\xe5\\x86\\x1b"},
};

TEST(WriteMessageText, ShownTable)
{
    for (const ShownRow& row : shownRows)
    {
        EXPECT_EQ(row.shown, Shown(row.text)) << row.name;
    }
}

} // namespace
