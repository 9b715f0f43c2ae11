#include "message_box.h"

#include "win32.h"

namespace
{

typedef int(WINAPI* MessageBoxFunction)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

} // namespace

int ShowMessageBox(const char* text, const char* title)
{
    // A known DLL: the system takes it from its own folder, never from the disc.
    const HMODULE user32 = LoadLibraryA("user32.dll");
    if (user32 == nullptr)
    {
        return 0;
    }
    // Through a function type without parameters, the one cast between function types that
    // the compiler accepts as deliberate.
    const auto messageBox = reinterpret_cast<MessageBoxFunction>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(user32, "MessageBoxA")));
    if (messageBox == nullptr)
    {
        return 0;
    }
    // USER32 stays loaded: the process ends soon after the box, and freeing it buys nothing.
    return messageBox(nullptr, text, title, MB_OK);
}
