#include "child_process.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "narrow_name.h"
#include "win32.h"

namespace
{

class CScopedHandle
{
  public:
    explicit CScopedHandle(HANDLE handle) : m_Handle(handle) {}
    ~CScopedHandle()
    {
        if (m_Handle != nullptr)
        {
            CloseHandle(m_Handle);
        }
    }
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;

  private:
    HANDLE m_Handle;
};

} // namespace

bool CChildProcess::RunChildProcess(const char* applicationPath, const char* format, ...)
{
    // The child writes to the same streams; what Zomet has buffered goes first.
    std::fflush(stdout);
    std::fflush(stderr);

    char commandLine[kCommandLineCapacity];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(commandLine, kCommandLineCapacity, format, arguments);
    va_end(arguments);
    m_ExitCode = 0;
    m_ProcessId = 0;
    // Some runtimes report a cut text as -1, others by its full length.
    if (length < 0 || static_cast<size_t>(length) >= kCommandLineCapacity)
    {
        return false;
    }

    STARTUPINFOA startupInfo;
    std::memset(&startupInfo, 0, sizeof startupInfo);
    startupInfo.cb = sizeof startupInfo;
    PROCESS_INFORMATION processInformation;
    std::memset(&processInformation, 0, sizeof processInformation);

    char directory[kDirectoryCapacity];
    const DWORD directoryLength = GetCurrentDirectoryA(kDirectoryCapacity, directory);
    WCHAR wideDirectory[kDirectoryCapacity];
    const DWORD wideLength = GetCurrentDirectoryW(kDirectoryCapacity, wideDirectory);
    // None lets the child inherit the launcher's current directory, which is the same directory:
    // for one too long for the buffer (answered with the size it needs and not written), and for
    // one whose narrow name is not its name (C:\Дмитрий gives C:\???????, which does not exist;
    // C:\Ｄisc gives C:\Disc, another folder).
    const bool usable = directoryLength != 0 && directoryLength < kDirectoryCapacity && wideLength != 0 &&
                        wideLength < kDirectoryCapacity && IsFaithfulNarrowName(directory, wideDirectory);
    const char* startDirectory = usable ? directory : nullptr;

    // No environment block: the child inherits Zomet's environment as the system holds it. A
    // block from GetEnvironmentStrings would be the narrow copy, in which every character outside
    // the ANSI code page has become '?'.
    if (!CreateProcessA(applicationPath, commandLine, nullptr, nullptr, TRUE, 0, nullptr, startDirectory,
                        &startupInfo, &processInformation))
    {
        return false;
    }

    // Declared in this order so that the process handle is closed before the thread handle.
    const CScopedHandle thread(processInformation.hThread);
    const CScopedHandle process(processInformation.hProcess);
    m_ProcessId = processInformation.dwProcessId;
    WaitForSingleObject(processInformation.hProcess, INFINITE);
    DWORD exitCode = 0;
    if (GetExitCodeProcess(processInformation.hProcess, &exitCode))
    {
        m_ExitCode = exitCode;
    }
    return true;
}
