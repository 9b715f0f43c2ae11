/* The least launcher that the benchmark measures Zomet.exe against: it starts the command line it
 * was given after its own path (so `least.exe X:\startup.exe -url "..." -drive "X:\"` starts that
 * startup.exe), waits for it and exits 0. It links nothing but KERNEL32: no C runtime, no start-up
 * code, no USER32, so its run under Wine is the floor that any launcher starting the same program
 * pays.
 *
 * Built with -nostdlib and its own entry point; no call of the C runtime may appear here. */
#include <windows.h>

/* The command line after the first token, skipping the blanks that follow it. The first token
 * is a program path, quoted when it holds a blank. */
static char* AfterProgramPath(char* line)
{
    int quoted = 0;
    while (*line != '\0' && (quoted || (*line != ' ' && *line != '\t')))
    {
        if (*line == '"')
        {
            quoted = !quoted;
        }
        line++;
    }
    while (*line == ' ' || *line == '\t')
    {
        line++;
    }
    return line;
}

/* Zeroes a structure without memset, which this program does not have. */
static void Clear(void* object, SIZE_T size)
{
    volatile unsigned char* bytes = (volatile unsigned char*)object;
    while (size-- > 0)
    {
        *bytes++ = 0;
    }
}

void LeastStart(void)
{
    STARTUPINFOA startupInfo;
    PROCESS_INFORMATION processInformation;
    UINT status = 1;

    Clear(&startupInfo, sizeof startupInfo);
    startupInfo.cb = sizeof startupInfo;
    Clear(&processInformation, sizeof processInformation);
    if (CreateProcessA(NULL, AfterProgramPath(GetCommandLineA()), NULL, NULL, TRUE, 0, NULL, NULL,
                       &startupInfo, &processInformation))
    {
        WaitForSingleObject(processInformation.hProcess, INFINITE);
        CloseHandle(processInformation.hProcess);
        CloseHandle(processInformation.hThread);
        status = 0;
    }
    ExitProcess(status);
}
