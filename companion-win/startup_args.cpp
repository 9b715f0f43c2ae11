#include "startup_args.h"

#include <cctype>
#include <cstring>

bool ParseStartupCommandLine(const char* commandLine, StartupArgs* args)
{
    if (commandLine == nullptr || args == nullptr)
    {
        return false;
    }
    // A Windows path cannot hold a quotation mark, so the first ` -url "` is the one Zomet wrote,
    // even when the program's own path holds ` -url ` itself. Only a line typed without quotes
    // falls back to the first bare ` -url `.
    static const char urlMark[] = " -url ";
    static const char quotedUrlMark[] = " -url \"";
    const char* url = std::strstr(commandLine, quotedUrlMark);
    if (url == nullptr)
    {
        url = std::strstr(commandLine, urlMark);
    }
    if (url == nullptr)
    {
        return false;
    }
    url += sizeof urlMark - 1;
    const bool quoted = *url == '"';
    if (quoted)
    {
        ++url;
    }

    // The drive argument is last, so the address ends at the last ` -drive `.
    static const char driveMark[] = " -drive ";
    const char* urlEnd = nullptr;
    for (const char* hit = std::strstr(url, driveMark); hit != nullptr; hit = std::strstr(hit + 1, driveMark))
    {
        urlEnd = hit;
    }
    if (urlEnd == nullptr)
    {
        return false;
    }
    const char* drive = urlEnd + sizeof driveMark - 1;
    // Zomet always writes the closing quote, but a lead byte of a double-byte code page at the
    // address's end takes it into one character with it when Windows reads the line: the address
    // then runs to the -drive all the same, and what it opens is content_target.h's to say.
    if (quoted && urlEnd > url && urlEnd[-1] == '"')
    {
        --urlEnd;
    }
    if (*drive == '"')
    {
        ++drive;
    }
    if (!std::isalpha(static_cast<unsigned char>(drive[0])) || drive[1] != ':')
    {
        return false;
    }
    args->Url.assign(url, urlEnd);
    args->Drive = std::string(1, drive[0]) + ":\\";
    return true;
}
