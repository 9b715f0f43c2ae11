// An example of a companion of one's own (the disc's default startup.exe is companion-win/). Zomet.exe
// starts it from the disc's root with the content address and the disc's drive; it shows both, and
// OK opens the address. What an address may open is the default startup.exe's allow-list
// (content_target.h): a web address, or a file of content below the disc's root, so it works offline.
#include "content_target.h"
#include "startup_args.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

static const char Title[] = "Sample startup.exe";

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    StartupArgs args;
    if (!ParseStartupCommandLine(GetCommandLineA(), &args))
    {
        MessageBoxA(nullptr,
                    "This sample companion program is started by Zomet.exe with\n\n"
                    "startup.exe -url \"ADDRESS\" -drive \"E:\\\"",
                    Title, MB_OK | MB_ICONINFORMATION);
        return 2;
    }
    const ContentTarget content = ResolveContentAddress(args.Url);
    if (content.Kind == ContentKind::Refused)
    {
        const std::string refusal = "This disc does not open " + args.Url + ":\n\n" + content.Refusal;
        MessageBoxA(nullptr, refusal.c_str(), Title, MB_OK | MB_ICONWARNING);
        return 3;
    }
    // A file's path is UTF-8 (its percent-escapes decoded): open it by its wide name.
    const std::string target =
        content.Kind == ContentKind::Web ? content.Target : WindowsPathBelow(args.Drive, content.Target);
    wchar_t wideTarget[1024];
    if (MultiByteToWideChar(CP_UTF8, 0, target.c_str(), -1, wideTarget, 1024) == 0)
    {
        MessageBoxA(nullptr, "The content address is too long.", Title, MB_OK | MB_ICONWARNING);
        return 3;
    }

    // Under Wine the standard streams reach the terminal, which lets a script follow the run; on
    // Windows a GUI program has none and the line goes nowhere.
    std::printf("startup.exe: url \"%s\" drive \"%s\" opens \"%s\"\n", args.Url.c_str(), args.Drive.c_str(),
                target.c_str());
    std::fflush(stdout);

    const std::string text = "Zomet.exe started this sample companion program.\n\n"
                             "Content address:  " +
                             args.Url + "\nDisc drive:  " + args.Drive + "\n\nOK opens " + target + ".";
    if (MessageBoxA(nullptr, text.c_str(), Title, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
    {
        return 0;
    }
    // ShellExecuteW reports success by a value above 32.
    const INT_PTR opened = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wideTarget, nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32)
    {
        const std::string failure = "Could not open " + target + ".";
        MessageBoxA(nullptr, failure.c_str(), Title, MB_OK | MB_ICONWARNING);
        return 1;
    }
    return 0;
}
