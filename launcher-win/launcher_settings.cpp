#include "launcher_settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{

const char kContentUrlKey[] = "OriginalURL=";
const char kVolumeIdKey[] = "VOLUME_ID=";

constexpr size_t kValueCapacity = sizeof(LauncherSettings::ContentUrl);
// Room for the longest line a value of full length can come on: the longer key, 255 characters
// and two line-end characters. A line that does not fit holds no value that fits.
constexpr int kLineCapacity = static_cast<int>(sizeof kContentUrlKey - 1 + kValueCapacity - 1 + 2 + 1);

// One key's value as the lines give it: the last line with the key wins, also when that line's
// value is too long to hold, which is then reported rather than used cut.
struct Setting
{
    const char* key;
    char (&field)[kValueCapacity];
    bool tooLong;
};

// Removes the line end of a line: CR LF and LF alike. The length is taken once, so that a line
// ending in LF loses it and then a CR before it.
void TrimLineEnd(char* line)
{
    const size_t length = std::strlen(line);
    if (length >= 1 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
    {
        line[length - 1] = '\0';
    }
    if (length >= 2 && (line[length - 2] == '\n' || line[length - 2] == '\r'))
    {
        line[length - 2] = '\0';
    }
}

bool StartsWithKey(const char* line, const char* key)
{
    for (size_t i = 0; key[i] != '\0'; ++i)
    {
        // The line's terminator differs from every key character, so a short line stops here.
        if (std::toupper(static_cast<unsigned char>(line[i])) !=
            std::toupper(static_cast<unsigned char>(key[i])))
        {
            return false;
        }
    }
    return true;
}

// A whole line: the key's value replaces the earlier one, or is marked too long to hold.
void TakeValue(const char* line, Setting& setting)
{
    if (!StartsWithKey(line, setting.key))
    {
        return;
    }
    const char* value = line + std::strlen(setting.key);
    setting.tooLong = std::strlen(value) >= kValueCapacity;
    std::snprintf(setting.field, kValueCapacity, "%s", setting.tooLong ? "" : value);
}

// The start of a line too long for the line buffer: if it opens with the key, the key's value is
// too long; the line's rest is no line of its own and is never matched.
void TakeLongLine(const char* start, Setting& setting)
{
    if (StartsWithKey(start, setting.key))
    {
        setting.tooLong = true;
        setting.field[0] = '\0';
    }
}

} // namespace

int ReadLauncherSettingsFrom(FILE* file, LauncherSettings& settings)
{
    std::memset(&settings, 0, sizeof settings);
    Setting contentUrl = {kContentUrlKey, settings.ContentUrl, false};
    Setting volumeId = {kVolumeIdKey, settings.VolumeId, false};

    // Editors write these marks at the very start of a file. A UTF-8 mark is no part of the first
    // key; a UTF-16 file cannot be read as narrow text at all. Without a UTF-8 mark the reading
    // starts again at the first byte (offset 0 is a valid seek in text mode too).
    unsigned char head[3] = {};
    const size_t headLength = std::fread(head, 1, sizeof head, file);
    if (headLength >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
    {
        return kSettingsUtf16;
    }
    const bool utf8Mark = headLength == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
    if (!utf8Mark && std::fseek(file, 0, SEEK_SET) != 0)
    {
        return kSettingsNotFound; // as for a file that cannot be opened: there is nothing to read
    }

    char line[kLineCapacity];
    bool lineStart = true;
    // The last byte tells whether fgets filled the whole buffer: a zero byte inside the line does
    // not mislead it as it would mislead strlen.
    line[kLineCapacity - 1] = 'x';
    while (std::fgets(line, kLineCapacity, file) != nullptr)
    {
        const bool lineEnds = line[kLineCapacity - 1] != '\0' || line[kLineCapacity - 2] == '\n';
        char* text = line;
        if (lineStart && lineEnds)
        {
            TrimLineEnd(text);
            TakeValue(text, contentUrl);
            TakeValue(text, volumeId);
        }
        else if (lineStart)
        {
            TakeLongLine(text, contentUrl);
            TakeLongLine(text, volumeId);
        }
        lineStart = lineEnds;
        line[kLineCapacity - 1] = 'x';
    }
    if (contentUrl.tooLong)
    {
        return kSettingsContentUrlTooLong;
    }
    if (settings.ContentUrl[0] == '\0')
    {
        return kSettingsContentUrlMissing;
    }
    // The address goes to the companion between quotation marks: one inside it would end it there
    // and make the rest of the address arguments of the file's choosing.
    if (std::strchr(settings.ContentUrl, '"') != nullptr)
    {
        return kSettingsContentUrlQuoted;
    }
    if (volumeId.tooLong)
    {
        return kSettingsVolumeIdTooLong;
    }
    if (settings.VolumeId[0] == '\0')
    {
        return kSettingsVolumeIdMissing;
    }
    return kLauncherOk;
}

int ReadLauncherSettings(const char* path, LauncherSettings& settings)
{
    FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (file == nullptr)
    {
        return kSettingsNotFound;
    }
    const int status = ReadLauncherSettingsFrom(file, settings);
    std::fclose(file);
    return status;
}

const char* LauncherStatusText(int status)
{
    switch (status)
    {
    case kLauncherOk:
        return "";
    case kDirectoryNoModuleName:
        return "Could not get module name.";
    case kDirectoryNoBackslash:
        return "Backslash is missing.";
    case kSettingsNotFound:
        return "File not found.";
    case kSettingsNoSeparator:
        return "Separation character is missing.";
    case kSettingsContentUrlMissing:
        return "Zomet.ini: Original URL is missing.";
    case kSettingsVolumeIdMissing:
        return "Zomet.ini: Volume ID not specified.";
    case kSettingsContentUrlTooLong:
        return "Zomet.ini: OriginalURL= is longer than 255 characters.";
    case kSettingsVolumeIdTooLong:
        return "Zomet.ini: VOLUME_ID= is longer than 255 characters.";
    case kSettingsContentUrlQuoted:
        return "Zomet.ini: OriginalURL= holds a quotation mark (write it as %22).";
    case kSettingsUtf16:
        return "Zomet.ini is saved as UTF-16; save it as ANSI or UTF-8.";
    case kDirectoryOutsideCodePage:
        return "The folder's name holds characters outside this system's code page.";
    default:
        return "Unknown error.";
    }
}
