// Fuzzes the settings reader (its text entry point, which reads by the same rules as the stream
// one: the unit tests hold the two to the same results) with the whole input as the settings file, and checks
// the status and both fields against a reference reader written from the reading rules: a file that opens
// with a UTF-16 byte-order mark is refused, a UTF-8 one is skipped; the file is read line by line
// (a line with its line feed); a line of up to 269 bytes is a terminated text that loses a final
// LF or CR and then a next-to-last one, and sets a field when it begins with its key (ASCII
// letters in any case), unless the value exceeds 255 characters; a longer line that begins with
// a key marks that key's value too long. The last line of a key wins. Both fields must be
// terminated within their 256 characters and hold no line feed.
#include "fuzz_check.h"
#include "launcher_settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

bool StartsWithKey(const std::string& piece, const std::string& key)
{
    if (piece.size() < key.size())
    {
        return false;
    }
    for (size_t i = 0; i < key.size(); ++i)
    {
        char a = piece[i];
        char b = key[i];
        if (a >= 'a' && a <= 'z')
        {
            a = static_cast<char>(a - 'a' + 'A');
        }
        if (b >= 'a' && b <= 'z')
        {
            b = static_cast<char>(b - 'a' + 'A');
        }
        if (a != b)
        {
            return false;
        }
    }
    return true;
}

struct Expected
{
    std::string contentUrl, volumeId;
    int status;
};

Expected ReferenceRead(std::string file)
{
    Expected e{"", "", 0};
    if (file.compare(0, 2, "\xFF\xFE") == 0 || file.compare(0, 2, "\xFE\xFF") == 0)
    {
        e.status = 12;
        return e;
    }
    if (file.compare(0, 3, "\xEF\xBB\xBF") == 0)
    {
        file.erase(0, 3);
    }
    // The longest line that can carry a value of 255 characters: a 12-character key, the value
    // and two line-end characters.
    const size_t longestLine = 12 + 255 + 2;
    bool urlTooLong = false;
    bool idTooLong = false;
    size_t at = 0;
    while (at < file.size())
    {
        const size_t feed = file.find('\n', at);
        const size_t length = feed == std::string::npos ? file.size() - at : feed - at + 1;
        std::string line = file.substr(at, length);
        at += length;
        const bool endsWithFeed = line.back() == '\n';
        if (line.size() > longestLine || (line.size() == longestLine && !endsWithFeed))
        {
            if (StartsWithKey(line, "OriginalURL="))
            {
                urlTooLong = true;
                e.contentUrl.clear();
            }
            if (StartsWithKey(line, "VOLUME_ID="))
            {
                idTooLong = true;
                e.volumeId.clear();
            }
            continue;
        }
        line = line.c_str(); // the line is a terminated text: a zero byte ends it
        const size_t n = line.size();
        if (n >= 1 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        {
            line.resize(n - 1);
        }
        if (n >= 2 && (line[n - 2] == '\n' || line[n - 2] == '\r'))
        {
            line.resize(n - 2);
        }
        if (StartsWithKey(line, "OriginalURL="))
        {
            e.contentUrl = line.substr(12);
            urlTooLong = e.contentUrl.size() > 255;
            if (urlTooLong)
            {
                e.contentUrl.clear();
            }
        }
        if (StartsWithKey(line, "VOLUME_ID="))
        {
            e.volumeId = line.substr(10);
            idTooLong = e.volumeId.size() > 255;
            if (idTooLong)
            {
                e.volumeId.clear();
            }
        }
    }
    e.status = urlTooLong                                    ? 9
               : e.contentUrl.empty()                        ? 5
               : e.contentUrl.find('"') != std::string::npos ? 11
               : idTooLong                                   ? 10
               : e.volumeId.empty()                          ? 8
                                                             : 0;
    return e;
}

void CheckField(const char (&field)[256], const std::string& expected, const char* name,
                const std::string& file)
{
    const void* end = std::memchr(field, '\0', sizeof field);
    FUZZ_CHECK(end != nullptr, "%s is not terminated within its 256 characters", name);
    FUZZ_CHECK(std::strchr(field, '\n') == nullptr, "%s holds a line feed", name);
    FUZZ_CHECK(expected == field, "file %s: %s is %s, expected %s", FuzzShow(file).c_str(), name,
               FuzzShow(field).c_str(), FuzzShow(expected).c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file(reinterpret_cast<const char*>(data), size);

    LauncherSettings settings;
    std::memset(&settings, 0xA5, sizeof settings); // whatever the caller's record held
    const int status = ReadLauncherSettingsFromText(file.data(), file.size(), settings);

    const Expected expected = ReferenceRead(file);
    FUZZ_CHECK(status == expected.status, "file %s: status %d, expected %d", FuzzShow(file).c_str(), status,
               expected.status);
    CheckField(settings.ContentUrl, expected.contentUrl, "ContentUrl", file);
    CheckField(settings.VolumeId, expected.volumeId, "VolumeId", file);
    return 0;
}
