// CChildProcess: starts a program from a formatted command line, waits until it has ended, and
// keeps its exit code and process identifier. The program inherits Zomet's handles, environment
// and current directory. Nothing is allocated on the heap; the record holds no handle after a
// call returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "printf_like.h"

class CChildProcess
{
  public:
    static constexpr size_t kCommandLineCapacity = 4096;
    static constexpr size_t kDirectoryCapacity = 256;

    CChildProcess() = default;
    virtual ~CChildProcess() = default;

    // Flushes standard output and standard error, forms the command line from the printf-style
    // `format` once, starts the program and waits for it without time limit.
    //
    // `applicationPath` is the exact path of the program to run; the command line is handed on
    // as formed, and its first token is then only what the program itself reads. With a null
    // path the system takes the program from the command line's first token, which for an
    // unquoted path with a blank is the wrong program (C:\Disc Folder\startup.exe would run
    // C:\Disc.exe).
    //
    // Returns true when the program was started; it has ended by then, and ExitCode() and
    // ProcessId() hold its values. Returns false, with both at 0, when the start failed, and also,
    // without starting anything, when the command line would not fit its 4095 characters: a cut
    // command line would be another command.
    //
    // When the current directory does not fit its 256-character buffer, or its narrow name is not
    // its name (a folder named outside the ANSI code page), the program is started in the
    // launcher's current directory all the same, by inheritance.
    bool RunChildProcess(const char* applicationPath, const char* format, ...) ZOMET_PRINTF_LIKE(3, 4);

    uint32_t ExitCode() const { return m_ExitCode; }
    uint32_t ProcessId() const { return m_ProcessId; }

  private:
    uint32_t m_ExitCode = 0;
    uint32_t m_ProcessId = 0;
};
