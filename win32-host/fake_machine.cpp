// The Win32 calls of fake_win32.h, answered from the scripted machine. Each call behaves as the
// Windows call does for the cases Zomet can meet, including its answers to buffers that are
// too small, so that Zomet's handling of those answers is tested against the system's rules.
#include "fake_machine.h"

#include <cctype>
#include <cstring>

#include <sys/stat.h>

namespace win32host
{
namespace
{

std::unique_ptr<FakeMachine> g_Machine;

std::string UpperCase(std::string text)
{
    for (char& c : text)
    {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The drive that a root path of the form "X:\" names, or none.
const FakeDrive* DriveOfRoot(const FakeMachine& machine, const char* root)
{
    if (root == nullptr || std::strlen(root) != 3 || root[1] != ':' || root[2] != '\\')
    {
        return nullptr;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
    auto it = machine.drives.find(letter);
    return it == machine.drives.end() ? nullptr : &it->second;
}

void RecordDriveQuery(FakeMachine& machine, const char* call, const char* root)
{
    machine.calls.push_back(call);
    machine.driveQueries.push_back({call, root == nullptr ? "(null)" : root, machine.errorMode});
}

const FakeProgram* FindProgram(const FakeMachine& machine, const std::string& path)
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
std::string ResolveFromCommandLine(const FakeMachine& machine, const std::string& commandLine)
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

} // namespace

void FakeMachine::AddDrive(char letter, UINT type, const std::string& label)
{
    FakeDrive drive;
    drive.type = type;
    drive.label = label;
    drives[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = drive;
}

void FakeMachine::AddDriveWithoutVolume(char letter, UINT type)
{
    AddDrive(letter, type, "");
    drives[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))].volumeReadable = false;
}

void FakeMachine::AddProgram(const std::string& path, DWORD exitCode, DWORD processId)
{
    programs[path] = FakeProgram{exitCode, processId};
}

int FakeMachine::OpenHandleCount() const
{
    int count = 0;
    for (const auto& entry : handles)
    {
        count += entry.second.open ? 1 : 0;
    }
    return count;
}

std::vector<std::string> FakeMachine::DrivesAsked() const
{
    std::vector<std::string> roots;
    for (const DriveQuery& query : driveQueries)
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

int FakeMachine::CallCount(const std::string& name) const
{
    int count = 0;
    for (const std::string& call : calls)
    {
        count += call == name ? 1 : 0;
    }
    return count;
}

HANDLE FakeMachine::NewHandle(const HandleState& state)
{
    m_HandleObjects.push_back('\0');
    HANDLE handle = &m_HandleObjects.back();
    handles[handle] = state;
    return handle;
}

FakeMachine& Machine()
{
    if (!g_Machine)
    {
        g_Machine = std::make_unique<FakeMachine>();
    }
    return *g_Machine;
}

void ResetMachine()
{
    g_Machine = std::make_unique<FakeMachine>();
}

HMODULE User32Module()
{
    static char module;
    return reinterpret_cast<HMODULE>(&module);
}

HMODULE ProcessModule()
{
    static char module;
    return reinterpret_cast<HMODULE>(&module);
}

} // namespace win32host

using win32host::FakeMachine;
using win32host::Machine;

LPSTR GetCommandLineA(void)
{
    FakeMachine& machine = Machine();
    machine.calls.push_back("GetCommandLineA");
    return &machine.commandLine[0];
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    Machine().calls.push_back("GetModuleHandleA");
    return moduleName == nullptr ? win32host::ProcessModule() : nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    FakeMachine& machine = Machine();
    machine.calls.push_back("GetModuleFileNameA");
    if ((module != nullptr && module != win32host::ProcessModule()) || !machine.moduleFileNameReadable ||
        size == 0)
    {
        return 0;
    }
    const std::string& name = machine.moduleFileName;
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
    FakeMachine& machine = Machine();
    machine.calls.push_back("SetErrorMode");
    const UINT previous = machine.errorMode;
    machine.errorMode = mode;
    return previous;
}

UINT GetDriveTypeA(LPCSTR rootPathName)
{
    FakeMachine& machine = Machine();
    win32host::RecordDriveQuery(machine, "GetDriveTypeA", rootPathName);
    const win32host::FakeDrive* drive = win32host::DriveOfRoot(machine, rootPathName);
    return drive == nullptr ? DRIVE_NO_ROOT_DIR : drive->type;
}

BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemNameBuffer, DWORD fileSystemNameSize)
{
    FakeMachine& machine = Machine();
    win32host::RecordDriveQuery(machine, "GetVolumeInformationA", rootPathName);
    const win32host::FakeDrive* drive = win32host::DriveOfRoot(machine, rootPathName);
    if (drive == nullptr || !drive->volumeReadable)
    {
        return FALSE;
    }
    if (volumeNameBuffer != nullptr)
    {
        if (drive->label.size() + 1 > volumeNameSize)
        {
            return FALSE;
        }
        std::memcpy(volumeNameBuffer, drive->label.c_str(), drive->label.size() + 1);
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
    FakeMachine& machine = Machine();
    machine.calls.push_back("GetLogicalDrives");
    if (machine.hasDriveMask)
    {
        return machine.driveMask;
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

DWORD GetFileAttributesA(LPCSTR fileName)
{
    FakeMachine& machine = Machine();
    machine.calls.push_back("GetFileAttributesA");
    if (fileName == nullptr)
    {
        return INVALID_FILE_ATTRIBUTES;
    }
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
    FakeMachine& machine = Machine();
    machine.calls.push_back("CreateFileA");
    win32host::FileOpen open;
    open.fileName = fileName != nullptr ? fileName : "(null)";
    open.desiredAccess = desiredAccess;
    open.shareMode = shareMode;
    open.creationDisposition = creationDisposition;
    machine.fileOpens.push_back(open);
    if (fileName == nullptr || creationDisposition != OPEN_EXISTING)
    {
        return INVALID_HANDLE_VALUE;
    }
    FakeMachine::HandleState state;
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

DWORD GetFileType(HANDLE file)
{
    FakeMachine& machine = Machine();
    machine.calls.push_back("GetFileType");
    const auto it = machine.handles.find(file);
    return it == machine.handles.end() || !it->second.open ? FILE_TYPE_UNKNOWN : it->second.fileType;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    FakeMachine& machine = Machine();
    machine.calls.push_back("GetCurrentDirectoryA");
    if (!machine.currentDirectoryReadable)
    {
        return 0;
    }
    const std::string& directory = machine.currentDirectory;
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
    FakeMachine& machine = Machine();
    machine.calls.push_back("CreateProcessA");
    win32host::ProcessStart start;
    start.hasApplicationName = applicationName != nullptr;
    start.applicationName = applicationName != nullptr ? applicationName : "";
    start.commandLine = commandLine != nullptr ? commandLine : "";
    start.processAttributesNull = processAttributes == nullptr;
    start.threadAttributesNull = threadAttributes == nullptr;
    start.inheritHandles = inheritHandles;
    start.creationFlags = creationFlags;
    if (environment != nullptr)
    {
        start.environment = win32host::ReadEnvironmentBlock(static_cast<const char*>(environment));
    }
    else
    {
        start.environmentNull = true;
        start.environment = machine.environment;
    }
    start.hasCurrentDirectory = currentDirectory != nullptr;
    start.currentDirectory = currentDirectory != nullptr ? currentDirectory : "";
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
    FakeMachine::HandleState process;
    process.isProcess = true;
    process.exitCode = program->exitCode;
    processInformation->hProcess = machine.NewHandle(process);
    processInformation->hThread = machine.NewHandle(FakeMachine::HandleState());
    processInformation->dwProcessId = program->processId;
    processInformation->dwThreadId = program->processId + 1;
    machine.processStarts.push_back(start);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    FakeMachine& machine = Machine();
    machine.calls.push_back("WaitForSingleObject");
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
    FakeMachine& machine = Machine();
    machine.calls.push_back("GetExitCodeProcess");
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
    FakeMachine& machine = Machine();
    machine.calls.push_back("CloseHandle");
    auto it = machine.handles.find(object);
    if (it == machine.handles.end() || !it->second.open)
    {
        ++machine.failedCloses;
        return FALSE;
    }
    it->second.open = false;
    machine.handlesClosed.push_back(it->second.isProcess                       ? "process"
                                    : it->second.fileType != FILE_TYPE_UNKNOWN ? "file"
                                                                               : "thread");
    return TRUE;
}

namespace
{

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    FakeMachine& machine = Machine();
    machine.calls.push_back("MessageBoxA");
    win32host::MessageBoxShown box;
    box.owner = owner;
    box.text = text != nullptr ? text : "";
    box.hasCaption = caption != nullptr;
    box.caption = caption != nullptr ? caption : "";
    box.type = type;
    machine.messageBoxes.push_back(box);
    return 1; // OK
}

} // namespace

HMODULE LoadLibraryA(LPCSTR fileName)
{
    FakeMachine& machine = Machine();
    machine.calls.push_back("LoadLibraryA");
    machine.librariesLoaded.push_back(fileName != nullptr ? fileName : "(null)");
    std::string name = fileName != nullptr ? fileName : "";
    for (char& c : name)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name == "user32.dll" && machine.user32Loadable ? win32host::User32Module() : nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    Machine().calls.push_back("GetProcAddress");
    if (module != win32host::User32Module() || procName == nullptr ||
        std::strcmp(procName, "MessageBoxA") != 0)
    {
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&MessageBoxA));
}
