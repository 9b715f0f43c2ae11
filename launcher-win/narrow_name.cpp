#include "narrow_name.h"

bool IsFaithfulNarrowName(const char* narrow, const WCHAR* wide)
{
    // A name of the narrow calls' buffers (256) is at most as many wide characters.
    WCHAR converted[256];
    if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, converted, 256) == 0)
    {
        return false;
    }
    for (int i = 0; i < 256; ++i)
    {
        if (converted[i] != wide[i])
        {
            return false;
        }
        if (wide[i] == 0)
        {
            return true;
        }
    }
    return false;
}
