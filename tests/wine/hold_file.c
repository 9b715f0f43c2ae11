/* Holds a file open without sharing, as an editor or a backup program may, for the Wine suite's row
 * of a locked Zomet.ini:
 *
 *     hold_file.exe FILE HELD RELEASE
 *
 * opens FILE for reading with no sharing at all, then creates HELD, waits until RELEASE exists
 * (60 s at most) and ends, closing FILE. Exit status 0; 2 when FILE cannot be opened, 3 when HELD
 * cannot be made, 4 when RELEASE did not come in time. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    HANDLE file;
    HANDLE held;
    int waited;
    (void)instance;
    (void)previous;
    (void)line;
    (void)show;
    if (argv == NULL || argc != 4)
    {
        return 1;
    }
    file = CreateFileW(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
    {
        return 2;
    }
    held = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (held == INVALID_HANDLE_VALUE)
    {
        return 3;
    }
    CloseHandle(held);
    for (waited = 0; waited < 600; waited++)
    {
        if (GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES)
        {
            CloseHandle(file);
            return 0;
        }
        Sleep(100);
    }
    CloseHandle(file);
    return 4;
}
