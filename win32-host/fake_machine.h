// The scripted machine behind win32-host's Win32 calls: a test double of the platform for Zomet's
// native unit tests. A test makes a FakeMachine, scripts what the system would answer (the
// program's own file name, the drives, the current directory, the programs that
// can be started, the devices), runs Zomet's code, and then reads what was asked and done: every
// call by name, every drive query with the root it named and the error mode then in force, every
// file and process opened with all it was handed, every library loaded and message box shown, the
// order in which handles were closed, and the handles still open. Files are the host's own, under
// their Windows names (the settings reader opens the same names with the C runtime).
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
    std::optional<std::string> applicationName; // none: null was passed
    std::string commandLine;
    // The variables of the block passed; none: no block, the program inherits the launcher's.
    std::optional<std::vector<std::string>> environment;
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
    // Names are given as the system holds them, in UTF-8. The wide calls answer them as they are;
    // the narrow calls in the machine's ANSI code page, 1252 unless set: ASCII and U+00A0 to U+00FF
    // as their own bytes, the full-width forms U+FF01 to U+FF5E by their best fit (U+FF24 as D),
    // every other character as '?'. MultiByteToWideChar(CP_ACP) reads each byte as the code point
    // of its value, so a name converts back faithfully exactly when it holds no lossy character.
    // In code page 932 (Japanese): ASCII, the half-width katakana, and a few double-byte
    // characters (表 0x95 0x5C, ソ 0x83 0x5C, 能 0x94 0x5C, 中 0x92 0x86, ・ 0x81 0x45) as their
    // bytes, every other character as '?'; IsDBCSLeadByte answers 0x81 to 0x9F and 0xE0 to 0xFC,
    // and MultiByteToWideChar reads a lead byte with the byte after it (a pair that is none of
    // these as U+30FB).
    //
    // The running program's file name; none: the system gives no name. "C:\Zomet.exe" unless set.
    void SetModuleFileName(std::optional<std::string> name);
    // A drive by its letter (either case), replacing any drive of that letter. A label of none:
    // the drive has no readable volume (no medium, or one that cannot be read).
    void AddDrive(char letter, UINT type, std::optional<std::string> label);
    // The mask GetLogicalDrives gives; unless set, the mask of the drives added.
    void SetDriveMask(DWORD mask);
    // None: the current directory cannot be read (by either call). "C:\" unless set.
    void SetCurrentDirectory(std::optional<std::string> directory);
    // A program that CreateProcessA can start, by full path (matched without regard to case).
    void AddProgram(const std::string& path, DWORD exitCode, DWORD processId);
    void RemoveProgram(const std::string& path);
    // The error mode in force (SetErrorMode changes it). 0 unless set.
    void SetErrorModeInForce(UINT mode);
    // A path that is a device (as NUL, CON or COM1 are in every folder), with the attributes
    // GetFileAttributesA gives for it; CreateFileA opens it as a character device.
    void AddDevice(const std::string& path, DWORD attributes);
    // False: LoadLibraryA("user32.dll") fails. True unless set.
    void SetUser32Loadable(bool loadable);
    // The ANSI code page of the narrow calls: 1252 or 932.
    void SetCodePage(UINT codePage);
    // A file that another program holds open without sharing: CreateFileA asking for any access
    // fails with ERROR_SHARING_VIOLATION (asking for none still opens it, as on Windows).
    void SetFileInUse(const std::string& path);
    // False: KERNEL32 has no SetDefaultDllDirectories (Windows before 8, or 7 without its update),
    // only SetDllDirectoryA. True unless set. The system folder is C:\Windows\system32.
    void SetDefaultDllDirectoriesPresent(bool present);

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
    // "process", "thread" or "file" for each handle that CloseHandle closed, in order.
    const std::vector<std::string>& HandlesClosed() const;
    int FailedCloses() const; // CloseHandle of a handle that was not open
    bool ExitCodeReadBeforeWait() const;
    int OpenHandleCount() const;
    const std::vector<FileOpen>& FileOpens() const;
    // Each LoadLibraryA's name, and each LoadLibraryExA's name with its flags in hexadecimal after a
    // blank ("C:\Windows\system32\user32.dll 0x8"), in order.
    const std::vector<std::string>& LibrariesLoaded() const;
    // The DLL search as Zomet left it: "default" until a call changes it, then
    // "SetDefaultDllDirectories 0x800" or "SetDllDirectoryA ''" of the last call.
    const std::string& DllSearch() const;

  private:
    std::unique_ptr<MachineState> m_State;
};

} // namespace win32host
