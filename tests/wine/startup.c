/* The companion program that the Wine suite puts beside Zomet.exe as startup.exe (and, as a trap,
 * wherever a wrongly split command line would find a program instead).
 *
 * It appends one record to the file that STARTUP_RECORD names: the command line exactly as the
 * system hands it over, the path of its own module, its current directory (as the narrow call
 * gives it, and as the wide call does, written as UTF-8), the variable
 * ZOMET_SUITE_INHERITED, the variable ZOMET_SUITE_UNICODE read as UTF-16 (so that no code page
 * stands between it and the record) and written as UTF-8, the CD-ROM drives it sees (each letter
 * with + when its volume can be read, - when not), and the arguments as the C runtime splits
 * them. Then it ends with the exit code that STARTUP_EXIT_CODE names, so that the suite can show
 * that Zomet ignores it.
 *
 * As a starter (ZOMET_SUITE_START names a program) it records nothing: it starts that program with
 * CreateProcessW, the command line ZOMET_SUITE_START_LINE gives (none when unset, so that the
 * system takes the program's path as it stands, unquoted), waits for it and ends with its exit
 * code. Both variables are removed first, so that the programs it starts are recorders again.
 *
 * Built for the GUI subsystem: a console program started by a GUI parent would open a console
 * window, which the suite would see as an unexpected window. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Start(void)
{
    WCHAR program[1024];
    WCHAR line[2048];
    const DWORD programLength = GetEnvironmentVariableW(L"ZOMET_SUITE_START", program, 1024);
    const DWORD lineLength = GetEnvironmentVariableW(L"ZOMET_SUITE_START_LINE", line, 2048);
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    DWORD code = 124;
    if (programLength == 0 || programLength >= 1024 || lineLength >= 2048)
    {
        return 123;
    }
    SetEnvironmentVariableW(L"ZOMET_SUITE_START", NULL);
    SetEnvironmentVariableW(L"ZOMET_SUITE_START_LINE", NULL);
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(program, lineLength > 0 ? line : NULL, NULL, NULL, TRUE, 0, NULL, NULL, &startup,
                        &process))
    {
        return 125;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)code;
}

int main(int argc, char** argv)
{
    const char* record = getenv("STARTUP_RECORD");
    const char* code = getenv("STARTUP_EXIT_CODE");
    const char* inherited = getenv("ZOMET_SUITE_INHERITED");
    char module[MAX_PATH] = "";
    char directory[MAX_PATH] = "";
    WCHAR wideDirectory[MAX_PATH];
    char directoryUtf8[3 * MAX_PATH] = "(unreadable)";
    WCHAR wide[512];
    char unicode[1536] = "(unset)";
    char cdroms[3 * 26 + 1] = "";
    char* cdrom = cdroms;
    DWORD drives;
    DWORD wideLength;
    FILE* out;
    int i;

    if (GetEnvironmentVariableW(L"ZOMET_SUITE_START", wide, 1) > 0)
    {
        return Start();
    }
    if (record == NULL)
    {
        return 120;
    }
    GetModuleFileNameA(NULL, module, sizeof module);
    GetCurrentDirectoryA(sizeof directory, directory);
    wideLength = GetCurrentDirectoryW(MAX_PATH, wideDirectory);
    if (wideLength > 0 && wideLength < MAX_PATH)
    {
        WideCharToMultiByte(CP_UTF8, 0, wideDirectory, -1, directoryUtf8, sizeof directoryUtf8, NULL, NULL);
    }
    wideLength = GetEnvironmentVariableW(L"ZOMET_SUITE_UNICODE", wide, sizeof wide / sizeof wide[0]);
    if (wideLength > 0 && wideLength < sizeof wide / sizeof wide[0])
    {
        if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, unicode, sizeof unicode, NULL, NULL) == 0)
        {
            strcpy(unicode, "(not convertible)");
        }
    }
    /* A drive without a medium must fail its query here too, not ask for a disc. */
    SetErrorMode(SEM_FAILCRITICALERRORS);
    drives = GetLogicalDrives();
    for (i = 0; i < 26; i++)
    {
        char root[4] = {(char)('A' + i), ':', '\\', '\0'};
        if ((drives & (1u << i)) != 0 && GetDriveTypeA(root) == DRIVE_CDROM)
        {
            char label[MAX_PATH];
            const BOOL readable = GetVolumeInformationA(root, label, sizeof label, NULL, NULL, NULL, NULL, 0);
            *cdrom++ = root[0];
            *cdrom++ = readable ? '+' : '-';
            *cdrom++ = ' ';
        }
    }
    *cdrom = '\0';
    out = fopen(record, "ab");
    if (out == NULL)
    {
        return 121;
    }
    /* One field a line: none of these texts can hold a line feed. */
    fprintf(out, "start\n");
    fprintf(out, "cmdline=%s\n", GetCommandLineA());
    fprintf(out, "module=%s\n", module);
    fprintf(out, "cwd=%s\n", directory);
    fprintf(out, "cwdw=%s\n", directoryUtf8);
    fprintf(out, "inherited=%s\n", inherited != NULL ? inherited : "(unset)");
    fprintf(out, "unicode=%s\n", unicode);
    fprintf(out, "cdroms=%s\n", cdroms);
    for (i = 0; i < argc; i++)
    {
        fprintf(out, "argv=%s\n", argv[i]);
    }
    fprintf(out, "end\n");
    fclose(out);
    return code != NULL ? (int)strtol(code, NULL, 10) : 0;
}
