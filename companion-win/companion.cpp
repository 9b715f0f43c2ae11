// The default startup.exe: Zomet.exe starts it from the disc's root with the content address and
// the disc's drive, and it opens the address in the user's default browser. It shows nothing when
// that works; a box with the address when it does not, or when the address names a program.
#include "content_target.h"
#include "startup_args.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace
{

const char Title[] = "startup.exe";

// ShellExecuteA's own failure values (below 33) and the system error codes it also gives.
const char* OpenFailureText(INT_PTR code)
{
    switch (code)
    {
    case 0:
    case SE_ERR_OOM:
        return "Windows ran out of memory.";
    case ERROR_FILE_NOT_FOUND:
        return "The file was not found.";
    case ERROR_PATH_NOT_FOUND:
        return "The folder was not found.";
    case ERROR_BAD_FORMAT:
        return "The file is not a program Windows can run.";
    case SE_ERR_ACCESSDENIED:
        return "Access was denied.";
    case SE_ERR_NOASSOC:
        return "No program is set to open this kind of address.";
    case SE_ERR_ASSOCINCOMPLETE:
        return "The program set to open this kind of address is not fully set up.";
    case SE_ERR_DDEBUSY:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDETIMEOUT:
        return "The program set to open it did not answer.";
    case SE_ERR_DLLNOTFOUND:
        return "A part of Windows that opens it was not found.";
    case SE_ERR_SHARE:
        return "The file is in use.";
    default:
        return "Windows could not open it.";
    }
}

void ShowBox(const std::string& text)
{
    MessageBoxA(nullptr, text.c_str(), Title, MB_OK | MB_ICONWARNING);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    StartupArgs args;
    if (!ParseStartupCommandLine(GetCommandLineA(), &args))
    {
        ShowBox("This program opens a disc's content. Zomet.exe starts it as\n\n"
                "startup.exe -url \"ADDRESS\" -drive \"E:\\\"");
        return 2;
    }
    const std::string target = ResolveContentAddress(args);
    if (WouldRunProgram(target))
    {
        ShowBox("The disc's content address names a program, which this disc does not run:\n\n" + target);
        return 3;
    }
    // ShellExecuteA reports success by a value above 32.
    const INT_PTR opened = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", target.c_str(), nullptr, args.Drive.c_str(), SW_SHOWNORMAL));
    if (opened <= 32)
    {
        ShowBox("Could not open the disc's content:\n\n" + target + "\n\n" + OpenFailureText(opened) +
                " (error " + std::to_string(static_cast<long long>(opened)) + ")");
        return 1;
    }
    return 0;
}
