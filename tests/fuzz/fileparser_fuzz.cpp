// Fuzzes getParameterStringFromText (and getParameterString on a stream of the same bytes, which
// must agree) with the file text, the section, the key and the buffer size all
// drawn from the input, and checks every result against a reference lookup written from the
// matching rules: same result, same value, zeros after it to the end of the buffer, and a
// buffer left as it was on failure. A value never holds a line feed or a '['.
//
// Input: two bytes of size (signed, little-endian), one byte naming an argument to pass as
// none (1 file, 2 section, 3 key, 4 value; anything else none of them), then
// SECTION \x1f KEY \x1f FILE-TEXT. Section and key end at a zero byte; the file text may hold
// zero bytes.
#include "fileparser.h"
#include "fuzz_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{

constexpr unsigned char kUntouched = 0xA5;

std::optional<std::string> ReferenceLookup(std::string text, const std::string& section,
                                           const std::string& key, int32_t size)
{
    text = text.c_str(); // a zero byte ends the text
    const std::string header = "[" + section + "]";
    const size_t start = text.find(header);
    if (start == std::string::npos)
    {
        return std::nullopt;
    }
    const size_t end = text.find('[', start + header.size());
    if (end != std::string::npos)
    {
        text.resize(end);
    }
    const size_t entry = text.find(key, start);
    const size_t equals = entry + key.size();
    if (entry == std::string::npos || equals >= text.size() || text[equals] != '=')
    {
        return std::nullopt;
    }
    std::string value = text.substr(equals + 1);
    value = value.substr(0, value.find('\n'));
    return value.substr(0, static_cast<size_t>(size) - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
    {
        return 0;
    }
    const int32_t capacity = static_cast<int16_t>(data[0] | (data[1] << 8));
    const uint8_t none = data[2];
    const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const size_t first = rest.find('\x1f');
    const size_t second = first == std::string::npos ? std::string::npos : rest.find('\x1f', first + 1);
    if (second == std::string::npos)
    {
        return 0;
    }
    const std::string section = rest.substr(0, first).c_str();
    const std::string key = rest.substr(first + 1, second - first - 1).c_str();
    const std::string text = rest.substr(second + 1);

    // The buffer is exactly as large as the call is told, so a write past it is caught.
    std::vector<char> buffer(static_cast<size_t>(capacity > 0 ? capacity : 16),
                             static_cast<char>(kUntouched));
    const int32_t result = getParameterStringFromText(
        none == 1 ? nullptr : text.data(), text.size(), none == 2 ? nullptr : section.c_str(),
        none == 3 ? nullptr : key.c_str(), none == 4 ? nullptr : buffer.data(), capacity);

    const bool missingArgument = (none >= 1 && none <= 4) || capacity < 1;
    const std::optional<std::string> expected =
        missingArgument ? std::nullopt : ReferenceLookup(text, section, key, capacity);
    FUZZ_CHECK(result == (expected ? 0 : -1), "section %s key %s size %d text %s: result %d, expected %d",
               FuzzShow(section).c_str(), FuzzShow(key).c_str(), capacity, FuzzShow(text).c_str(), result,
               expected ? 0 : -1);
    if (expected)
    {
        const size_t length = expected->size();
        FUZZ_CHECK(std::memcmp(buffer.data(), expected->data(), length) == 0, "value %s, expected %s",
                   FuzzShow(std::string(buffer.data(), length)).c_str(), FuzzShow(*expected).c_str());
        for (size_t i = length; i < buffer.size(); ++i)
        {
            FUZZ_CHECK(buffer[i] == '\0', "byte %zu after the value is 0x%02x, not zero", i,
                       static_cast<unsigned char>(buffer[i]));
        }
        FUZZ_CHECK(std::strlen(buffer.data()) < static_cast<size_t>(capacity), "value not shorter than size");
        FUZZ_CHECK(std::strchr(buffer.data(), '\n') == nullptr, "value holds a line feed");
        // The section's text ends at the first '[' after its header, but the key is searched from
        // the header on: with a '[' in the section name, a value inside the header holds it.
        FUZZ_CHECK(section.find('[') != std::string::npos || std::strchr(buffer.data(), '[') == nullptr,
                   "value holds a '['");
    }
    else
    {
        for (size_t i = 0; i < buffer.size(); ++i)
        {
            FUZZ_CHECK(static_cast<unsigned char>(buffer[i]) == kUntouched,
                       "failure changed byte %zu of the buffer", i);
        }
    }

    // The stream entry point reads by the same rules, also on a second lookup of one stream, which
    // rewinds for itself (fmemopen wants at least one byte).
    if (!missingArgument && !text.empty())
    {
        FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        FUZZ_CHECK(file != nullptr, "cannot open the file text");
        for (int pass = 0; pass < 2; ++pass)
        {
            std::vector<char> again(buffer.size(), static_cast<char>(kUntouched));
            FUZZ_CHECK(getParameterString(file, section.c_str(), key.c_str(), again.data(), capacity) ==
                               result &&
                           again == buffer,
                       "the stream lookup (pass %d) differs from the text lookup", pass + 1);
        }
        std::fclose(file);
    }
    return 0;
}
