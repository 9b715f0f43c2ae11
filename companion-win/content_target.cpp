#include "content_target.h"

#include <cctype>
#include <cstring>

namespace
{

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (text.size() < length)
    {
        return false;
    }
    for (size_t i = 0; i < length; ++i)
    {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
        {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsWebAddress(const std::string& target)
{
    return StartsWithNoCase(target, "http:") || StartsWithNoCase(target, "https:");
}

bool WouldRunProgram(const std::string& target)
{
    if (IsWebAddress(target))
    {
        return false;
    }
    std::string name = target;
    if (StartsWithNoCase(name, "file:"))
    {
        name = name.substr(0, name.find_first_of("?#"));
    }
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
    {
        name.erase(0, slash + 1);
    }
    const size_t end = name.find_last_not_of(". ");
    name.erase(end == std::string::npos ? 0 : end + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
    {
        return false;
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    static const char* const programs[] = {"exe", "bat", "cmd", "com", "scr", "lnk", "pif"};
    for (const char* program : programs)
    {
        if (extension == program)
        {
            return true;
        }
    }
    return false;
}
