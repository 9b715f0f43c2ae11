// The Win32 calls of fake_win32.h, answered from the scripted machine. Each call behaves as the
// Windows call does for the cases Zomet can meet, including its answers to buffers that are
// too small, so that Zomet's handling of those answers is tested against the system's rules.
#include "fake_machine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

namespace win32host
{

struct FakeDrive
{
    UINT type = DRIVE_FIXED;
    std::optional<std::string> label; // none: no readable volume
};

struct FakeProgram
{
    DWORD exitCode = 0;
    DWORD processId = 0;
};

struct HandleState
{
    bool open = true;
    bool isProcess = false;
    bool waited = false;
    DWORD exitCode = 0;
};

struct MachineState
{
    // What the system answers.
    std::optional<std::string> moduleFileName = std::string("C:\\Zomet.exe");
    std::map<char, FakeDrive> drives; // by upper-case letter
    std::optional<DWORD> driveMask;
    std::optional<std::string> currentDirectory = std::string("C:\\");
    std::vector<std::string> environment = {"PATH=C:\\Windows"};
    std::map<std::string, FakeProgram> programs;
    UINT errorMode = 0;

    // What was asked and done.
    std::vector<std::string> calls;
    std::vector<DriveQuery> driveQueries;
    std::vector<ProcessStart> processStarts;
    std::vector<MessageBoxShown> messageBoxes;
    std::vector<DWORD> waitTimeouts;
    std::vector<std::string> handlesClosed;
    int failedCloses = 0;
    bool exitCodeReadBeforeWait = false;

    // Kept by the calls.
    std::map<HANDLE, HandleState> handles;
    std::vector<std::unique_ptr<std::vector<char>>> environmentBlocks; // handed out, not yet freed
    std::deque<char> handleObjects; // a handle is the address of one of these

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

MachineState* g_InPlace = nullptr;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "win32host: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

char UpperCase(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string UpperCase(std::string text)
{
    for (char& c : text)
    {
        c = UpperCase(c);
    }
    return text;
}

// The module handle that GetModuleHandleA gives for no name.
HMODULE ProcessModule()
{
    static char module;
    return reinterpret_cast<HMODULE>(&module);
}

// The drive that a root path of the form "X:\" names, or none.
const FakeDrive* DriveOfRoot(const MachineState& machine, const char* root)
{
    if (root == nullptr || std::strlen(root) != 3 || root[1] != ':' || root[2] != '\\')
    {
        return nullptr;
    }
    auto it = machine.drives.find(UpperCase(root[0]));
    return it == machine.drives.end() ? nullptr : &it->second;
}

void RecordDriveQuery(MachineState& machine, const char* call, const char* root)
{
    machine.driveQueries.push_back({call, root == nullptr ? "(null)" : root, machine.errorMode});
}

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
        std::string name = WithExecutableExtension(commandLine.substr(1, close - 1));
        return FindProgram(machine, name) != nullptr ? name : std::string();
    }
    for (size_t end = 0; end <= commandLine.size(); ++end)
    {
        if (end != commandLine.size() && commandLine[end] != ' ')
        {
            continue;
        }
        if (end == 0)
        {
            continue;
        }
        std::string name = WithExecutableExtension(commandLine.substr(0, end));
        if (FindProgram(machine, name) != nullptr)
        {
            return name;
        }
    }
    return std::string();
}

std::vector<std::string> ReadEnvironmentBlock(const char* block)
{
    std::vector<std::string> variables;
    while (*block != '\0')
    {
        variables.emplace_back(block);
        block += variables.back().size() + 1;
    }
    return variables;
}

// Field by field: the padding between fields is no concern of the caller's.
bool IsZeroExceptSize(const STARTUPINFOA& info)
{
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
    if (g_InPlace == nullptr)
    {
        std::fprintf(stderr, "win32host: %s called with no FakeMachine in place\n", call);
        Fail("make a win32host::FakeMachine for the test before calling Zomet's code");
    }
    g_InPlace->calls.push_back(call);
    return *g_InPlace;
}

} // namespace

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
    g_InPlace = nullptr;
}

void FakeMachine::SetModuleFileName(std::optional<std::string> name)
{
    m_State->moduleFileName = std::move(name);
}

void FakeMachine::AddDrive(char letter, UINT type, std::optional<std::string> label)
{
    m_State->drives[UpperCase(letter)] = FakeDrive{type, std::move(label)};
}

void FakeMachine::SetDriveMask(DWORD mask)
{
    m_State->driveMask = mask;
}

void FakeMachine::SetCurrentDirectory(std::optional<std::string> directory)
{
    m_State->currentDirectory = std::move(directory);
}

void FakeMachine::SetEnvironment(std::vector<std::string> variables)
{
    m_State->environment = std::move(variables);
}

void FakeMachine::AddProgram(const std::string& path, DWORD exitCode, DWORD processId)
{
    m_State->programs[path] = FakeProgram{exitCode, processId};
}

void FakeMachine::RemoveProgram(const std::string& path)
{
    m_State->programs.erase(path);
}

void FakeMachine::SetErrorModeInForce(UINT mode)
{
    m_State->errorMode = mode;
}

UINT FakeMachine::ErrorModeInForce() const
{
    return m_State->errorMode;
}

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

int FakeMachine::OpenHandleCount() const
{
    int count = 0;
    for (const auto& entry : m_State->handles)
    {
        count += entry.second.open ? 1 : 0;
    }
    return count;
}

int FakeMachine::OutstandingEnvironmentBlocks() const
{
    return static_cast<int>(m_State->environmentBlocks.size());
}

} // namespace win32host

using win32host::Answering;
using win32host::MachineState;

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    Answering("GetModuleHandleA");
    return moduleName == nullptr ? win32host::ProcessModule() : nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    MachineState& machine = Answering("GetModuleFileNameA");
    if ((module != nullptr && module != win32host::ProcessModule()) || !machine.moduleFileName || size == 0)
    {
        return 0;
    }
    const std::string& name = *machine.moduleFileName;
    if (name.size() < size)
    {
        std::memcpy(fileName, name.c_str(), name.size() + 1);
        return static_cast<DWORD>(name.size());
    }
    // A name that does not fit is cut to the buffer's size and, as older systems do, left
    // without a terminator; the result is the size.
    std::memcpy(fileName, name.data(), size);
    return size;
}

UINT SetErrorMode(UINT mode)
{
    MachineState& machine = Answering("SetErrorMode");
    const UINT previous = machine.errorMode;
    machine.errorMode = mode;
    return previous;
}

UINT GetDriveTypeA(LPCSTR rootPathName)
{
    MachineState& machine = Answering("GetDriveTypeA");
    win32host::RecordDriveQuery(machine, "GetDriveTypeA", rootPathName);
    const win32host::FakeDrive* drive = win32host::DriveOfRoot(machine, rootPathName);
    return drive == nullptr ? DRIVE_NO_ROOT_DIR : drive->type;
}

BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemNameBuffer, DWORD fileSystemNameSize)
{
    MachineState& machine = Answering("GetVolumeInformationA");
    win32host::RecordDriveQuery(machine, "GetVolumeInformationA", rootPathName);
    const win32host::FakeDrive* drive = win32host::DriveOfRoot(machine, rootPathName);
    if (drive == nullptr || !drive->label)
    {
        return FALSE;
    }
    const std::string& label = *drive->label;
    if (volumeNameBuffer != nullptr)
    {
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
        if (entry.first >= 'A' && entry.first <= 'Z')
        {
            mask |= 1u << (entry.first - 'A');
        }
    }
    return mask;
}

LPCH GetEnvironmentStrings(void)
{
    MachineState& machine = Answering("GetEnvironmentStrings");
    auto block = std::make_unique<std::vector<char>>();
    for (const std::string& variable : machine.environment)
    {
        block->insert(block->end(), variable.c_str(), variable.c_str() + variable.size() + 1);
    }
    block->push_back('\0');
    if (machine.environment.empty())
    {
        block->push_back('\0');
    }
    LPCH result = block->data();
    machine.environmentBlocks.push_back(std::move(block));
    return result;
}

BOOL FreeEnvironmentStringsA(LPCH environment)
{
    MachineState& machine = Answering("FreeEnvironmentStringsA");
    for (auto it = machine.environmentBlocks.begin(); it != machine.environmentBlocks.end(); ++it)
    {
        if ((*it)->data() == environment)
        {
            machine.environmentBlocks.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    const MachineState& machine = Answering("GetCurrentDirectoryA");
    if (!machine.currentDirectory)
    {
        return 0;
    }
    const std::string& directory = *machine.currentDirectory;
    // Too small a buffer is left alone and the answer is the size needed, terminator included.
    if (directory.size() + 1 > bufferLength)
    {
        return static_cast<DWORD>(directory.size() + 1);
    }
    std::memcpy(buffer, directory.c_str(), directory.size() + 1);
    return static_cast<DWORD>(directory.size());
}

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
        for (const auto& block : machine.environmentBlocks)
        {
            start.environmentFromSystem = start.environmentFromSystem || block->data() == environment;
        }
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
    start.errorMode = machine.errorMode;

    if (applicationName != nullptr)
    {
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
        start.started.clear();
        machine.processStarts.push_back(start);
        return FALSE;
    }
    win32host::HandleState process;
    process.isProcess = true;
    process.exitCode = program->exitCode;
    processInformation->hProcess = machine.NewHandle(process);
    processInformation->hThread = machine.NewHandle(win32host::HandleState());
    processInformation->dwProcessId = program->processId;
    processInformation->dwThreadId = program->processId + 1;
    machine.processStarts.push_back(start);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    MachineState& machine = Answering("WaitForSingleObject");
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
    it->second.waited = true;
    return 0; // signalled
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    MachineState& machine = Answering("GetExitCodeProcess");
    auto it = machine.handles.find(process);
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
        ++machine.failedCloses;
        return FALSE;
    }
    it->second.open = false;
    machine.handlesClosed.push_back(it->second.isProcess ? "process" : "thread");
    return TRUE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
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
    return 1; // OK
}
