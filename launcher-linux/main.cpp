// Korvan: opens the disc's companion content in a web browser.
//
//   korvan [DEVICE-FILE CONFIG APPLICATION]
//
// Reads section WEBLINK, key URL from CONFIG (default ./Korvan.cfg) and has the shell start
// APPLICATION (default firefox) on that address as a background job; falls back to the built-in
// address when the configuration yields none. Every line it prints goes to standard output.
// Exit status 0 when the configured address was launched, -1 otherwise (the built-in address
// included, and a shell that could not start the command), so that a caller can tell a disc
// with a broken configuration.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "content_address.h"
#include "message_text.h"
#include "shell_command.h"

namespace
{

const char versionText[] = "1.0.0.3";
const char defaultConfig[] = "./Korvan.cfg";
const char defaultApplication[] = "firefox";
const size_t commandCapacity = 1024;

// Opens the configuration for reading, or gives null. Whatever opens is read as it is: a file
// without a size (a FIFO, a pipe, a directory) holds no address, so its lookup fails and the
// built-in address is launched. O_NONBLOCK keeps the open of a FIFO without a writer from
// waiting for one; it is cleared again at once.
FILE* openConfig(const char* path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "r");
    if (!file)
    {
        close(fd);
    }
    return file;
}

// True when `application` holds no byte but white space: the shell would then take the address
// for the command (a disc's ./payload.sh would run), so there is no program to start.
bool isBlank(const char* application)
{
    for (const char* c = application; *c; ++c)
    {
        if (!strchr(" \t\n\v\f\r", *c))
        {
            return false;
        }
    }
    return true;
}

void printUsage(const char* name)
{
    fputs("invalid argument count - usage:\n ", stdout);
    writeMessageText(stdout, name);
    fputs(" [DEVICE-FILE] [CONFIG] [APPLICATION],\n e.g.: ", stdout);
    writeMessageText(stdout, name);
    fputs(" /dev/sg1 ./custom.cfg firefox\n", stdout);
}

// Runs `command` by the shell and gives system()'s result. The shell and the application start
// with SIGPIPE at its default disposition, whatever korvan's own is.
int runInShell(const char* command)
{
    signal(SIGPIPE, SIG_DFL);
    // NOLINTNEXTLINE(cert-env33-c): handing the command to the shell is what korvan is for.
    int status = system(command);
    signal(SIGPIPE, SIG_IGN);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Launching must not depend on whether anybody reads what korvan says: with standard output
    // a pipe whose reader has gone, the lines are lost and the launch goes ahead.
    signal(SIGPIPE, SIG_IGN);
    printf("version %s\n", versionText);

    // The device file is accepted for the callers that pass it; the launch does not use it.
    const char* configPath = argc == 4 ? argv[2] : defaultConfig;
    const char* application = argc == 4 ? argv[3] : defaultApplication;
    if ((argc != 1 && argc != 4) || isBlank(application))
    {
        printUsage(argc > 0 && argv[0] ? argv[0] : "korvan");
        return -1;
    }

    FILE* config = openConfig(configPath);
    if (!config)
    {
        printf("Can not open config file\n");
        return -1;
    }
    fclose(config);

    config = openConfig(configPath);
    if (!config)
    {
        printf("Can not open config file\n");
        return -1;
    }
    char address[contentAddressCapacity];
    bool configured = chooseContentAddress(config, address) == 0;
    fclose(config);

    // A cut command would be a different command, so a long APPLICATION gets a larger buffer.
    ShellCommand command;
    if (composeCommand(&command, application, address, commandCapacity) != 0 ||
        exportAddressVariable(&command, address) != 0)
    {
        releaseShellCommand(&command);
        printf("Can not allocate enough memory.\n");
        return -1;
    }

    // The line shows the address and the APPLICATION with the bytes that would drive a terminal
    // escaped; the shell gets them as they are.
    fputs("launching \"", stdout);
    writeMessageText(stdout, command.text);
    if (command.namesAddressVariable)
    {
        printf("\" with %s=\"", addressVariable);
        writeMessageText(stdout, address);
    }
    fputs("\".\n", stdout);
    // The shell's child inherits our stdout; what we said must come before anything it says.
    fflush(stdout);
    int shellStatus = runInShell(command.text);
    releaseShellCommand(&command);
    // With '&' the shell's own status is 0 once it has parsed the command and started the job.
    // Anything else means that the shell could not run or could not parse the command, so the
    // application was never started. The browser's own failure stays out of sight.
    if (shellStatus != 0)
    {
        printf("Can not start the shell.\n");
        return -1;
    }

    if (!configured)
    {
        return -1;
    }
    printf("success.\n");
    return 0;
}
