// The scripted machine behind win32-host's Win32 calls: a test double of the platform for Zomet's
// native unit tests. A test makes a FakeMachine, scripts what the system would answer (the
// program's own file name, the drives, the current directory and environment, the programs that
// can be started), runs Zomet's code, and then reads what was asked and done: every call by name,
// every drive query with the root it named and the error mode then in force, every process start
// with all it was handed, every message box, the order in which handles were closed, and the
// handles and environment blocks still open.
//
// A machine answers the Win32 calls from its construction to its destruction, and only one can be
// in place at a time: each test (or each row of a table) makes its own, so nothing one test
// scripted or recorded reaches the next. A Win32 call made with no machine in place, or a second
// machine made while one is in place, ends the process with a message on standard error.
// Not for use from more than one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_win32.h"

namespace win32host
{

// One GetDriveTypeA or GetVolumeInformationA call.
struct DriveQuery
{
    std::string call;
    std::string root; // "(null)" for a null root
    UINT errorMode;   // the error mode in force when the query was made
};

// One CreateProcessA call, with all it was handed.
struct ProcessStart
{
    std::optional<std::string> applicationName; // none: null was passed
    std::string commandLine;
    std::vector<std::string> environment;        // the variables of the block passed
    std::optional<std::string> currentDirectory; // none: null was passed
    // The program the system ran (resolved as CreateProcessA resolves it); empty when the
    // creation failed.
    std::string started;
    BOOL inheritHandles = FALSE;
    DWORD creationFlags = 0;
    DWORD startupInfoSize = 0;
    UINT errorMode = 0; // in force when the call was made
    bool processAttributesNull = false;
    bool threadAttributesNull = false;
    // A block that GetEnvironmentStrings handed out and that has not been freed.
    bool environmentFromSystem = false;
    bool startupInfoOtherwiseZero = false;
};

struct MessageBoxShown
{
    HWND owner = nullptr;
    std::string text;
    std::optional<std::string> caption; // none: null was passed, the system's default title
    UINT type = 0;
};

struct MachineState; // the machine's own state, kept by the Win32 calls

class FakeMachine
{
  public:
    // Puts this machine in place: from now until its destruction the Win32 calls answer from it.
    FakeMachine();
    ~FakeMachine();
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    // --- what the system answers ---
    // The running program's file name; none: the system gives no name. "C:\Zomet.exe" unless set.
    void SetModuleFileName(std::optional<std::string> name);
    // A drive by its letter (either case), replacing any drive of that letter. A label of none:
    // the drive has no readable volume (no medium, or one that cannot be read).
    void AddDrive(char letter, UINT type, std::optional<std::string> label);
    // The mask GetLogicalDrives gives; unless set, the mask of the drives added.
    void SetDriveMask(DWORD mask);
    // None: the current directory cannot be read. "C:\" unless set.
    void SetCurrentDirectory(std::optional<std::string> directory);
    // The variables of the environment block, in order. {"PATH=C:\Windows"} unless set.
    void SetEnvironment(std::vector<std::string> variables);
    // A program that CreateProcessA can start, by full path (matched without regard to case).
    void AddProgram(const std::string& path, DWORD exitCode, DWORD processId);
    void RemoveProgram(const std::string& path);
    // The error mode in force (SetErrorMode changes it). 0 unless set.
    void SetErrorModeInForce(UINT mode);

    // --- what was asked and done ---
    UINT ErrorModeInForce() const;
    const std::vector<std::string>& Calls() const; // every Win32 call by name, in order
    int CallCount(const std::string& name) const;
    const std::vector<DriveQuery>& DriveQueries() const;
    // The roots that any drive query named, each once, in the order first asked.
    std::vector<std::string> DrivesAsked() const;
    const std::vector<ProcessStart>& ProcessStarts() const;
    const std::vector<MessageBoxShown>& MessageBoxes() const;
    const std::vector<DWORD>& WaitTimeouts() const;
    // "process" or "thread" for each handle that CloseHandle closed, in order.
    const std::vector<std::string>& HandlesClosed() const;
    int FailedCloses() const; // CloseHandle of a handle that was not open
    bool ExitCodeReadBeforeWait() const;
    int OpenHandleCount() const;
    int OutstandingEnvironmentBlocks() const; // handed out by GetEnvironmentStrings, not freed

  private:
    std::unique_ptr<MachineState> m_State;
};

} // namespace win32host
