#include "message_box.h"

#include <cstring>

#include "win32.h"

namespace
{

typedef int(WINAPI* MessageBoxFunction)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD flags);
typedef BOOL(WINAPI* SetDllDirectoryFunction)(LPCSTR pathName);

// Through a function type without parameters, the one cast between function types that the
// compiler accepts as deliberate.
template <typename Function> Function Kernel32Function(const char* name)
{
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    return kernel32 == nullptr
               ? nullptr
               : reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(GetProcAddress(kernel32, name)));
}

// USER32 is a known DLL, but the DLLs it loads for a box are looked for beside the program first:
// on a disc, the disc's own. So the search is limited to the system folder before it is loaded.
// SetDefaultDllDirectories is there from Windows 8 on (and on 7 with its update KB2533623);
// without it the current folder at least leaves the search, and USER32 is loaded by its full path,
// so that what it loads is looked for in the system folder first.
HMODULE LoadUser32()
{
    const auto setDefault = Kernel32Function<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories");
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
    {
        return LoadLibraryA("user32.dll");
    }
    const auto setDllDirectory = Kernel32Function<SetDllDirectoryFunction>("SetDllDirectoryA");
    if (setDllDirectory != nullptr)
    {
        setDllDirectory("");
    }
    char path[256];
    const UINT length = GetSystemDirectoryA(path, sizeof path);
    const char name[] = "\\user32.dll";
    if (length == 0 || length + sizeof name > sizeof path)
    {
        return nullptr;
    }
    std::memcpy(path + length, name, sizeof name);
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace

int ShowMessageBox(const char* text, const char* title)
{
    const HMODULE user32 = LoadUser32();
    if (user32 == nullptr)
    {
        return 0;
    }
    const auto messageBox = reinterpret_cast<MessageBoxFunction>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(user32, "MessageBoxA")));
    if (messageBox == nullptr)
    {
        return 0;
    }
    // USER32 stays loaded: the process ends soon after the box, and freeing it buys nothing.
    return messageBox(nullptr, text, title, MB_OK);
}
