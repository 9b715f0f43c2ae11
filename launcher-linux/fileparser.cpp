#include "fileparser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// Owns one heap block for the length of a lookup, so that every return path releases it.
struct HeapText
{
    char* text;
    explicit HeapText(char* block) : text(block) {}
    ~HeapText() { free(text); }
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
};

// Reads the whole stream from its start into a new terminated block, or gives null.
char* readWholeFile(FILE* file)
{
    if (fseek(file, 0, SEEK_END) != 0)
    {
        return nullptr;
    }
    // ftell gives -1 for a stream whose size is unknown; it must not become an allocation size.
    long fileSize = ftell(file);
    if (fileSize < 0 || static_cast<unsigned long>(fileSize) >= SIZE_MAX)
    {
        return nullptr;
    }
    if (fseek(file, 0, SEEK_SET) != 0)
    {
        return nullptr;
    }
    char* text = static_cast<char*>(malloc(static_cast<size_t>(fileSize) + 1));
    if (!text)
    {
        return nullptr;
    }
    // The file may have shrunk since it was measured: only the bytes actually read are text.
    size_t count = fread(text, 1, static_cast<size_t>(fileSize), file);
    // A failed read leaves the text incomplete, and a value cut short would be another value.
    if (count < static_cast<size_t>(fileSize) && ferror(file))
    {
        free(text);
        return nullptr;
    }
    text[count] = '\0';
    return text;
}

// The lookup itself, over a terminated text of the caller's, which it may change (the section's
// end is marked in it). With `offset`, the index of the value's first byte is stored there and
// nothing is copied (`value` may be null).
int32_t lookUp(char* text, const char* section, const char* key, char* value, int32_t size,
               size_t* offset = nullptr)
{
    char* sectionStart;
    size_t headerLength = strlen(section) + 2;
    {
        HeapText header(static_cast<char*>(malloc(headerLength + 1)));
        if (!header.text)
        {
            return -1;
        }
        header.text[0] = '[';
        memcpy(header.text + 1, section, headerLength - 2);
        header.text[headerLength - 1] = ']';
        header.text[headerLength] = '\0';
        sectionStart = strstr(text, header.text);
    }
    if (!sectionStart)
    {
        return -1;
    }

    char* sectionEnd = strchr(sectionStart + headerLength, '[');
    if (sectionEnd)
    {
        *sectionEnd = '\0';
    }

    size_t keyLength = strlen(key);
    const char* entry = strstr(sectionStart, key);
    if (!entry || entry[keyLength] != '=')
    {
        return -1;
    }

    const char* from = entry + keyLength + 1;
    if (offset)
    {
        *offset = static_cast<size_t>(from - text);
        return 0;
    }
    memset(value, 0, static_cast<size_t>(size));
    for (int32_t i = 0; i < size - 1 && from[i] != '\0' && from[i] != '\n'; ++i)
    {
        value[i] = from[i];
    }
    return 0;
}

// A copy of the `length` bytes at `text` with a NUL after them, which the lookup reads as a C
// string; null when there is no memory for it. The caller frees it (HeapText).
char* terminatedCopy(const char* text, size_t length)
{
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy)
    {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

} // namespace

int32_t getParameterString(FILE* file, const char* section, const char* key, char* value, int32_t size)
{
    if (!file || !section || !key || !value || size < 1)
    {
        return -1;
    }
    HeapText content(readWholeFile(file));
    if (!content.text)
    {
        return -1;
    }
    return lookUp(content.text, section, key, value, size);
}

int32_t getParameterStringFromText(const char* text, size_t length, const char* section, const char* key,
                                   char* value, int32_t size)
{
    if (!text || !section || !key || !value || size < 1 || length >= SIZE_MAX)
    {
        return -1;
    }
    HeapText content(terminatedCopy(text, length));
    if (!content.text)
    {
        return -1;
    }
    return lookUp(content.text, section, key, value, size);
}

int32_t getParameterOffset(const char* text, size_t length, const char* section, const char* key,
                           size_t* offset)
{
    if (!text || !section || !key || !offset || length >= SIZE_MAX)
    {
        return -1;
    }
    HeapText content(terminatedCopy(text, length));
    if (!content.text)
    {
        return -1;
    }
    return lookUp(content.text, section, key, nullptr, 0, offset);
}
