// The default startup.exe: Zomet.exe starts it from the disc's root with the content address and
// the disc's drive, and it opens the address in the user's default browser. It opens content and
// nothing else: what the address may name is content_target.h's allow-list, and a file must be on
// the disc, under a name of content, as Windows resolves it, with no link on its way. A file is
// opened as the kind its checked name gives (SEE_MASK_CLASSNAME), so that no file's bytes decide
// whether it runs. It shows nothing when that works; a box naming the address when it refuses or
// Windows cannot open it.
//
// It is signed and ships on every disc, beside whatever else the disc holds: it imports nothing
// but KERNEL32 (and the C runtime, a DLL the system keeps for itself), limits the DLL search to the
// system folder before anything else, and loads USER32, SHELL32, OLE32 and SHLWAPI from there when it needs
// them, so that no DLL of the disc is ever loaded into it.
#include "content_target.h"
#include "startup_args.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace
{

const wchar_t Title[] = L"startup.exe";

// True once the process's DLL search is the system folder alone.
bool g_SearchSystemFolderOnly = false;

// First thing: every DLL loaded from now on, and every DLL those load, comes from the system folder.
// SetDefaultDllDirectories is there from Windows 8 on (and on 7 with its update KB2533623); without
// it, the current directory at least leaves the search, and each DLL is loaded by its full path.
void LimitDllSearchToSystemFolder()
{
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr)
    {
        return;
    }
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
    typedef BOOL(WINAPI * SetDllDirectoryFunction)(LPCWSTR);
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
    {
        g_SearchSystemFolderOnly = true;
        return;
    }
    const auto setDllDirectory = reinterpret_cast<SetDllDirectoryFunction>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(kernel32, "SetDllDirectoryW")));
    if (setDllDirectory != nullptr)
    {
        setDllDirectory(L"");
    }
}

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// A DLL of the system folder, or null.
HMODULE SystemLibrary(const wchar_t* name)
{
    if (g_SearchSystemFolderOnly)
    {
        return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    const std::wstring folder = SystemFolder();
    if (folder.empty())
    {
        return nullptr;
    }
    // By its full path; the DLLs it needs are then looked for in its own folder first.
    return LoadLibraryExW((folder + L"\\" + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// A function of a system DLL, of the type the caller names; null when it cannot be had.
template <typename Function> Function SystemFunction(const wchar_t* library, const char* name)
{
    const HMODULE module = SystemLibrary(library);
    if (module == nullptr)
    {
        return nullptr;
    }
    // Through a function type without parameters, the one cast between function types that the
    // compiler accepts as deliberate. The DLLs stay loaded: the process ends soon after.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
}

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

// Without USER32 there is no box to show; the exit status still tells.
void ShowBox(const std::wstring& text)
{
    typedef int(WINAPI * MessageBoxFunction)(HWND, LPCWSTR, LPCWSTR, UINT);
    const auto messageBox = SystemFunction<MessageBoxFunction>(L"user32.dll", "MessageBoxW");
    if (messageBox != nullptr)
    {
        messageBox(nullptr, text.c_str(), Title, MB_OK | MB_ICONWARNING);
    }
}

// The address as Zomet.ini holds it. It came through Zomet's narrow command line, which Windows
// read in the ANSI code page: the code page gives its bytes back, and when those are UTF-8 (a
// Zomet.ini saved as UTF-8, as most editors do) they are shown as such; else as Windows read them.
std::wstring AddressAsWritten(const std::wstring& address)
{
    if (address.empty())
    {
        return address;
    }
    const int size = static_cast<int>(address.size());
    BOOL lossy = FALSE;
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, address.data(), size, nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy)
    {
        return address;
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, address.data(), size, &bytes[0], length, nullptr,
                        &lossy);
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (lossy || wideLength <= 0)
    {
        return address;
    }
    std::wstring utf8(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, &utf8[0], wideLength);
    return utf8;
}

void ShowRefusal(const std::string& address, const std::string& reason)
{
    ShowBox(L"The disc's content address is not one that this disc opens:\n\n" +
            AddressAsWritten(Widened(address, CP_UTF8)) + L"\n\n" + Widened(reason, CP_UTF8));
}

// True when the file that path opens is another than the one its path names: a symbolic link
// leads elsewhere, and Windows marks only the link itself as a reparse point (Wine marks none on
// files). The final path of the opened file is held to the path with its long names. Windows before
// Vista has no file links and no GetFinalPathNameByHandleW: there, nothing leads elsewhere.
bool LeadsElsewhere(const std::wstring& path)
{
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    typedef DWORD(WINAPI * FinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);
    typedef int(WINAPI * CompareOrdinalFunction)(LPCWSTR, int, LPCWSTR, int, BOOL);
    const auto finalPath = reinterpret_cast<FinalPathFunction>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(kernel32, "GetFinalPathNameByHandleW")));
    const auto compareOrdinal = reinterpret_cast<CompareOrdinalFunction>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(kernel32, "CompareStringOrdinal")));
    if (finalPath == nullptr || compareOrdinal == nullptr)
    {
        return false;
    }
    wchar_t longName[MAX_PATH * 4];
    const DWORD longLength = GetLongPathNameW(path.c_str(), longName, MAX_PATH * 4);
    if (longLength == 0 || longLength >= MAX_PATH * 4)
    {
        return true;
    }
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return true;
    }
    wchar_t opened[MAX_PATH * 4];
    const DWORD openedLength =
        finalPath(file, opened, MAX_PATH * 4, 0 /* FILE_NAME_NORMALIZED, VOLUME_NAME_DOS */);
    CloseHandle(file);
    if (openedLength == 0 || openedLength >= MAX_PATH * 4)
    {
        return true;
    }
    const wchar_t* name = opened;
    if (std::wstring(opened, 4) == L"\\\\?\\")
    {
        name += 4;
    }
    return compareOrdinal(name, -1, longName, -1, TRUE) != CSTR_EQUAL;
}

const char kLinkRefusal[] =
    "It leads through a link (a symbolic link, a junction or another reparse point), which may lead "
    "off the disc: the disc opens only its own files.";

// Empty when path is a file of the disc whose name, as the file system holds it, is one of
// content, and neither it nor a folder on its way from the root is a link; else why not. The
// name is asked for as well as the path because Windows also finds a file by its short name
// (SETUP~1.HTM may be setup.htmlexe's). extension gets the name's extension (".html").
std::string FileOnDiscRefusal(const std::wstring& root, const std::wstring& path, std::wstring* extension)
{
    for (size_t separator = path.find(L'\\', root.size()); separator != std::wstring::npos;
         separator = path.find(L'\\', separator + 1))
    {
        const DWORD folder = GetFileAttributesW(path.substr(0, separator).c_str());
        if (folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        {
            return kLinkRefusal;
        }
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        return "There is no such file on the disc.";
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    {
        return kLinkRefusal;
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
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || LeadsElsewhere(path))
    {
        return kLinkRefusal;
    }
    const std::wstring name = found.cFileName;
    if (!HasContentExtension(Utf8(name.c_str())))
    {
        return "The file it names on the disc is not content that this disc opens (" +
               std::string(ContentExtensions()) + ").";
    }
    *extension = name.substr(name.rfind(L'.'));
    return std::string();
}

// Upper case for ASCII letters only: enough to compare drive letters and folder names that
// Windows holds in any case.
wchar_t FoldedAscii(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// True when path is folder or lies below it (both full paths), letter case of ASCII aside.
bool IsInFolder(const std::wstring& path, std::wstring folder)
{
    while (!folder.empty() && folder.back() == L'\\')
    {
        folder.pop_back();
    }
    if (folder.empty() || path.size() < folder.size() ||
        (path.size() > folder.size() && path[folder.size()] != L'\\'))
    {
        return false;
    }
    for (size_t i = 0; i < folder.size(); ++i)
    {
        if (FoldedAscii(path[i]) != FoldedAscii(folder[i]))
        {
            return false;
        }
    }
    return true;
}

// path with its variables (%SystemRoot%) expanded, as ShellExecuteExW expands them.
std::wstring Expanded(const std::wstring& path)
{
    if (path.find(L'%') == std::wstring::npos)
    {
        return path;
    }
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = ExpandEnvironmentStringsW(path.c_str(), buffer, MAX_PATH * 4);
    return length > 0 && length <= MAX_PATH * 4 ? std::wstring(buffer) : path;
}

// A path as Windows would open it: variables expanded, . and .. parts gone, its long names.
std::wstring FullPath(const std::wstring& path)
{
    std::wstring expanded = Expanded(path);
    wchar_t full[MAX_PATH * 4];
    const DWORD fullLength = GetFullPathNameW(expanded.c_str(), MAX_PATH * 4, full, nullptr);
    if (fullLength == 0 || fullLength >= MAX_PATH * 4)
    {
        return expanded;
    }
    wchar_t longName[MAX_PATH * 4];
    const DWORD longLength = GetLongPathNameW(full, longName, MAX_PATH * 4);
    return longLength > 0 && longLength < MAX_PATH * 4 ? std::wstring(longName) : std::wstring(full);
}

// True for X:\... and \\server\share\...: a path that names its folder whatever the current one.
bool IsAbsolutePath(const std::wstring& path)
{
    const wchar_t letter = FoldedAscii(path.empty() ? L'\0' : path[0]);
    return (path.size() >= 3 && letter >= L'A' && letter <= L'Z' && path[1] == L':' && path[2] == L'\\') ||
           (path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\');
}

// The placeholders of the command that Windows replaces with the file's path.
bool IsFilePlaceholder(wchar_t c)
{
    return c == L'1' || c == L'l' || c == L'L';
}

// startup.exe's own folder: on a disc its root, in a copy of the disc the copy's folder.
std::wstring OwnFolder()
{
    wchar_t own[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4)
    {
        return std::wstring();
    }
    std::wstring folder(own, length);
    folder.erase(folder.rfind(L'\\') == std::wstring::npos ? 0 : folder.rfind(L'\\'));
    return FullPath(folder);
}

// Empty when the program that this computer registers to open files of the kind `kind` may be
// started on `file`; else why not. The command (AssocQueryStringW, ASSOCSTR_COMMAND) is what
// ShellExecuteExW runs: a program named without a folder is looked for in startup.exe's own folder
// first (the disc's root, or the copy's folder), then in the current one; one on the disc or in that
// folder is the disc's; "%1" as the program (exefile's "%1" %*) runs the file itself; and an
// unquoted %1 hands a name with a blank over as several arguments. A kind without a command (a
// handler the shell starts itself, as for an app) names no program to judge.
std::wstring HandlerRefusal(const std::wstring& kind, const std::wstring& file, const std::wstring& root)
{
    typedef HRESULT(WINAPI * AssocQueryStringFunction)(DWORD, DWORD, LPCWSTR, LPCWSTR, LPWSTR, DWORD*);
    const auto assocQueryString =
        SystemFunction<AssocQueryStringFunction>(L"shlwapi.dll", "AssocQueryStringW");
    if (assocQueryString == nullptr)
    {
        return L"Windows cannot tell which program opens " + kind + L" files (shlwapi.dll was not found).";
    }
    wchar_t buffer[4096];
    DWORD size = 4096;
    const DWORD kAssocStrCommand = 1;
    const HRESULT found = assocQueryString(0, kAssocStrCommand, kind.c_str(), L"open", buffer, &size);
    // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), written out: the header's macro builds the
    // error number by pasting a lower-case long suffix on it.
    const auto kInsufficientBuffer = static_cast<HRESULT>(0x8007007AU);
    if (found == E_POINTER || found == kInsufficientBuffer)
    {
        return L"Windows' command for " + kind + L" files is too long to be checked.";
    }
    if (found != S_OK)
    {
        return std::wstring();
    }
    const std::wstring command = buffer;
    const std::wstring lead = L"Windows opens " + kind + L" files with\n\n" + command + L"\n\n";

    // The program, as ShellExecuteExW takes it from the command: quoted, or up to a blank.
    size_t at = command.find_first_not_of(L" \t");
    if (at == std::wstring::npos)
    {
        return std::wstring();
    }
    std::wstring program;
    std::vector<std::wstring> candidates; // the programs an unquoted path may be taken for
    size_t rest;
    if (command[at] == L'"')
    {
        const size_t close = command.find(L'"', at + 1);
        program = command.substr(at + 1, close == std::wstring::npos ? std::wstring::npos : close - at - 1);
        rest = close == std::wstring::npos ? command.size() : close + 1;
        candidates.push_back(program);
    }
    else
    {
        // C:\Disc Copy\viewer.exe %1 is tried as C:\Disc.exe, then C:\Disc Copy\viewer.exe: every
        // prefix up to a blank before the first argument is one.
        size_t end = command.find_first_of(L" \t", at);
        program = command.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        const size_t arguments = command.find_first_of(L"\"%", at + 1);
        for (size_t blank = end; blank != std::wstring::npos && blank < arguments;
             blank = command.find_first_of(L" \t", blank + 1))
        {
            candidates.push_back(command.substr(at, blank - at));
        }
        if (arguments == std::wstring::npos)
        {
            candidates.push_back(command.substr(at));
        }
        rest = end == std::wstring::npos ? command.size() : end;
    }
    if (program.size() >= 2 && program[0] == L'%' && IsFilePlaceholder(program[1]))
    {
        return lead +
               L"It runs the file itself as a program: the disc opens content, never its own programs.";
    }
    for (std::wstring& candidate : candidates)
    {
        candidate = FullPath(candidate);
    }
    if (!IsAbsolutePath(Expanded(program)))
    {
        return lead +
               L"Its program is not named by its full path, so Windows would look for it on the disc first.";
    }
    const std::wstring own = OwnFolder();
    for (const std::wstring& candidate : candidates)
    {
        if (IsInFolder(candidate, root))
        {
            return lead + L"Its program is on the disc: the disc opens content, never its own programs.";
        }
        if (!own.empty() && IsInFolder(candidate, own))
        {
            return lead +
                   L"Its program is in startup.exe's own folder, which holds the disc's files: the disc "
                   L"opens content, never its own programs.";
        }
    }
    // Each %1 outside quotation marks: the path goes into the command as it stands. Browsers built
    // on Chromium register "... --single-argument %1", and take everything after that switch, blanks
    // and all, as the one argument: there, the last %1 is whole.
    const std::wstring singleArgument = L"--single-argument ";
    bool quoted = false;
    for (size_t i = rest; i < command.size(); ++i)
    {
        if (command[i] == L'"')
        {
            quoted = !quoted;
        }
        else if (command[i] == L'%' && i + 1 < command.size() && IsFilePlaceholder(command[i + 1]) &&
                 !quoted && file.find_first_of(L" \t") != std::wstring::npos &&
                 !(i >= singleArgument.size() &&
                   command.compare(i - singleArgument.size(), singleArgument.size(), singleArgument) == 0 &&
                   command.find_first_not_of(L" \t", i + 2) == std::wstring::npos))
        {
            return lead + L"It hands the file over without quotation marks, and its name holds a blank: the "
                          L"program would get it as several arguments.";
        }
    }
    return std::wstring();
}

// The command line as Windows read it, as UTF-8: the wide line, so that no code page's
// conversion stands between it and the parser.
std::string CommandLineUtf8()
{
    return Utf8(GetCommandLineW());
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    LimitDllSearchToSystemFolder();
    StartupArgs args;
    if (!ParseStartupCommandLine(CommandLineUtf8().c_str(), &args))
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
    std::wstring kind;
    if (target.Kind == ContentKind::Web)
    {
        file = Widened(target.Target, CP_UTF8);
    }
    else
    {
        const std::wstring root = Widened(args.Drive, CP_UTF8);
        file = Widened(WindowsPathBelow(args.Drive, target.Target), CP_UTF8);
        const std::string refusal = FileOnDiscRefusal(root, file, &kind);
        if (!refusal.empty())
        {
            ShowRefusal(args.Url, refusal);
            return 3;
        }
    }

    if (!kind.empty())
    {
        const std::wstring refusal = HandlerRefusal(kind, file, Widened(args.Drive, CP_UTF8));
        if (!refusal.empty())
        {
            ShowBox(L"Could not open the disc's content:\n\n" + file + L"\n\n" + refusal);
            return 3;
        }
    }

    typedef HRESULT(WINAPI * CoInitializeExFunction)(LPVOID, DWORD);
    typedef void(WINAPI * CoUninitializeFunction)(void);
    typedef BOOL(WINAPI * ShellExecuteExFunction)(SHELLEXECUTEINFOW*);
    const auto coInitializeEx = SystemFunction<CoInitializeExFunction>(L"ole32.dll", "CoInitializeEx");
    const auto coUninitialize = SystemFunction<CoUninitializeFunction>(L"ole32.dll", "CoUninitialize");
    const auto shellExecuteEx = SystemFunction<ShellExecuteExFunction>(L"shell32.dll", "ShellExecuteExW");
    if (shellExecuteEx == nullptr)
    {
        ShowBox(L"Could not open the disc's content:\n\n" + file + L"\n\n" +
                OpenFailureText(ERROR_DLL_NOT_FOUND) + L" (error " +
                std::to_wstring(static_cast<unsigned long>(ERROR_DLL_NOT_FOUND)) + L")");
        return 1;
    }
    // The shell's handlers may be COM objects, which need an apartment on this thread; DDE
    // through OLE1 is not wanted.
    const HRESULT com = coInitializeEx != nullptr
                            ? coInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)
                            : E_FAIL;
    // The browser starts in the system folder, never on the disc: a program whose current folder is
    // on the disc keeps it from being ejected.
    const std::wstring folder = SystemFolder();
    SHELLEXECUTEINFOW info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    // NOASYNC: this program ends as soon as the call returns, which must not cut the launch off.
    // FLAG_NO_UI: a failure is told in this program's own box. Zone checks stay on.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    if (!kind.empty())
    {
        // A file opens as the kind its checked name gives, with that kind's program: never as a
        // program, whatever its bytes are.
        info.fMask |= SEE_MASK_CLASSNAME;
        info.lpClass = kind.c_str();
    }
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL opened = shellExecuteEx(&info);
    const DWORD error = opened ? ERROR_SUCCESS : GetLastError();
    if (SUCCEEDED(com) && coUninitialize != nullptr)
    {
        coUninitialize();
    }
    if (!opened)
    {
        ShowBox(L"Could not open the disc's content:\n\n" + file + L"\n\n" + OpenFailureText(error) +
                L" (error " + std::to_wstring(static_cast<unsigned long>(error)) + L")");
        return 1;
    }
    return 0;
}
