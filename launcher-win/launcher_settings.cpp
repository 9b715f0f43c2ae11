#include "launcher_settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{

const char kContentUrlKey[] = "OriginalURL=";
const char kVolumeIdKey[] = "VOLUME_ID=";

// A line longer than the piece buffer comes in several pieces; each is handled as a line.
const int kPieceCapacity = 256;

// Removes the line end of a piece: CR LF and LF alike. The length is taken once, so that a piece
// ending in LF loses it and then a CR before it.
void TrimLineEnd(char* piece)
{
    const size_t length = std::strlen(piece);
    if (length >= 1 && (piece[length - 1] == '\n' || piece[length - 1] == '\r'))
    {
        piece[length - 1] = '\0';
    }
    if (length >= 2 && (piece[length - 2] == '\n' || piece[length - 2] == '\r'))
    {
        piece[length - 2] = '\0';
    }
}

bool StartsWithKey(const char* piece, const char* key)
{
    for (size_t i = 0; key[i] != '\0'; ++i)
    {
        // The piece's terminator differs from every key character, so a short piece stops here.
        if (std::toupper(static_cast<unsigned char>(piece[i])) !=
            std::toupper(static_cast<unsigned char>(key[i])))
        {
            return false;
        }
    }
    return true;
}

void TakeValue(const char* piece, const char* key, char (&field)[256])
{
    if (!StartsWithKey(piece, key))
    {
        return;
    }
    std::snprintf(field, sizeof field, "%s", piece + std::strlen(key));
}

} // namespace

int ReadLauncherSettingsFrom(FILE* file, LauncherSettings& settings)
{
    std::memset(&settings, 0, sizeof settings);
    char piece[kPieceCapacity];
    while (std::fgets(piece, kPieceCapacity, file) != nullptr)
    {
        TrimLineEnd(piece);
        TakeValue(piece, kContentUrlKey, settings.ContentUrl);
        TakeValue(piece, kVolumeIdKey, settings.VolumeId);
    }
    if (settings.ContentUrl[0] == '\0')
    {
        return 5;
    }
    if (settings.VolumeId[0] == '\0')
    {
        return 8;
    }
    return 0;
}

int ReadLauncherSettings(const char* path, LauncherSettings& settings)
{
    FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (file == nullptr)
    {
        return 3;
    }
    const int status = ReadLauncherSettingsFrom(file, settings);
    std::fclose(file);
    return status;
}

const char* LauncherStatusText(int status)
{
    switch (status)
    {
    case 0:
        return "";
    case 1:
        return "Could not get module name.";
    case 2:
        return "Backslash is missing.";
    case 3:
        return "File not found.";
    case 4:
        return "Separation character is missing.";
    case 5:
        return "Zomet.ini: Original URL is missing.";
    case 8:
        return "Zomet.ini: Volume ID not specified.";
    default:
        return "Unknown error.";
    }
}
