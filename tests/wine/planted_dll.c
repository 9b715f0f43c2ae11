/* A DLL that the Wine suites plant in the disc's root under the names of system DLLs (shcore.dll,
 * version.dll, ...): Windows must never load it into a program of the disc. Should it be loaded, its
 * DllMain leaves a mark: it appends a line "DLL-NAME<tab>PROGRAM" to C:\planted-dll-loaded.txt, the
 * file name it was loaded under and the program that loaded it, so that the suite can say which
 * of its names was looked for beside which program. It exports nothing: a program that got it in
 * place of the real DLL would not get far, but the mark is made before that matters. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
    {
        WCHAR self[MAX_PATH] = L"";
        WCHAR program[MAX_PATH] = L"";
        char line[4 * 2 * MAX_PATH + 2];
        int length;
        DWORD written;
        HANDLE mark;
        GetModuleFileNameW(instance, self, MAX_PATH);
        GetModuleFileNameW(NULL, program, MAX_PATH);
        length = WideCharToMultiByte(CP_UTF8, 0, self, -1, line, 4 * MAX_PATH, NULL, NULL);
        if (length > 0)
        {
            line[length - 1] = '\t';
            length += WideCharToMultiByte(CP_UTF8, 0, program, -1, line + length, 4 * MAX_PATH, NULL, NULL);
            line[length - 1] = '\n';
            mark = CreateFileW(L"C:\\planted-dll-loaded.txt", FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               NULL);
            if (mark != INVALID_HANDLE_VALUE)
            {
                WriteFile(mark, line, (DWORD)length, &written, NULL);
                CloseHandle(mark);
            }
        }
    }
    return TRUE;
}
