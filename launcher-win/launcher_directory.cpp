#include "launcher_directory.h"

#include <cstring>

#include "launcher_settings.h"
#include "win32.h"

int GetLauncherDirectory(char* directory, unsigned int capacity)
{
    if (directory == nullptr || capacity == 0)
    {
        return kDirectoryNoModuleName;
    }
    const DWORD length = GetModuleFileNameA(GetModuleHandleA(nullptr), directory, capacity);
    // A name that fills the buffer may have been cut (and left unterminated): its directory
    // cannot be trusted.
    if (length == 0 || length >= capacity)
    {
        directory[0] = '\0';
        return kDirectoryNoModuleName;
    }
    char* backslash = std::strrchr(directory, '\\');
    if (backslash == nullptr)
    {
        return kDirectoryNoBackslash;
    }
    *backslash = '\0';
    return kLauncherOk;
}
