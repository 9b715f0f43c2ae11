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

// One reading of the settings, fed the file's lines as fgets hands them over: a piece of at most
// kLineCapacity - 1 bytes that ends at its line feed, or earlier at the end of the file. Both
// entry points feed it, so a stream and a text in memory are read by the same rules.
class CSettingsScan
{
  public:
    explicit CSettingsScan(LauncherSettings& settings)
        : m_Settings(settings), m_ContentUrl{kContentUrlKey, settings.ContentUrl, false},
          m_VolumeId{kVolumeIdKey, settings.VolumeId, false}
    {
        std::memset(&settings, 0, sizeof settings);
    }

    // `line` is terminated; `lineEnds` tells whether the piece ends its line (a line feed, or the
    // end of the file before the buffer was full).
    void Piece(char* line, bool lineEnds)
    {
        if (m_LineStart && lineEnds)
        {
            TrimLineEnd(line);
            TakeValue(line, m_ContentUrl);
            TakeValue(line, m_VolumeId);
        }
        else if (m_LineStart)
        {
            TakeLongLine(line, m_ContentUrl);
            TakeLongLine(line, m_VolumeId);
        }
        m_LineStart = lineEnds;
    }

    int Status() const
    {
        if (m_ContentUrl.tooLong)
        {
            return kSettingsContentUrlTooLong;
        }
        if (m_Settings.ContentUrl[0] == '\0')
        {
            return kSettingsContentUrlMissing;
        }
        // The address goes to the companion between quotation marks: one inside it would end it
        // there and make the rest of the address arguments of the file's choosing.
        if (std::strchr(m_Settings.ContentUrl, '"') != nullptr)
        {
            return kSettingsContentUrlQuoted;
        }
        if (m_VolumeId.tooLong)
        {
            return kSettingsVolumeIdTooLong;
        }
        if (m_Settings.VolumeId[0] == '\0')
        {
            return kSettingsVolumeIdMissing;
        }
        return kLauncherOk;
    }

  private:
    LauncherSettings& m_Settings;
    Setting m_ContentUrl;
    Setting m_VolumeId;
    bool m_LineStart = true;
};

// Editors write these marks at the very start of a file. A UTF-8 mark is no part of the first
// key; a UTF-16 file cannot be read as narrow text at all.
bool StartsAsUtf16(const unsigned char* head, size_t length)
{
    return length >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF));
}

bool StartsWithUtf8Mark(const unsigned char* head, size_t length)
{
    return length >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
}

} // namespace

int ReadLauncherSettingsFrom(FILE* file, LauncherSettings& settings)
{
    CSettingsScan scan(settings);
    unsigned char head[3] = {};
    const size_t headLength = std::fread(head, 1, sizeof head, file);
    if (StartsAsUtf16(head, headLength))
    {
        return kSettingsUtf16;
    }
    // Without a UTF-8 mark the reading starts again at the first byte (offset 0 is a valid seek
    // in text mode too).
    if (!StartsWithUtf8Mark(head, headLength) && std::fseek(file, 0, SEEK_SET) != 0)
    {
        return kSettingsNotFound; // as for a file that cannot be opened: there is nothing to read
    }

    char line[kLineCapacity];
    // The last byte tells whether fgets filled the whole buffer: a zero byte inside the line does
    // not mislead it as it would mislead strlen.
    line[kLineCapacity - 1] = 'x';
    while (std::fgets(line, kLineCapacity, file) != nullptr)
    {
        scan.Piece(line, line[kLineCapacity - 1] != '\0' || line[kLineCapacity - 2] == '\n');
        line[kLineCapacity - 1] = 'x';
    }
    return scan.Status();
}

int ReadLauncherSettingsFromText(const char* text, size_t length, LauncherSettings& settings)
{
    CSettingsScan scan(settings);
    const auto* head = reinterpret_cast<const unsigned char*>(text);
    if (StartsAsUtf16(head, length))
    {
        return kSettingsUtf16;
    }
    size_t at = StartsWithUtf8Mark(head, length) ? 3 : 0;
    char line[kLineCapacity];
    while (at < length)
    {
        // The piece fgets would hand over: up to its line feed, at most the buffer's room.
        size_t piece = 0;
        while (piece < kLineCapacity - 1 && at + piece < length)
        {
            if (text[at + piece++] == '\n')
            {
                break;
            }
        }
        std::memcpy(line, text + at, piece);
        line[piece] = '\0';
        at += piece;
        scan.Piece(line, line[piece - 1] == '\n' || piece < kLineCapacity - 1);
    }
    return scan.Status();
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
    case kDirectoryTooLong:
        return "The folder's name is too long.";
    case kDirectoryNotAbsolute:
        return "The program's file name is not a full path.";
    case kSettingsInUse:
        return "Zomet.ini is in use by another program.";
    default:
        return "Unknown error.";
    }
}
