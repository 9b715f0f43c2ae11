// The Win32 calls of fake_win32.h, answered from the scripted machine. Each call behaves as the
// Windows call does for the cases Zomet can meet, including its answers to buffers that are
// too small, so that Zomet's handling of those answers is tested against the system's rules.
#include "fake_machine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include <sys/stat.h>

namespace win32host
{

// One scripted drive. DriveOfRoot finds it by letter, GetDriveTypeA answers its type, and
// GetVolumeInformationA succeeds only when it has a label.
struct FakeDrive
{
    UINT type = DRIVE_FIXED;
    std::optional<std::string> label; // none: no readable volume
};

// What a scripted program leaves behind when CreateProcessA starts it: the exit code goes into the
// process handle's state, the process id into PROCESS_INFORMATION.
struct FakeProgram
{
    DWORD exitCode = 0;
    DWORD processId = 0;
};

// What the machine knows of a handle it gave out. One record type serves processes, threads and
// files; CloseHandle tells them apart by isProcess and fileType, and a handle with neither set
// counts as a thread.
struct HandleState
{
    // A closed handle keeps its entry with this set to false, so that a second close or a later
    // use is recognised and refused.
    bool open = true;
    bool isProcess = false;
    // Set only by an unlimited WaitForSingleObject; until then GetExitCodeProcess answers that the
    // process is still running.
    bool waited = false;
    DWORD exitCode = 0;
    DWORD fileType = FILE_TYPE_UNKNOWN; // for a handle of CreateFileA
};

// The whole script and the whole record of one test. The setters of FakeMachine fill the first
// part, the Win32 functions below read it and write down what they were asked, and the getters of
// FakeMachine show that record to the test.
struct MachineState
{
    // What the system answers.
    std::optional<std::string> moduleFileName = std::string("C:\\Zomet.exe");
    std::map<char, FakeDrive> drives; // by upper-case letter
    // When set, it takes the place of the mask that GetLogicalDrives works out from the drives, so
    // the two may disagree on purpose.
    std::optional<DWORD> driveMask;
    std::optional<std::string> currentDirectory = std::string("C:\\");
    std::map<std::string, DWORD> devices; // by path, with their attributes
    bool user32Loadable = true;
    UINT codePage = 1252;
    std::vector<std::string> filesInUse;
    bool defaultDllDirectoriesPresent = true;
    std::map<std::string, FakeProgram> programs;
    UINT errorMode = 0;

    // What was asked and done.
    std::vector<std::string> calls;
    std::vector<DriveQuery> driveQueries;
    std::vector<ProcessStart> processStarts;
    std::vector<MessageBoxShown> messageBoxes;
    std::vector<DWORD> waitTimeouts;
    std::vector<std::string> handlesClosed;
    std::vector<FileOpen> fileOpens;
    std::vector<std::string> librariesLoaded;
    int failedCloses = 0;
    // Set once and never cleared: one early GetExitCodeProcess is remembered even if a proper wait
    // follows.
    bool exitCodeReadBeforeWait = false;
    // Holds only the latest setting: each call of SetDefaultDllDirectories or SetDllDirectoryA
    // overwrites the text of the one before.
    std::string dllSearch = "default";
    // Only the sharing violation in CreateFileA sets this; the other failing calls leave it as it
    // was.
    DWORD lastError = 0;

    // Kept by the calls.
    std::map<HANDLE, HandleState> handles;
    // A deque, because push_back leaves the addresses of its earlier elements valid. In a vector,
    // growth would move them and every handle already given out would stop matching.
    std::deque<char> handleObjects; // a handle is the address of one of these

    // Gives out a handle with a fresh address and stores its state under it. Elements are never
    // removed, so no address is used twice and a stale handle cannot be taken for a newer one.
    HANDLE NewHandle(const HandleState& state)
    {
        handleObjects.push_back('\0');
        HANDLE handle = &handleObjects.back();
        handles[handle] = state;
        return handle;
    }
};

namespace
{

// The state of the one FakeMachine alive, or null. It does not own the state: the constructor sets
// it and the destructor clears it. The Win32 functions are free functions without an object to
// ask, so they reach the script through this.
MachineState* g_InPlace = nullptr;

// Ends the whole test program, for mistakes in the test itself that no return value could report.
// The flush comes first because abort need not write out buffered streams.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "win32host: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

char UpperCase(char c)
{
    // The cast to unsigned char is needed: toupper is undefined for negative values, which a plain
    // char above 0x7F may have.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Works on its own copy, byte by byte through the overload above, so the caller's spelling is kept
// for the records.
std::string UpperCase(std::string text)
{
    for (char& c : text)
    {
        c = UpperCase(c);
    }
    return text;
}

// The code points of a UTF-8 text; a byte that is no part of a sequence stands for itself.
std::vector<DWORD> CodePoints(const std::string& text)
{
    std::vector<DWORD> points;
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of the sequence: 0xE8 lies from 0xE0 up to 0xEF, so three
        // bytes.
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Keeps the payload bits of the lead byte: five for a length of 2, four for 3, three for
        // 4. For E8 A1 A8 this gives 0x8, and the loop below makes it 0x221 and then 0x8868.
        DWORD point = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
        // A sequence cut off by the end of the text is not whole, and the loop below then reads
        // nothing past the end.
        bool whole = i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0u) == 0x80u;
            point = (point << 6) | (next & 0x3Fu);
        }
        points.push_back(whole ? point : lead);
        // After a broken sequence only the lead byte is passed over, so the bytes behind it are
        // looked at again as possible starts of their own.
        i += whole ? length : 1;
    }
    return points;
}

// The double-byte characters of code page 932 that the machine knows: a few whose second byte is
// the backslash's, one whose second byte is above 0x7F, and the character that Windows gives for a
// pair of bytes that is none.
struct DoubleByte
{
    DWORD point;
    unsigned char lead;
    unsigned char trail;
};
// Searched in both directions: NarrowName932 looks for the code point, Read932 for the pair of
// bytes. A character added here is therefore known to both at once.
const DoubleByte kCodePage932[] = {
    {0x8868, 0x95, 0x5C}, // 表
    {0x30BD, 0x83, 0x5C}, // ソ
    {0x80FD, 0x94, 0x5C}, // 能
    {0x4E2D, 0x92, 0x86}, // 中
    {0x30FB, 0x81, 0x45}, // ・
};

// The two ranges leave out 0xA1 to 0xDF, which are the single-byte katakana; Read932 depends on
// the ranges not overlapping.
bool IsLeadByteOf932(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// A name as the narrow calls give it in code page 932: ASCII, the half-width katakana U+FF61 to
// U+FF9F as 0xA1 to 0xDF, the double-byte characters above as their pairs, every other character
// as '?'.
std::string NarrowName932(const std::string& name)
{
    std::string narrow;
    for (const DWORD point : CodePoints(name))
    {
        const DoubleByte* pair = nullptr;
        for (const DoubleByte& known : kCodePage932)
        {
            // Keeps the match while the loop runs on to the end; as each code point stands in the
            // table once, there is no question of which match wins.
            pair = known.point == point ? &known : pair;
        }
        if (point < 0x80)
        {
            narrow += static_cast<char>(point);
        }
        else if (point >= 0xFF61 && point <= 0xFF9F)
        {
            narrow += static_cast<char>(point - 0xFF61 + 0xA1);
        }
        else if (pair != nullptr)
        {
            narrow += static_cast<char>(pair->lead);
            // For U+8868 this second byte is 0x5C, the same as a backslash, so code that looks for
            // separators byte by byte finds one inside the character.
            narrow += static_cast<char>(pair->trail);
        }
        else
        {
            narrow += '?';
        }
    }
    return narrow;
}

// A narrow text read in code page 932, as MultiByteToWideChar reads it: a lead byte takes the
// byte after it, and a pair that is no character gives U+30FB.
std::wstring Read932(const std::string& text)
{
    std::wstring wide;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A lead byte that ends the text has no partner; it fails this test and comes out as '?'
        // in the last branch.
        if (IsLeadByteOf932(byte) && i + 1 < text.size())
        {
            // Moves the index as well, so that the second byte is not read again as a character of
            // its own: 95 5C becomes U+8868 alone, with no backslash after it.
            const auto trail = static_cast<unsigned char>(text[++i]);
            // Stands unless the table holds the pair, so any pair that is not listed reads as
            // U+30FB.
            DWORD point = 0x30FB;
            for (const DoubleByte& known : kCodePage932)
            {
                point = known.lead == byte && known.trail == trail ? known.point : point;
            }
            wide += static_cast<wchar_t>(point);
        }
        else if (byte >= 0xA1 && byte <= 0xDF)
        {
            wide += static_cast<wchar_t>(byte - 0xA1 + 0xFF61);
        }
        else
        {
            wide += static_cast<wchar_t>(byte < 0x80 ? byte : '?');
        }
    }
    return wide;
}

// A name as the narrow calls give it: the machine's code page with its lossy mapping.
std::string NarrowName(const std::string& name)
{
    // Without a machine in place the mapping below is used; code page 932 applies only when the
    // machine in place says so.
    if (g_InPlace != nullptr && g_InPlace->codePage == 932)
    {
        return NarrowName932(name);
    }
    std::string narrow;
    for (const DWORD point : CodePoints(name))
    {
        // These code points have the same value in code page 1252, so they pass through as one
        // byte: U+00E9 becomes 0xE9.
        if (point < 0x80 || (point >= 0xA0 && point <= 0xFF))
        {
            narrow += static_cast<char>(point);
        }
        else if (point >= 0xFF01 && point <= 0xFF5E)
        {
            // Full-width forms fall back to their ASCII twins, a best-fit mapping: U+FF21 less
            // 0xFEE0 is 0x41, the plain letter A. Different names can thus become the same narrow
            // name.
            narrow += static_cast<char>(point - 0xFEE0);
        }
        else
        {
            narrow += '?';
        }
    }
    return narrow;
}

// The lossless counterpart of NarrowName: both start from the same UTF-8 text, so a test can
// compare what the narrow and the wide calls give for one name.
std::wstring WideName(const std::string& name)
{
    std::wstring wide;
    for (const DWORD point : CodePoints(name))
    {
        wide += static_cast<wchar_t>(point);
    }
    return wide;
}

// Answers a name as GetModuleFileNameA/W do: a name that does not fit is cut to the buffer's
// size and, as older systems do, left without a terminator; the result is the size.
template <typename Char> DWORD AnswerModuleName(const std::basic_string<Char>& name, Char* buffer, DWORD size)
{
    // Strictly less, because the terminator needs a place too. "C:\Zomet.exe" has 12 characters: a
    // size of 13 gives 12 and a terminator, a size of 12 also gives 12 but no terminator. The
    // caller can tell a cut only by the result being equal to the size.
    if (name.size() < size)
    {
        std::copy(name.begin(), name.end(), buffer);
        buffer[name.size()] = Char();
        return static_cast<DWORD>(name.size());
    }
    std::copy(name.begin(), name.begin() + size, buffer);
    return size;
}

// Answers a directory as GetCurrentDirectoryA/W do: too small a buffer is left alone and the
// answer is the size needed, terminator included.
template <typename Char>
DWORD AnswerDirectory(const std::basic_string<Char>& directory, Char* buffer, DWORD size)
{
    // "C:\" needs 4 characters with its terminator: a size of 3 gives 4, a size of 4 gives 3. A
    // size of 0 always ends here, so the buffer may then be null.
    if (directory.size() + 1 > size)
    {
        return static_cast<DWORD>(directory.size() + 1);
    }
    std::copy(directory.begin(), directory.end(), buffer);
    buffer[directory.size()] = Char();
    return static_cast<DWORD>(directory.size());
}

// The module handle that GetModuleHandleA gives for no name.
HMODULE ProcessModule()
{
    // The address of a static serves as the handle: never null, the same at each call and
    // different from the other two modules. It is only compared, never read through.
    static char module;
    return reinterpret_cast<HMODULE>(&module);
}

// The module handle that LoadLibraryA gives for user32.dll.
HMODULE User32Module()
{
    static char module;
    return reinterpret_cast<HMODULE>(&module);
}

// The module handle that GetModuleHandleA gives for kernel32.dll.
HMODULE Kernel32Module()
{
    static char module;
    return reinterpret_cast<HMODULE>(&module);
}

// Shared by GetSystemDirectoryA and LoadLibraryExA, so that a path to user32.dll built from the
// answer of the first is recognised by the second.
const char kSystemFolder[] = "C:\\Windows\\system32";

// The drive that a root path of the form "X:\" names, or none.
const FakeDrive* DriveOfRoot(const MachineState& machine, const char* root)
{
    // Only the exact three-character form counts; "D:" or "D:\folder" finds no drive, even when D
    // is scripted.
    if (root == nullptr || std::strlen(root) != 3 || root[1] != ':' || root[2] != '\\')
    {
        return nullptr;
    }
    auto it = machine.drives.find(UpperCase(root[0]));
    return it == machine.drives.end() ? nullptr : &it->second;
}

// Called before the drive is looked up, so queries for absent drives are listed too. The error
// mode is kept with each query because what matters is the mode in force at that moment, not the
// one at the end of the test.
void RecordDriveQuery(MachineState& machine, const char* call, const char* root)
{
    machine.driveQueries.push_back({call, root == nullptr ? "(null)" : root, machine.errorMode});
}

// Compares without regard to case, as Windows does with paths. The map's own lookup would be
// exact, hence the walk through all entries. The pointer belongs to the machine and lasts until
// that program is removed.
const FakeProgram* FindProgram(const MachineState& machine, const std::string& path)
{
    const std::string wanted = UpperCase(path);
    for (const auto& entry : machine.programs)
    {
        if (UpperCase(entry.first) == wanted)
        {
            return &entry.second;
        }
    }
    return nullptr;
}

// A module name without an extension gets ".exe", as the system adds it.
std::string WithExecutableExtension(const std::string& name)
{
    const size_t lastSeparator = name.find_last_of("\\/");
    const size_t lastDot = name.find_last_of('.');
    // A dot before the last separator belongs to a folder: "C:\Disc.1\startup" still gets ".exe",
    // while "C:\Disc\startup.exe" stays as it is.
    if (lastDot == std::string::npos || (lastSeparator != std::string::npos && lastDot < lastSeparator))
    {
        return name + ".exe";
    }
    return name;
}

// The program that CreateProcessA runs for a command line without an application name: a
// quoted first token names it whole; an unquoted one is tried at every blank in turn, so
// "C:\Disc Folder\startup.exe" first tries C:\Disc.exe.
std::string ResolveFromCommandLine(const MachineState& machine, const std::string& commandLine)
{
    if (!commandLine.empty() && commandLine[0] == '"')
    {
        const size_t close = commandLine.find('"', 1);
        // In "C:\startup.exe" with its quotes, the closing one is at index 15 and the name takes
        // the 14 characters from index 1. With no closing quote the count is so large that substr
        // takes everything to the end.
        std::string name = WithExecutableExtension(commandLine.substr(1, close - 1));
        // An empty answer means that nothing is started. A quoted name gets this one try and no
        // shorter ones.
        return FindProgram(machine, name) != nullptr ? name : std::string();
    }
    // The end of the text counts as a stop as well, so the whole line is the last candidate.
    for (size_t end = 0; end <= commandLine.size(); ++end)
    {
        if (end != commandLine.size() && commandLine[end] != ' ')
        {
            continue;
        }
        // An empty line or a blank at its start would give an empty name, which the next step
        // would turn into ".exe".
        if (end == 0)
        {
            continue;
        }
        std::string name = WithExecutableExtension(commandLine.substr(0, end));
        // The shortest match wins: if C:\Disc.exe is scripted, it is started and C:\Disc
        // Folder\startup.exe is never tried.
        if (FindProgram(machine, name) != nullptr)
        {
            return name;
        }
    }
    return std::string();
}

// Splits a block of strings that each end in a null character, with an empty string closing the
// list: A=1, B=2 and the closing null give two entries. A block without that last null would be
// read past its end.
std::vector<std::string> ReadEnvironmentBlock(const char* block)
{
    std::vector<std::string> variables;
    while (*block != '\0')
    {
        variables.emplace_back(block);
        // The extra one steps over the terminator, to the first character of the next string or to
        // the closing null.
        block += variables.back().size() + 1;
    }
    return variables;
}

// Field by field: the padding between fields is no concern of the caller's.
bool IsZeroExceptSize(const STARTUPINFOA& info)
{
    // The size field cb is left out here; CreateProcessA records it separately as startupInfoSize.
    return info.lpReserved == nullptr && info.lpDesktop == nullptr && info.lpTitle == nullptr &&
           info.dwX == 0 && info.dwY == 0 && info.dwXSize == 0 && info.dwYSize == 0 &&
           info.dwXCountChars == 0 && info.dwYCountChars == 0 && info.dwFillAttribute == 0 &&
           info.dwFlags == 0 && info.wShowWindow == 0 && info.cbReserved2 == 0 &&
           info.lpReserved2 == nullptr && info.hStdInput == nullptr && info.hStdOutput == nullptr &&
           info.hStdError == nullptr;
}

// The machine in place, with the call recorded. A call with no machine in place is a test that
// forgot to make one: it would otherwise answer from nothing, or from another test's script.
MachineState& Answering(const char* call)
{
    // Stops the test at once and names the call.
    if (g_InPlace == nullptr)
    {
        std::fprintf(stderr, "win32host: %s called with no FakeMachine in place\n", call);
        Fail("make a win32host::FakeMachine for the test before calling Zomet's code");
    }
    // Recorded before the call does its work, so calls that go on to fail are counted too.
    g_InPlace->calls.push_back(call);
    return *g_InPlace;
}

} // namespace

// Creates the state and puts it in place for the free functions. Two machines at a time are
// refused, since those functions could not tell which one to answer from.
FakeMachine::FakeMachine() : m_State(std::make_unique<MachineState>())
{
    if (g_InPlace != nullptr)
    {
        Fail("a FakeMachine was made while another one is in place");
    }
    g_InPlace = m_State.get();
}

FakeMachine::~FakeMachine()
{
    // Cleared in the body, before the member that owns the state is destroyed, so the pointer
    // never refers to freed memory.
    g_InPlace = nullptr;
}

// No name makes both GetModuleFileNameA and GetModuleFileNameW answer 0. A name is given as UTF-8
// and converted anew at each call.
void FakeMachine::SetModuleFileName(std::optional<std::string> name)
{
    m_State->moduleFileName = std::move(name);
}

// The letter is stored in upper case, the form DriveOfRoot looks up. Adding the same letter again
// replaces the drive; no label means a drive whose volume cannot be read.
void FakeMachine::AddDrive(char letter, UINT type, std::optional<std::string> label)
{
    m_State->drives[UpperCase(letter)] = FakeDrive{type, std::move(label)};
}

// Lets a drive appear in the mask without being scripted: GetDriveTypeA then answers
// DRIVE_NO_ROOT_DIR for it.
void FakeMachine::SetDriveMask(DWORD mask)
{
    m_State->driveMask = mask;
}

void FakeMachine::SetCurrentDirectory(std::optional<std::string> directory)
{
    m_State->currentDirectory = std::move(directory);
}

void FakeMachine::AddProgram(const std::string& path, DWORD exitCode, DWORD processId)
{
    m_State->programs[path] = FakeProgram{exitCode, processId};
}

void FakeMachine::RemoveProgram(const std::string& path)
{
    // The path must be spelled as AddProgram received it; only the lookup in FindProgram ignores
    // case.
    m_State->programs.erase(path);
}

// Sets the mode as it stands before the tested code runs. Unlike SetErrorMode, it leaves no entry
// in the list of calls.
void FakeMachine::SetErrorModeInForce(UINT mode)
{
    m_State->errorMode = mode;
}

// The path is matched exactly, case included. GetFileAttributesA answers the given attributes and
// CreateFileA opens the path as a character device.
void FakeMachine::AddDevice(const std::string& path, DWORD attributes)
{
    m_State->devices[path] = attributes;
}

void FakeMachine::SetUser32Loadable(bool loadable)
{
    m_State->user32Loadable = loadable;
}

void FakeMachine::SetCodePage(UINT codePage)
{
    // Any other page would silently be treated as 1252 by the conversions, so it is refused here.
    if (codePage != 1252 && codePage != 932)
    {
        Fail("SetCodePage: only code pages 1252 and 932 are scripted");
    }
    m_State->codePage = codePage;
}

// Makes CreateFileA refuse this exact path with a sharing violation whenever some access is asked
// for.
void FakeMachine::SetFileInUse(const std::string& path)
{
    m_State->filesInUse.push_back(path);
}

void FakeMachine::SetDefaultDllDirectoriesPresent(bool present)
{
    m_State->defaultDllDirectoriesPresent = present;
}

UINT FakeMachine::ErrorModeInForce() const
{
    return m_State->errorMode;
}

// A reference to the live list: it grows with later calls and ends with the FakeMachine. The other
// getters that return references behave alike.
const std::vector<std::string>& FakeMachine::Calls() const
{
    return m_State->calls;
}

int FakeMachine::CallCount(const std::string& name) const
{
    int count = 0;
    for (const std::string& call : m_State->calls)
    {
        count += call == name ? 1 : 0;
    }
    return count;
}

const std::vector<DriveQuery>& FakeMachine::DriveQueries() const
{
    return m_State->driveQueries;
}

std::vector<std::string> FakeMachine::DrivesAsked() const
{
    std::vector<std::string> roots;
    for (const DriveQuery& query : m_State->driveQueries)
    {
        bool seen = false;
        for (const std::string& root : roots)
        {
            seen = seen || root == query.root;
        }
        if (!seen)
        {
            roots.push_back(query.root);
        }
    }
    return roots;
}

const std::vector<ProcessStart>& FakeMachine::ProcessStarts() const
{
    return m_State->processStarts;
}

const std::vector<MessageBoxShown>& FakeMachine::MessageBoxes() const
{
    return m_State->messageBoxes;
}

const std::vector<DWORD>& FakeMachine::WaitTimeouts() const
{
    return m_State->waitTimeouts;
}

const std::vector<std::string>& FakeMachine::HandlesClosed() const
{
    return m_State->handlesClosed;
}

int FakeMachine::FailedCloses() const
{
    return m_State->failedCloses;
}

bool FakeMachine::ExitCodeReadBeforeWait() const
{
    return m_State->exitCodeReadBeforeWait;
}

// Counts the handles not yet closed, to show leaks. One successful CreateProcessA adds two, for
// the process and for its thread.
int FakeMachine::OpenHandleCount() const
{
    int count = 0;
    for (const auto& entry : m_State->handles)
    {
        count += entry.second.open ? 1 : 0;
    }
    return count;
}

const std::vector<FileOpen>& FakeMachine::FileOpens() const
{
    return m_State->fileOpens;
}

const std::vector<std::string>& FakeMachine::LibrariesLoaded() const
{
    return m_State->librariesLoaded;
}

const std::string& FakeMachine::DllSearch() const
{
    return m_State->dllSearch;
}

} // namespace win32host

using win32host::Answering;
using win32host::MachineState;

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    Answering("GetModuleHandleA");
    if (moduleName == nullptr)
    {
        return win32host::ProcessModule();
    }
    // The name is matched in any case but needs its extension. Every other module counts as not
    // loaded.
    return win32host::UpperCase(moduleName) == "KERNEL32.DLL" ? win32host::Kernel32Module() : nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    MachineState& machine = Answering("GetModuleFileNameA");
    // A null module and the handle of ProcessModule mean the same program. The size of 0 is
    // settled here, so AnswerModuleName always has room for at least one character.
    if ((module != nullptr && module != win32host::ProcessModule()) || !machine.moduleFileName || size == 0)
    {
        return 0;
    }
    return win32host::AnswerModuleName(win32host::NarrowName(*machine.moduleFileName), fileName, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    MachineState& machine = Answering("GetModuleFileNameW");
    if ((module != nullptr && module != win32host::ProcessModule()) || !machine.moduleFileName || size == 0)
    {
        return 0;
    }
    return win32host::AnswerModuleName(win32host::WideName(*machine.moduleFileName), fileName, size);
}

UINT SetErrorMode(UINT mode)
{
    MachineState& machine = Answering("SetErrorMode");
    const UINT previous = machine.errorMode;
    machine.errorMode = mode;
    // The former mode is returned so that the caller can put it back, which ErrorModeInForce then
    // shows.
    return previous;
}

UINT GetDriveTypeA(LPCSTR rootPathName)
{
    MachineState& machine = Answering("GetDriveTypeA");
    win32host::RecordDriveQuery(machine, "GetDriveTypeA", rootPathName);
    const win32host::FakeDrive* drive = win32host::DriveOfRoot(machine, rootPathName);
    // A null or malformed root gives the same answer as a letter with no drive.
    return drive == nullptr ? DRIVE_NO_ROOT_DIR : drive->type;
}

BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemNameBuffer, DWORD fileSystemNameSize)
{
    MachineState& machine = Answering("GetVolumeInformationA");
    win32host::RecordDriveQuery(machine, "GetVolumeInformationA", rootPathName);
    const win32host::FakeDrive* drive = win32host::DriveOfRoot(machine, rootPathName);
    // A drive can exist and still fail here: without a label it stands for one with no readable
    // volume, while GetDriveTypeA still gives its type.
    if (drive == nullptr || !drive->label)
    {
        return FALSE;
    }
    const std::string& label = *drive->label;
    if (volumeNameBuffer != nullptr)
    {
        // A buffer too small for the label and its terminator fails the whole call before any
        // output is written.
        if (label.size() + 1 > volumeNameSize)
        {
            return FALSE;
        }
        std::memcpy(volumeNameBuffer, label.c_str(), label.size() + 1);
    }
    if (volumeSerialNumber != nullptr)
    {
        *volumeSerialNumber = 0x12345678u;
    }
    if (maximumComponentLength != nullptr)
    {
        *maximumComponentLength = 255;
    }
    if (fileSystemFlags != nullptr)
    {
        *fileSystemFlags = 0;
    }
    // Five bytes hold "CDFS" and its terminator. A smaller buffer is left alone, and the call
    // still succeeds.
    if (fileSystemNameBuffer != nullptr && fileSystemNameSize >= 5)
    {
        std::memcpy(fileSystemNameBuffer, "CDFS", 5);
    }
    return TRUE;
}

DWORD GetLogicalDrives(void)
{
    const MachineState& machine = Answering("GetLogicalDrives");
    if (machine.driveMask)
    {
        return *machine.driveMask;
    }
    DWORD mask = 0;
    for (const auto& entry : machine.drives)
    {
        // AddDrive takes any character as a letter; this keeps the shift below within bits 0 to
        // 25. Drives C and D give the mask 0xC.
        if (entry.first >= 'A' && entry.first <= 'Z')
        {
            mask |= 1u << (entry.first - 'A');
        }
    }
    return mask;
}

DWORD GetFileAttributesA(LPCSTR fileName)
{
    const MachineState& machine = Answering("GetFileAttributesA");
    if (fileName == nullptr)
    {
        return INVALID_FILE_ATTRIBUTES;
    }
    // Scripted devices come first. Every other path goes unchanged to stat, so it names a real
    // file or folder of the computer that runs the test.
    const auto device = machine.devices.find(fileName);
    if (device != machine.devices.end())
    {
        return device->second;
    }
    struct stat status;
    if (stat(fileName, &status) != 0)
    {
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD, HANDLE)
{
    MachineState& machine = Answering("CreateFileA");
    // Recorded before any check, so refused opens, and those with a null name, are listed as well.
    machine.fileOpens.push_back(
        {fileName != nullptr ? fileName : "(null)", desiredAccess, shareMode, creationDisposition});
    if (fileName == nullptr || creationDisposition != OPEN_EXISTING)
    {
        return INVALID_HANDLE_VALUE;
    }
    // An open that asks for no access at all passes even when the file is in use, as on Windows,
    // where sharing is checked against reading, writing and deleting.
    if (desiredAccess != 0 &&
        std::find(machine.filesInUse.begin(), machine.filesInUse.end(), fileName) != machine.filesInUse.end())
    {
        machine.lastError = ERROR_SHARING_VIOLATION;
        return INVALID_HANDLE_VALUE;
    }
    // Only the type of the file is kept. Nothing is opened on the computer that runs the test, so
    // an unclosed handle shows only in OpenHandleCount.
    win32host::HandleState state;
    struct stat status;
    if (machine.devices.count(fileName) != 0)
    {
        state.fileType = FILE_TYPE_CHAR;
    }
    else if (stat(fileName, &status) == 0 && S_ISREG(status.st_mode))
    {
        state.fileType = FILE_TYPE_DISK;
    }
    else
    {
        // A folder needs FILE_FLAG_BACKUP_SEMANTICS, which Zomet never asks for.
        return INVALID_HANDLE_VALUE;
    }
    return machine.NewHandle(state);
}

DWORD GetLastError(void)
{
    return Answering("GetLastError").lastError;
}

DWORD GetFileType(HANDLE file)
{
    const MachineState& machine = Answering("GetFileType");
    const auto it = machine.handles.find(file);
    // A closed handle answers as an unknown one does.
    return it == machine.handles.end() || !it->second.open ? FILE_TYPE_UNKNOWN : it->second.fileType;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    const MachineState& machine = Answering("GetCurrentDirectoryA");
    if (!machine.currentDirectory)
    {
        return 0;
    }
    return win32host::AnswerDirectory(win32host::NarrowName(*machine.currentDirectory), buffer, bufferLength);
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer)
{
    const MachineState& machine = Answering("GetCurrentDirectoryW");
    if (!machine.currentDirectory)
    {
        return 0;
    }
    return win32host::AnswerDirectory(win32host::WideName(*machine.currentDirectory), buffer, bufferLength);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteText, int multiByteLength,
                        LPWSTR wideText, int wideLength)
{
    Answering("MultiByteToWideChar");
    // Uses beyond the scripted ones stop the test rather than get an invented answer.
    if (codePage != CP_ACP || flags != 0 || multiByteText == nullptr || wideLength < 0)
    {
        win32host::Fail("MultiByteToWideChar: only CP_ACP without flags is scripted");
    }
    // A length of -1: the text and its terminator.
    const size_t length =
        multiByteLength < 0 ? std::strlen(multiByteText) + 1 : static_cast<size_t>(multiByteLength);
    // Built with an explicit length, so the terminator counted for a length of -1 is converted
    // too: "abc" gives 4 wide characters, the last one null.
    const std::string text(multiByteText, length);
    std::wstring wide;
    if (win32host::g_InPlace->codePage == 932)
    {
        wide = win32host::Read932(text);
    }
    else
    {
        for (const char c : text)
        {
            // Through unsigned char first: a negative char would otherwise be widened with its
            // sign, and 0xE9 would not become U+00E9.
            wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
    }
    // A wide length of 0 asks only for the size needed; wideText is not touched and may be null.
    if (wideLength == 0)
    {
        return static_cast<int>(wide.size());
    }
    if (wide.size() > static_cast<size_t>(wideLength))
    {
        return 0; // ERROR_INSUFFICIENT_BUFFER
    }
    std::copy(wide.begin(), wide.end(), wideText);
    return static_cast<int>(wide.size());
}

BOOL IsDBCSLeadByte(BYTE testChar)
{
    const MachineState& machine = Answering("IsDBCSLeadByte");
    // Code page 1252 has no lead bytes, so the answer there is FALSE for every byte.
    return machine.codePage == 932 && win32host::IsLeadByteOf932(testChar) ? TRUE : FALSE;
}

// Writes down the request in full, looks for a scripted program to match it, and on success gives
// out a process and a thread handle. Nothing really runs: the exit code is known from the start
// and is only held back until the caller has waited.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation)
{
    MachineState& machine = Answering("CreateProcessA");
    win32host::ProcessStart start;
    if (applicationName != nullptr)
    {
        start.applicationName = applicationName;
    }
    start.commandLine = commandLine != nullptr ? commandLine : "";
    start.processAttributesNull = processAttributes == nullptr;
    start.threadAttributesNull = threadAttributes == nullptr;
    start.inheritHandles = inheritHandles;
    start.creationFlags = creationFlags;
    if (environment != nullptr)
    {
        start.environment = win32host::ReadEnvironmentBlock(static_cast<const char*>(environment));
    }
    if (currentDirectory != nullptr)
    {
        start.currentDirectory = currentDirectory;
    }
    if (startupInfo != nullptr)
    {
        start.startupInfoSize = startupInfo->cb;
        start.startupInfoOtherwiseZero = win32host::IsZeroExceptSize(*startupInfo);
    }
    // Taken at the moment of the start, because a new process inherits the error mode of the one
    // that starts it.
    start.errorMode = machine.errorMode;

    if (applicationName != nullptr)
    {
        // An application name is taken as it stands: no extension is added and blanks do not split
        // it. The command line then plays no part in the choice.
        start.started = win32host::FindProgram(machine, applicationName) != nullptr ? applicationName : "";
    }
    else if (commandLine != nullptr)
    {
        start.started = win32host::ResolveFromCommandLine(machine, commandLine);
    }

    const win32host::FakeProgram* program =
        start.started.empty() ? nullptr : win32host::FindProgram(machine, start.started);
    if (program == nullptr || processInformation == nullptr)
    {
        // Also covers a program that was found but had no PROCESS_INFORMATION to fill: an empty
        // name in the record means that nothing was started.
        start.started.clear();
        machine.processStarts.push_back(start);
        return FALSE;
    }
    win32host::HandleState process;
    process.isProcess = true;
    process.exitCode = program->exitCode;
    processInformation->hProcess = machine.NewHandle(process);
    // A default state, neither process nor file, which is why CloseHandle lists this handle as
    // "thread".
    processInformation->hThread = machine.NewHandle(win32host::HandleState());
    processInformation->dwProcessId = program->processId;
    // Derived from the process id, so that the two always differ: 100 gives 101.
    processInformation->dwThreadId = program->processId + 1;
    machine.processStarts.push_back(start);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    MachineState& machine = Answering("WaitForSingleObject");
    // Every timeout is kept, also that of a wait on a bad handle.
    machine.waitTimeouts.push_back(milliseconds);
    auto it = machine.handles.find(handle);
    if (it == machine.handles.end() || !it->second.open)
    {
        return 0xFFFFFFFFu; // failed
    }
    // Only an unlimited wait outlasts the scripted program.
    if (milliseconds != INFINITE)
    {
        return 0x102u; // timed out
    }
    // From here on GetExitCodeProcess gives the scripted exit code.
    it->second.waited = true;
    return 0; // signalled
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    MachineState& machine = Answering("GetExitCodeProcess");
    auto it = machine.handles.find(process);
    // A thread or file handle is refused as well, which shows when a caller mixes up the two
    // handles of a started process.
    if (it == machine.handles.end() || !it->second.open || !it->second.isProcess)
    {
        return FALSE;
    }
    if (!it->second.waited)
    {
        machine.exitCodeReadBeforeWait = true;
        *exitCode = 259; // still running
        return TRUE;
    }
    *exitCode = it->second.exitCode;
    return TRUE;
}

BOOL CloseHandle(HANDLE object)
{
    MachineState& machine = Answering("CloseHandle");
    auto it = machine.handles.find(object);
    if (it == machine.handles.end() || !it->second.open)
    {
        // Counts second closes and handles the machine never gave out, INVALID_HANDLE_VALUE and
        // null among them.
        ++machine.failedCloses;
        return FALSE;
    }
    it->second.open = false;
    // A handle from CreateFileA always has the disk or the character type, so an unknown type on a
    // handle that is no process leaves only the thread.
    machine.handlesClosed.push_back(it->second.isProcess                       ? "process"
                                    : it->second.fileType != FILE_TYPE_UNKNOWN ? "file"
                                                                               : "thread");
    return TRUE;
}

namespace
{

// Zomet reaches it only through GetProcAddress of the user32.dll that LoadLibraryA gave.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    MachineState& machine = Answering("MessageBoxA");
    win32host::MessageBoxShown box;
    box.owner = owner;
    box.text = text != nullptr ? text : "";
    if (caption != nullptr)
    {
        box.caption = caption;
    }
    box.type = type;
    machine.messageBoxes.push_back(box);
    // Answers at once as if OK had been pressed, whatever buttons the type asks for.
    return 1; // OK
}

} // namespace

HMODULE LoadLibraryA(LPCSTR fileName)
{
    MachineState& machine = Answering("LoadLibraryA");
    std::string name = fileName != nullptr ? fileName : "(null)";
    // Recorded before the name is changed to lower case, so the test sees the spelling the caller
    // used.
    machine.librariesLoaded.push_back(name);
    for (char& c : name)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Only the bare name is known here; a full path to user32.dll is recognised by LoadLibraryExA
    // alone.
    return name == "user32.dll" && machine.user32Loadable ? win32host::User32Module() : nullptr;
}

// Records the name together with the flags, for example "user32.dll 0x800", so that a test can
// check where the search was allowed to look.
HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE, DWORD flags)
{
    MachineState& machine = Answering("LoadLibraryExA");
    const std::string name = fileName != nullptr ? fileName : "(null)";
    char hex[16];
    std::snprintf(hex, sizeof hex, " 0x%X", static_cast<unsigned int>(flags));
    machine.librariesLoaded.push_back(name + hex);
    const std::string upper = win32host::UpperCase(name);
    // Accepts the bare name or the full path in the system folder, in any case; a user32.dll in
    // another folder is not found.
    const bool user32 = upper == "USER32.DLL" ||
                        upper == win32host::UpperCase(std::string(win32host::kSystemFolder) + "\\user32.dll");
    return user32 && machine.user32Loadable ? win32host::User32Module() : nullptr;
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    Answering("GetSystemDirectoryA");
    const size_t length = std::strlen(win32host::kSystemFolder);
    // The folder has 19 characters: too small a buffer gives 20, the size needed, and a large
    // enough one gives 19, without the terminator.
    if (buffer == nullptr || size < length + 1)
    {
        return static_cast<UINT>(length + 1);
    }
    std::memcpy(buffer, win32host::kSystemFolder, length + 1);
    return static_cast<UINT>(length);
}

namespace
{

BOOL WINAPI SetDefaultDllDirectories(DWORD flags)
{
    MachineState& machine = Answering("SetDefaultDllDirectories");
    char text[48];
    // Only the flags are noted, for DllSearch; LoadLibraryA and LoadLibraryExA do not change their
    // answers by them.
    std::snprintf(text, sizeof text, "SetDefaultDllDirectories 0x%X", static_cast<unsigned int>(flags));
    machine.dllSearch = text;
    return TRUE;
}

BOOL WINAPI SetDllDirectoryA(LPCSTR pathName)
{
    MachineState& machine = Answering("SetDllDirectoryA");
    // Null and an empty text are kept apart because they mean different things to Windows: null
    // restores the default search, an empty text takes the current directory out of it.
    machine.dllSearch =
        pathName == nullptr ? "SetDllDirectoryA null" : "SetDllDirectoryA '" + std::string(pathName) + "'";
    return TRUE;
}

} // namespace

// Hands out a function only for the right pair of module and name. The three functions lie in
// unnamed namespaces, so code in other files can reach them only through this call. Names are
// compared exactly, as Windows compares export names.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    const MachineState& machine = Answering("GetProcAddress");
    if (procName == nullptr)
    {
        return nullptr;
    }
    if (module == win32host::User32Module() && std::strcmp(procName, "MessageBoxA") == 0)
    {
        // The step through a plain function pointer type keeps compilers from warning about a cast
        // between unlike function types. The caller must cast back to the true type before
        // calling.
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&MessageBoxA));
    }
    // With the function scripted as absent, the lookup falls through to null, as on a system that
    // lacks it, while SetDllDirectoryA below is still found.
    if (module == win32host::Kernel32Module() && std::strcmp(procName, "SetDefaultDllDirectories") == 0 &&
        machine.defaultDllDirectoriesPresent)
    {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&SetDefaultDllDirectories));
    }
    if (module == win32host::Kernel32Module() && std::strcmp(procName, "SetDllDirectoryA") == 0)
    {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&SetDllDirectoryA));
    }
    return nullptr;
}
