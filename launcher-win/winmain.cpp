// Zomet's GUI entry point. The four values the system passes are not used: the run takes the
// whole command line of the process.
#include <cstdlib>

#include "main_flow.h"
#include "win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const int status = RunMainFlow(GetCommandLineA());
    // A failure ends the process through exit(): exit handlers run, open streams are flushed.
    if (status != 0)
    {
        std::exit(status);
    }
    return 0;
}
