/* Loads each DLL named on its command line by its bare name, with the system's default search:
 * the control program that shows which planted names Wine takes from a program's own folder. */
#include <windows.h>

int main(int argc, char** argv)
{
    int i;
    for (i = 1; i < argc; i++)
    {
        LoadLibraryA(argv[i]);
    }
    return 0;
}
