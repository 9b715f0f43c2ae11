#include "content_address.h"

#include <cctype>
#include <cstring>

#include <strings.h>

#include <sys/stat.h>

#include "default_url.h"
#include "fileparser.h"

const char contentAddressSection[] = "WEBLINK";
const char contentAddressKey[] = "URL";

static_assert(sizeof(KORVAN_DEFAULT_URL) <= contentAddressCapacity,
              "KORVAN_DEFAULT_URL is longer than 511 bytes");

int32_t chooseContentAddress(FILE* config, char* address)
{
    memset(address, 0, contentAddressCapacity);
    // A directory holds no text: the size the system gives for one (on ext4 the largest file
    // offset) is not the length of anything to read, so it is not looked up at all. Nor is a
    // block device (a disc, a disk, a Korvan.cfg that is a link to /dev/sr0): its size is the
    // medium's, and reading it whole would take minutes and as much memory.
    struct stat info;
    bool noText =
        config && fstat(fileno(config), &info) == 0 && (S_ISDIR(info.st_mode) || S_ISBLK(info.st_mode));
    // A configuration is data: an address that begins with '-' would reach the browser as one
    // of its options (some of which run programs), so the configuration yields no such address.
    if (!noText &&
        getParameterString(config, contentAddressSection, contentAddressKey, address,
                           contentAddressCapacity) == 0 &&
        address[0] != '-')
    {
        return 0;
    }
    memcpy(address, KORVAN_DEFAULT_URL, sizeof(KORVAN_DEFAULT_URL));
    return -1;
}

const char* builtInContentAddress()
{
    return KORVAN_DEFAULT_URL;
}

namespace
{

// The length of the scheme and its ':' at the start of `address` (RFC 3986: a letter, then
// letters, digits, '+', '-' and '.'), or 0 when it has none.
size_t schemeLength(const char* address)
{
    if (!isalpha(static_cast<unsigned char>(address[0])))
    {
        return 0;
    }
    size_t i = 1;
    while (isalnum(static_cast<unsigned char>(address[i])) || address[i] == '+' || address[i] == '-' ||
           address[i] == '.')
    {
        ++i;
    }
    return address[i] == ':' ? i + 1 : 0;
}

bool isScheme(const char* address, size_t length, const char* name)
{
    return length == strlen(name) + 1 && strncasecmp(address, name, length - 1) == 0;
}

} // namespace

bool isWebAddress(const char* address)
{
    const size_t length = schemeLength(address);
    return isScheme(address, length, "http") || isScheme(address, length, "https");
}

int32_t contentAddressTarget(const char* address, char* target)
{
    memset(target, 0, contentAddressCapacity);
    if (address[0] == '\0' || address[0] == '/' || schemeLength(address) != 0)
    {
        return -1;
    }
    size_t written = 0;
    for (const char* part = address; *part != '\0';)
    {
        const char* end = strchr(part, '/');
        const size_t length = end ? static_cast<size_t>(end - part) : strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.')
        {
            memset(target, 0, contentAddressCapacity);
            return -2;
        }
        // An empty part (a repeated '/') and "." name the folder they stand in; a final "." keeps
        // the target a folder.
        const bool dot = length == 1 && part[0] == '.';
        if (dot && end == nullptr && written != 0)
        {
            target[written++] = '/';
        }
        if (length != 0 && !dot)
        {
            if (written != 0)
            {
                target[written++] = '/';
            }
            // The target is never longer than the address, which fits the same capacity; the
            // bytes after it are still the zeros it started with.
            for (size_t i = 0; i < length; ++i)
            {
                target[written++] = part[i];
            }
        }
        part += length;
        if (*part == '/')
        {
            ++part;
            if (*part == '\0' && written != 0)
            {
                target[written++] = '/';
            }
        }
    }
    if (written == 0)
    {
        return -1;
    }
    return 0;
}
