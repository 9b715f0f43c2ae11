#include "launcher_directory.h"

#include "launcher_settings.h"
#include "narrow_name.h"
#include "win32.h"

namespace
{

// X:\... with a letter of a drive, or \\... (a share, or the \\?\ and \\.\ forms).
bool IsAbsolutePath(const char* name)
{
    const char letter = static_cast<char>(name[0] & ~0x20);
    return (letter >= 'A' && letter <= 'Z' && name[1] == ':' && name[2] == '\\') ||
           (name[0] == '\\' && name[1] == '\\');
}

} // namespace

int GetLauncherDirectory(char* directory, unsigned int capacity)
{
    if (directory == nullptr || capacity == 0)
    {
        return kDirectoryNoModuleName;
    }
    const DWORD length = GetModuleFileNameA(GetModuleHandleA(nullptr), directory, capacity);
    if (length == 0)
    {
        directory[0] = '\0';
        return kDirectoryNoModuleName;
    }
    // A name that fills the buffer may have been cut (and left unterminated): its directory
    // cannot be trusted.
    if (length >= capacity)
    {
        directory[0] = '\0';
        return kDirectoryTooLong;
    }

    // Walked by character: under a double-byte code page (932, 936, 949, 950) the second byte of
    // a character may be 0x5C, the backslash's (表 is 0x95 0x5C in 932).
    char* backslash = nullptr;
    for (char* c = directory; *c != '\0'; ++c)
    {
        if (*c == '\\')
        {
            backslash = c;
        }
        else if (IsDBCSLeadByte(static_cast<BYTE>(*c)) && c[1] != '\0')
        {
            ++c;
        }
    }
    if (backslash == nullptr)
    {
        return kDirectoryNoBackslash;
    }
    // A name relative to the current folder would have Zomet read that folder's settings and
    // start that folder's program.
    if (!IsAbsolutePath(directory))
    {
        directory[0] = '\0';
        return kDirectoryNotAbsolute;
    }
    *backslash = '\0';
    // The narrow name of a folder named outside the ANSI code page is another folder's (C:\Ｄisc
    // gives C:\Disc) or none (C:\Диск gives C:\????): Zomet would read another folder's settings
    // and start another folder's program. Only the folder counts, not the program's own name.
    WCHAR wide[256];
    const DWORD wideLength = GetModuleFileNameW(GetModuleHandleA(nullptr), wide, 256);
    if (wideLength == 0 || wideLength >= 256)
    {
        directory[0] = '\0';
        return wideLength == 0 ? kDirectoryNoModuleName : kDirectoryTooLong;
    }
    for (DWORD i = wideLength; i > 0; --i)
    {
        if (wide[i - 1] == L'\\')
        {
            wide[i - 1] = 0;
            break;
        }
    }
    if (!IsFaithfulNarrowName(directory, wide))
    {
        directory[0] = '\0';
        return kDirectoryOutsideCodePage;
    }
    return kLauncherOk;
}
