/* The startup.exe that the benchmark puts beside Zomet.exe and the least launcher: it appends
 * "start", its command line and "end", one a line, to the file named by STARTUP_RECORD (so the
 * benchmark can tell that every run reached it, and with what), and exits 0. Like the least
 * launcher it links nothing but KERNEL32, so that the two launchers start the same cheap program.
 *
 * Built with -nostdlib and its own entry point; no call of the C runtime may appear here. */
#include <windows.h>

static DWORD Length(const char* text)
{
    DWORD length = 0;
    while (text[length] != '\0')
    {
        length++;
    }
    return length;
}

static void Write(HANDLE file, const char* text)
{
    DWORD written;
    WriteFile(file, text, Length(text), &written, NULL);
}

void RecordingStart(void)
{
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("STARTUP_RECORD", path, sizeof path);
    UINT status = 1;
    if (length > 0 && length < sizeof path)
    {
        HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE)
        {
            Write(file, "start\r\ncmdline=");
            Write(file, GetCommandLineA());
            Write(file, "\r\nend\r\n");
            CloseHandle(file);
            status = 0;
        }
    }
    ExitProcess(status);
}
