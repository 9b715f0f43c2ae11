#include "fileparser.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <unistd.h>

// The allocation-failure case asks for an impossible block; the sanitizer's allocator must answer
// it with null as the C library does instead of ending the test. The runtime looks for this name.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace
{

// Neither zero nor part of an expected value, so a byte still holding it was not written by the
// lookup.
const char fill = '#';
// Also the upper bound for a row's size: the lookup zeroes that many bytes, and more would run
// past a Buffer.
const int32_t capacity = 32;

// A temporary file holding exactly `text` (zero bytes included), left at an arbitrary position so
// that every lookup has to rewind for itself.
struct TextFile
{
    FILE* file;
    explicit TextFile(const std::string& text) : file(tmpfile())
    {
        if (file && !text.empty())
        {
            fwrite(text.data(), 1, text.size(), file);
        }
        if (file)
        {
            // An 18-byte text is left at position 9, so a reader that did not rewind would miss
            // the header. C also requires a seek or flush between writing to an update stream and
            // reading from it.
            fseek(file, static_cast<long>(text.size() / 2), SEEK_SET);
        }
    }
    ~TextFile()
    {
        if (file)
        {
            fclose(file);
        }
    }
};

struct Buffer
{
    char bytes[capacity];
    Buffer() { memset(bytes, fill, sizeof bytes); }
    bool untouched() const
    {
        for (char c : bytes)
        {
            if (c != fill)
            {
                return false;
            }
        }
        return true;
    }
    // The value is followed by zero bytes up to `size`; what lies beyond was never written.
    bool zeroFilledAfterValue(int32_t size) const
    {
        // Needs a terminator within `bytes`, so it is for use after a successful lookup. With
        // "abc" and size 4 the first loop checks byte 3 for zero and the second checks bytes 4 to
        // 31 for the fill byte.
        for (int32_t i = static_cast<int32_t>(strlen(bytes)); i < size; ++i)
        {
            if (bytes[i] != '\0')
            {
                return false;
            }
        }
        for (int32_t i = size; i < capacity; ++i)
        {
            if (bytes[i] != fill)
            {
                return false;
            }
        }
        return true;
    }
};

// One lookup and its outcome. `text` is a std::string so that it can hold zero bytes; `value` is
// not looked at when `result` is -1.
struct LookupRow
{
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    int32_t size;
    int32_t result;
    std::string value; // expected on success
};

// Must stay above lookupRows: objects of one source file are initialised in order of definition,
// and the rows are built from this string.
const std::string weblink = "[WEBLINK]\n";

// Several rows fail although an entry seems present, because the first match is final. In "longer
// key first" the match lies in URLS and is followed by 'S' instead of '=', and the search does not
// go on to the next line. "key inside the header" stops in the same way at the ']' of [WEBLINK].
// Texts with a zero byte need their explicit length, 2 or 10, since a bare literal would end
// there.
const LookupRow lookupRows[] = {
    {"plain entry", weblink + "URL=abc\n", "WEBLINK", "URL", capacity, 0, "abc"},
    {"blanks around equals", weblink + "URL = abc\n", "WEBLINK", "URL", capacity, -1, ""},
    {"trailing blanks kept", weblink + "URL=abc  \n", "WEBLINK", "URL", capacity, 0, "abc  "},
    {"leading blank kept", weblink + "URL= abc\n", "WEBLINK", "URL", capacity, 0, " abc"},
    {"carriage return kept", "[WEBLINK]\r\nURL=abc\r\nX=1\r\n", "WEBLINK", "URL", capacity, 0, "abc\r"},
    {"no final line feed", weblink + "A=1\nURL=abc", "WEBLINK", "URL", capacity, 0, "abc"},
    {"empty value", weblink + "URL=\nB=2\n", "WEBLINK", "URL", capacity, 0, ""},
    {"key at the very end", weblink + "URL", "WEBLINK", "URL", capacity, -1, ""},
    {"entry only in a later section", weblink + "A=1\n[MORE]\nURL=abc\n", "WEBLINK", "URL", capacity, -1, ""},
    {"later section of its own", "[A]\nURL=a\n[B]\nURL=b\n", "B", "URL", capacity, 0, "b"},
    {"tail of a longer key", weblink + "MYURL=x\nURL=y\n", "WEBLINK", "URL", capacity, 0, "x"},
    {"longer key first", weblink + "URLS=x\nURL=y\n", "WEBLINK", "URL", capacity, -1, ""},
    {"bracket ends the value", weblink + "URL=a[1]\n", "WEBLINK", "URL", capacity, 0, "a"},
    {"bracket ends the section", weblink + "X=[\nURL=abc\n", "WEBLINK", "URL", capacity, -1, ""},
    {"key inside the header", weblink + "LINK=x\n", "WEBLINK", "LINK", capacity, -1, ""},
    {"section name in other case", "[weblink]\nURL=abc\n", "WEBLINK", "URL", capacity, -1, ""},
    {"header inside an earlier value", "[A]\nV=[WEBLINK]\n" + weblink + "URL=abc\n", "WEBLINK", "URL",
     capacity, -1, ""},
    {"entry after the header in a value", "[A]\nV=[WEBLINK] URL=zzz\n" + weblink + "URL=abc\n", "WEBLINK",
     "URL", capacity, 0, "zzz"},
    {"header in mid line", "junk[WEBLINK]URL=abc\n", "WEBLINK", "URL", capacity, 0, "abc"},
    {"commented entry first", weblink + ";URL=old\nURL=new\n", "WEBLINK", "URL", capacity, 0, "old"},
    {"quotes are value bytes", weblink + "URL=\"abc\"\n", "WEBLINK", "URL", capacity, 0, "\"abc\""},
    {"empty file", "", "WEBLINK", "URL", capacity, -1, ""},
    {"zero byte before the header", std::string("x\0", 2) + weblink + "URL=abc\n", "WEBLINK", "URL", capacity,
     -1, ""},
    {"zero byte inside the value", weblink + std::string("URL=ab\0cd\n", 10), "WEBLINK", "URL", capacity, 0,
     "ab"},
    {"empty key", weblink + "=abc\n", "WEBLINK", "", capacity, -1, ""},
    {"size 1", weblink + "URL=abc\n", "WEBLINK", "URL", 1, 0, ""},
    {"value cut at size minus one", weblink + "URL=abcdef\n", "WEBLINK", "URL", 4, 0, "abc"},
    {"value that just fits", weblink + "URL=abc\n", "WEBLINK", "URL", 4, 0, "abc"},
    {"size zero", weblink + "URL=abc\n", "WEBLINK", "URL", 0, -1, ""},
    {"negative size", weblink + "URL=abc\n", "WEBLINK", "URL", -1, -1, ""},
    {"most negative size", weblink + "URL=abc\n", "WEBLINK", "URL", INT32_MIN, -1, ""},
};

TEST(GetParameterString, LookupTable)
{
    for (const LookupRow& row : lookupRows)
    {
        TextFile file(row.text);
        ASSERT_NE(file.file, nullptr);
        // The stream and the text entry point read by the same rules: every row holds for both.
        Buffer fromStream;
        Buffer fromText;
        EXPECT_EQ(getParameterString(file.file, row.section, row.key, fromStream.bytes, row.size), row.result)
            << row.name;
        EXPECT_EQ(getParameterStringFromText(row.text.data(), row.text.size(), row.section, row.key,
                                             fromText.bytes, row.size),
                  row.result)
            << row.name << " (text)";
        for (const Buffer* value : {&fromStream, &fromText})
        {
            if (row.result == 0)
            {
                EXPECT_EQ(std::string(value->bytes), row.value) << row.name;
                EXPECT_TRUE(value->zeroFilledAfterValue(row.size)) << row.name;
            }
            else
            {
                EXPECT_TRUE(value->untouched()) << row.name;
            }
        }
    }
}

// getParameterOffset finds the value where the lookup takes it from: the text there begins with
// the value read, for every row that reads one (the size does not matter to where it starts).
TEST(GetParameterOffset, WhereTheValueStarts)
{
    for (const LookupRow& row : lookupRows)
    {
        if (row.size < 1)
        {
            continue;
        }
        size_t offset = SIZE_MAX;
        EXPECT_EQ(getParameterOffset(row.text.data(), row.text.size(), row.section, row.key, &offset),
                  row.result)
            << row.name;
        if (row.result == 0)
        {
            EXPECT_EQ(row.text.compare(offset, row.value.size(), row.value), 0) << row.name;
        }
        else
        {
            EXPECT_EQ(offset, SIZE_MAX) << row.name;
        }
    }
    // The value ends at the '[' that ends the section; the line goes on after it.
    const std::string cut = "[WEBLINK]\nURL=a[1]/b\n";
    size_t offset = 0;
    ASSERT_EQ(getParameterOffset(cut.data(), cut.size(), "WEBLINK", "URL", &offset), 0);
    EXPECT_EQ(cut.substr(offset), "a[1]/b\n");
}

TEST(GetParameterString, LongValueIsCutToTheBuffer)
{
    TextFile file(weblink + "URL=" + std::string(600, 'v') + "\n");
    char value[512];
    // No byte starts as zero, so the string can end at 511 only by the lookup's own terminator:
    // 512 bytes hold 511 of the 600 characters plus that.
    memset(value, fill, sizeof value);
    ASSERT_EQ(getParameterString(file.file, "WEBLINK", "URL", value, sizeof value), 0);
    EXPECT_EQ(std::string(value), std::string(511, 'v'));
}

TEST(GetParameterString, MissingArgumentTouchesNothing)
{
    struct Row
    {
        const char* name;
        bool file, section, key, value;
    };
    const Row rows[] = {
        {"no file", false, true, true, true},
        {"no section", true, false, true, true},
        {"no key", true, true, false, true},
        {"no value buffer", true, true, true, false},
    };
    for (const Row& row : rows)
    {
        TextFile file(weblink + "URL=abc\n");
        long before = ftell(file.file);
        Buffer value;
        EXPECT_EQ(getParameterString(row.file ? file.file : nullptr, row.section ? "WEBLINK" : nullptr,
                                     row.key ? "URL" : nullptr, row.value ? value.bytes : nullptr, capacity),
                  -1)
            << row.name;
        // Still 9, the middle of the 18 bytes: the arguments are checked before the stream is
        // measured or read.
        EXPECT_EQ(ftell(file.file), before) << row.name;
        EXPECT_TRUE(value.untouched()) << row.name;
    }
}

TEST(GetParameterString, SeveralLookupsOnOneFile)
{
    TextFile file("[WEBLINK]\nURL=first\n[OTHER]\nKEY=second\n");
    Buffer value;
    ASSERT_EQ(getParameterString(file.file, "OTHER", "KEY", value.bytes, capacity), 0);
    EXPECT_STREQ(value.bytes, "second");
    // This section lies before the one just read, so the lookup must rewind. Zeroing matters too:
    // "first" copied over "second" without it would read "firstd".
    ASSERT_EQ(getParameterString(file.file, "WEBLINK", "URL", value.bytes, capacity), 0);
    EXPECT_STREQ(value.bytes, "first");
    // A failed lookup in between leaves nothing behind that disturbs the next one.
    EXPECT_EQ(getParameterString(file.file, "NONE", "URL", value.bytes, capacity), -1);
    EXPECT_STREQ(value.bytes, "first");
    // The WEBLINK lookup marked its section's end with a zero byte at the '[' of [OTHER]. That
    // happened in a private copy, so OTHER is still found in the file.
    ASSERT_EQ(getParameterString(file.file, "OTHER", "KEY", value.bytes, capacity), 0);
    EXPECT_STREQ(value.bytes, "second");
}

// Streams whose size or content are not what a seek promises, made with fopencookie.
struct FakeStream
{
    const char* text;     // what reads deliver
    long claimedSize;     // what a seek to the end reports
    bool seekEndFails;    // the size cannot be determined
    bool readFails;       // reads fail after delivering the text
    size_t delivered = 0; // bytes handed out so far
    long position = 0;
};

// Follows the read contract of fopencookie: a byte count, 0 at the end, -1 on error. The failure
// comes on the call after the last byte was delivered, so the reader already holds part of the
// file when it arrives.
ssize_t fakeRead(void* cookie, char* out, size_t size)
{
    FakeStream* stream = static_cast<FakeStream*>(cookie);
    size_t left = strlen(stream->text) - stream->delivered;
    if (left == 0)
    {
        return stream->readFails ? -1 : 0;
    }
    size_t count = left < size ? left : size;
    memcpy(out, stream->text + stream->delivered, count);
    stream->delivered += count;
    return static_cast<ssize_t>(count);
}

// Follows the seek contract of fopencookie: `offset` comes in as a displacement and goes out as
// the resulting position, from which ftell gets its answer.
int fakeSeek(void* cookie, off64_t* offset, int whence)
{
    FakeStream* stream = static_cast<FakeStream*>(cookie);
    if (whence == SEEK_END)
    {
        if (stream->seekEndFails)
        {
            return -1;
        }
        stream->position = stream->claimedSize + static_cast<long>(*offset);
    }
    else if (whence == SEEK_SET)
    {
        stream->position = static_cast<long>(*offset);
        // Restarts the text at its first byte whatever the offset, which suits a reader that seeks
        // to 0.
        stream->delivered = 0;
    }
    else
    {
        stream->position += static_cast<long>(*offset);
    }
    *offset = stream->position;
    return 0;
}

TEST(GetParameterString, StreamsThatCannotBeReadWhole)
{
    struct Row
    {
        const char* name;
        FakeStream stream;
        int32_t result;
        const char* value;
    };
    // Longer than the allocator's own bookkeeping at the start of a freed block.
    const char* entry = "[WEBLINK]\nTITLE=Companion content of the disc\nURL=abc";
    // Not const, since the stream functions write to the row's FakeStream. A claim of 4096 gives a
    // short read of the 53-byte entry: without an error the bytes read are used, with one they are
    // refused. LONG_MAX plus the terminator is more than malloc can grant. The entry has no final
    // line feed, so stale bytes after it would join the value.
    Row rows[] = {
        {"size cannot be determined", {entry, 0, true, false}, -1, ""},
        {"file shorter than measured", {entry, 4096, false, false}, 0, "abc"},
        {"read error after part of the file", {entry, 4096, false, true}, -1, ""},
        {"no memory for the measured size", {entry, LONG_MAX, false, false}, -1, ""},
    };
    for (Row& row : rows)
    {
        cookie_io_functions_t functions = {fakeRead, nullptr, fakeSeek, nullptr};
        FILE* file = fopencookie(&row.stream, "r", functions);
        ASSERT_NE(file, nullptr) << row.name;
        // The first seek gives the stream its buffer. Then leave stale bytes where the reader's
        // text block is likely to be placed, so that a reader that trusted the measured size
        // instead of the bytes read would pick them up.
        ASSERT_EQ(fseek(file, 0, SEEK_SET), 0) << row.name;
        // The size the reader asks for when 4096 is claimed, terminator included.
        char* stale = static_cast<char*>(malloc(4097));
        if (stale)
        {
            for (volatile char* c = stale; c < stale + 4097; ++c)
            { // volatile: the stores must survive free
                *c = 'x';
            }
            free(stale);
        }
        Buffer value;
        EXPECT_EQ(getParameterString(file, "WEBLINK", "URL", value.bytes, capacity), row.result) << row.name;
        if (row.result == 0)
        {
            EXPECT_STREQ(value.bytes, row.value) << row.name;
        }
        else
        {
            EXPECT_TRUE(value.untouched()) << row.name;
        }
        fclose(file);
    }
}

TEST(GetParameterString, PipeAndDirectoryAreRefused)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const char text[] = "[WEBLINK]\nURL=abc\n";
    ASSERT_EQ(write(ends[1], text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    // With the write end closed, a reader that tried the pipe would meet its end instead of
    // waiting for more.
    close(ends[1]);
    FILE* pipeStream = fdopen(ends[0], "r");
    ASSERT_NE(pipeStream, nullptr);
    Buffer value;
    // The text holds the entry, yet a pipe cannot seek, so its size cannot be determined.
    EXPECT_EQ(getParameterString(pipeStream, "WEBLINK", "URL", value.bytes, capacity), -1);
    EXPECT_TRUE(value.untouched());
    fclose(pipeStream);

    // Linux lets a directory be opened for reading, but reading it fails. The buffer still holds
    // its fill and can be reused.
    FILE* directory = fopen("/", "r");
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(getParameterString(directory, "WEBLINK", "URL", value.bytes, capacity), -1);
    EXPECT_TRUE(value.untouched());
    fclose(directory);
}

} // namespace
