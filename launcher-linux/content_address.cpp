#include "content_address.h"

#include <cstring>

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
