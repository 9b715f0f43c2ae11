/* The companion program that the Wine suite puts beside Zomet.exe as startup.exe (and, as a trap,
 * wherever a wrongly split command line would find a program instead).
 *
 * It appends one record to the file that STARTUP_RECORD names: the command line exactly as the
 * system hands it over, the path of its own module, its current directory, the variable
 * ZOMET_SUITE_INHERITED, and the arguments as the C runtime splits them. Then it ends with the
 * exit code that STARTUP_EXIT_CODE names, so that the suite can show that Zomet ignores it.
 *
 * Built for the GUI subsystem: a console program started by a GUI parent would open a console
 * window, which the suite would see as an unexpected window. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    const char* record = getenv("STARTUP_RECORD");
    const char* code = getenv("STARTUP_EXIT_CODE");
    const char* inherited = getenv("ZOMET_SUITE_INHERITED");
    char module[MAX_PATH] = "";
    char directory[MAX_PATH] = "";
    FILE* out;
    int i;

    if (record == NULL)
    {
        return 120;
    }
    GetModuleFileNameA(NULL, module, sizeof module);
    GetCurrentDirectoryA(sizeof directory, directory);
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
    fprintf(out, "inherited=%s\n", inherited != NULL ? inherited : "(unset)");
    for (i = 0; i < argc; i++)
    {
        fprintf(out, "argv=%s\n", argv[i]);
    }
    fprintf(out, "end\n");
    fclose(out);
    return code != NULL ? (int)strtol(code, NULL, 10) : 0;
}
