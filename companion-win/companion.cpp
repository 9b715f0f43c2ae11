// The default startup.exe: Zomet.exe starts it from the disc's root with the content address and
// the disc's drive, and it opens the address in the user's default browser. It opens content and
// nothing else: what the address may name is content_target.h's allow-list, and a file must be on
// the disc, under a name of content, as Windows resolves it. It shows nothing when that works; a
// box naming the address when it refuses or Windows cannot open it.
#include "content_target.h"
#include "startup_args.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

namespace
{

const wchar_t Title[] = L"startup.exe";

// ShellExecuteExW's failures, by the error code it leaves.
const wchar_t* OpenFailureText(DWORD code)
{
    switch (code)
    {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return L"Windows ran out of memory.";
    case ERROR_FILE_NOT_FOUND:
        return L"The file, or the program set to open it, was not found.";
    case ERROR_PATH_NOT_FOUND:
        return L"The folder was not found.";
    case ERROR_BAD_FORMAT:
        return L"The file is not a program Windows can run.";
    case ERROR_ACCESS_DENIED:
        return L"Access was denied.";
    case ERROR_NO_ASSOCIATION:
        return L"No program is set to open this kind of address.";
    case ERROR_DDE_FAIL:
        return L"The program set to open it did not answer.";
    case ERROR_DLL_NOT_FOUND:
        return L"A part of Windows that opens it was not found.";
    case ERROR_SHARING_VIOLATION:
        return L"The file is in use.";
    case ERROR_CANCELLED:
        return L"Opening it was cancelled.";
    default:
        return L"Windows could not open it.";
    }
}

std::wstring Widened(const std::string& text, UINT codePage)
{
    if (text.empty())
    {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
    {
        MultiByteToWideChar(codePage, 0, text.data(), size, &wide[0], length);
    }
    return wide;
}

std::string Utf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
    {
        return std::string();
    }
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length - 1));
    return narrow;
}

void ShowBox(const std::wstring& text)
{
    MessageBoxW(nullptr, text.c_str(), Title, MB_OK | MB_ICONWARNING);
}

// The address came through Zomet's narrow command line, so the ANSI code page gives its text back.
void ShowRefusal(const std::string& address, const std::string& reason)
{
    ShowBox(L"The disc's content address is not one that this disc opens:\n\n" + Widened(address, CP_ACP) +
            L"\n\n" + Widened(reason, CP_UTF8));
}

// Empty when path is a file of the disc whose name, as the file system holds it, is one of
// content; else why not. The name is asked for as well as the path because Windows also finds a
// file by its short name (SETUP~1.HTM may be setup.htmlexe's).
std::string FileOnDiscRefusal(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        return "There is no such file on the disc.";
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    {
        return "It names a folder, not a file.";
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
    {
        return "There is no such file on the disc.";
    }
    FindClose(search);
    if (!HasContentExtension(Utf8(found.cFileName)))
    {
        return "The file it names on the disc is not content that this disc opens (" +
               std::string(ContentExtensions()) + ").";
    }
    return std::string();
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    StartupArgs args;
    if (!ParseStartupCommandLine(GetCommandLineA(), &args))
    {
        ShowBox(L"This program opens a disc's content. Zomet.exe starts it as\n\n"
                L"startup.exe -url \"ADDRESS\" -drive \"E:\\\"");
        return 2;
    }
    const ContentTarget target = ResolveContentAddress(args.Url);
    if (target.Kind == ContentKind::Refused)
    {
        ShowRefusal(args.Url, target.Refusal);
        return 3;
    }
    // A web address is ASCII; a file's path is UTF-8 and is opened by its wide name, so that a
    // name outside the ANSI code page opens on every Windows.
    std::wstring file;
    if (target.Kind == ContentKind::Web)
    {
        file = Widened(target.Target, CP_UTF8);
    }
    else
    {
        file = Widened(WindowsPathBelow(args.Drive, target.Target), CP_UTF8);
        const std::string refusal = FileOnDiscRefusal(file);
        if (!refusal.empty())
        {
            ShowRefusal(args.Url, refusal);
            return 3;
        }
    }

    // The shell's handlers may be COM objects, which need an apartment on this thread; DDE
    // through OLE1 is not wanted.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring drive = Widened(args.Drive, CP_UTF8);
    SHELLEXECUTEINFOW info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    // NOASYNC: this program ends as soon as the call returns, which must not cut the launch off.
    // FLAG_NO_UI: a failure is told in this program's own box. Zone checks stay on.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpDirectory = drive.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL opened = ShellExecuteExW(&info);
    const DWORD error = opened ? ERROR_SUCCESS : GetLastError();
    if (SUCCEEDED(com))
    {
        CoUninitialize();
    }
    if (!opened)
    {
        ShowBox(L"Could not open the disc's content:\n\n" + file + L"\n\n" + OpenFailureText(error) +
                L" (error " + std::to_wstring(static_cast<unsigned long>(error)) + L")");
        return 1;
    }
    return 0;
}
