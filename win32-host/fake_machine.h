// The scripted machine behind win32-host's Win32 calls: a test double of the platform for Zomet's
// native unit tests. A test resets it, scripts what the system would answer (the program's own
// file name, the drives, the current directory and environment, the programs that can be
// started), runs Zomet's code, and then reads what was asked and done: every call by name, every
// drive query with the root it named and the error mode then in force, every process start with
// all it was handed, every message box, the order in which handles were closed, and the handles
// still open.
//
// One machine per process; not for use from more than one thread.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_win32.h"

namespace win32host
{

struct FakeDrive
{
    UINT type = DRIVE_FIXED;
    bool volumeReadable = true; // false: a drive without a medium, or one that cannot be read
    std::string label;
};

struct FakeProgram
{
    DWORD exitCode = 0;
    DWORD processId = 0;
};

// One GetDriveTypeA or GetVolumeInformationA call.
struct DriveQuery
{
    std::string call;
    std::string root; // "(null)" for a null root
    UINT errorMode;   // the error mode in force when the query was made
};

// One CreateFileA call.
struct FileOpen
{
    std::string fileName;
    DWORD desiredAccess = 0;
    DWORD shareMode = 0;
    DWORD creationDisposition = 0;
};

// One CreateProcessA call, with all it was handed.
struct ProcessStart
{
    std::string applicationName;
    std::string commandLine;
    // The variables the program started with: those of the block passed, or with none, the
    // machine's own, which the program then inherits.
    std::vector<std::string> environment;
    bool environmentNull = false; // no block passed
    std::string currentDirectory;
    // The program the system ran (resolved as CreateProcessA resolves it); empty when the
    // creation failed.
    std::string started;
    BOOL inheritHandles = FALSE;
    DWORD creationFlags = 0;
    DWORD startupInfoSize = 0;
    UINT errorMode = 0; // in force when the call was made
    bool hasApplicationName = false;
    bool processAttributesNull = false;
    bool threadAttributesNull = false;
    bool hasCurrentDirectory = false;
    bool startupInfoOtherwiseZero = false;
};

struct MessageBoxShown
{
    HWND owner = nullptr;
    std::string text;
    bool hasCaption = false;
    std::string caption;
    UINT type = 0;
};

class FakeMachine
{
  public:
    // --- what the system answers ---
    std::string moduleFileName = "C:\\Zomet.exe";
    bool moduleFileNameReadable = true;
    std::string commandLine = "Zomet.exe";
    std::map<char, FakeDrive> drives; // by upper-case letter
    // GetLogicalDrives gives this mask when set, else the mask of the drives above.
    bool hasDriveMask = false;
    DWORD driveMask = 0;
    std::string currentDirectory = "C:\\";
    bool currentDirectoryReadable = true;
    std::vector<std::string> environment = {"PATH=C:\\Windows"};
    // Programs that CreateProcessA can start, by full path (matched without regard to case).
    std::map<std::string, FakeProgram> programs;
    UINT errorMode = 0;
    bool user32Loadable = true; // false: LoadLibraryA("user32.dll") fails
    // Paths that are devices (as NUL, CON or COM1 are in every folder), with the attributes
    // GetFileAttributesA gives for them; CreateFileA opens them as character devices.
    std::map<std::string, DWORD> devices;

    void AddDrive(char letter, UINT type, const std::string& label);
    void AddDriveWithoutVolume(char letter, UINT type);
    void AddProgram(const std::string& path, DWORD exitCode, DWORD processId);

    // --- what was asked and done ---
    std::vector<std::string> calls; // every Win32 call by name, in order
    std::vector<DriveQuery> driveQueries;
    std::vector<ProcessStart> processStarts;
    std::vector<MessageBoxShown> messageBoxes;
    std::vector<std::string> librariesLoaded; // the name of every LoadLibraryA call, in order
    std::vector<FileOpen> fileOpens;
    std::vector<DWORD> waitTimeouts;
    // "process", "thread" or "file" for each handle that CloseHandle closed, in order.
    std::vector<std::string> handlesClosed;
    int failedCloses = 0; // CloseHandle of a handle that was not open
    bool exitCodeReadBeforeWait = false;

    int OpenHandleCount() const;
    // The roots that any drive query named, each once, in the order first asked.
    std::vector<std::string> DrivesAsked() const;
    // How often the named call was made.
    int CallCount(const std::string& name) const;

    // --- the machine's own state, kept by the Win32 calls ---
    struct HandleState
    {
        bool open = true;
        bool isProcess = false;
        DWORD fileType = FILE_TYPE_UNKNOWN; // for a handle of CreateFileA
        bool waited = false;
        DWORD exitCode = 0;
    };
    std::map<HANDLE, HandleState> handles;
    HANDLE NewHandle(const HandleState& state);

    FakeMachine() = default;
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

  private:
    std::deque<char> m_HandleObjects; // a handle is the address of one of these
};

// The machine that every Win32 call of win32-host answers from.
FakeMachine& Machine();
// Replaces the machine by a fresh one: default script, nothing recorded.
void ResetMachine();

// The module handle that GetModuleHandleA gives for no name.
HMODULE ProcessModule();
// The module handle that LoadLibraryA gives for user32.dll.
HMODULE User32Module();

} // namespace win32host
