// Fuzzes the default startup.exe's reading of its command line and what an address opens: the
// input is the command line (ParseStartupCommandLine, then ResolveContentAddress of its address)
// and, on its own, an address. Whatever is accepted must be a web address (http:// or https://,
// of the characters a web address is written in, handed on unchanged) or a path below the disc's
// root: parts joined by `/`, none empty, `.` or `..`, none ending in a dot or a blank, no `:`,
// `\`, control character (C1 ones included) or < > " | ? *, no invisible or direction character and
// none of the look-alikes that best fit turns into " \ / : . % or a blank (U+FF02, U+FF3C, U+FF0F,
// U+FF1A, U+2215, U+00A5, U+20A9, U+FF0E, U+FF05, U+3000, ...), valid UTF-8, an extension of content. Its
// Windows path is the drive's root and those parts, and writing every byte of the target as a percent-escape
// resolves to the same target. A refusal carries a reason and no target.
#include "content_target.h"
#include "fuzz_check.h"
#include "startup_args.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80                   ? 1
                              : lead >= 0xC2 && lead < 0xE0 ? 2
                              : lead >= 0xE0 && lead < 0xF0 ? 3
                              : lead >= 0xF0 && lead < 0xF5 ? 4
                                                            : 0;
        if (length == 0 || i + length > text.size())
        {
            return false;
        }
        unsigned long point = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
            {
                return false;
            }
            point = (point << 6) | (next & 0x3Fu);
        }
        const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        {
            return false;
        }
        i += length;
    }
    return true;
}

// Characters no file target may hold: C1 controls, invisible and direction characters, and the
// look-alikes that the issue of best fit names.
bool IsForbiddenPoint(unsigned long point)
{
    static const unsigned long lookAlikes[] = {0xFF02, 0xFF3C, 0xFF0F, 0xFF1A, 0xFF0A, 0xFF1F, 0xFF1C,
                                               0xFF1E, 0xFF5C, 0x2215, 0x2044, 0x00A5, 0x20A9, 0xFF0E,
                                               0xFF05, 0x066A, 0x3000, 0x2000, 0x2006};
    for (const unsigned long lookAlike : lookAlikes)
    {
        if (point == lookAlike)
        {
            return true;
        }
    }
    return (point >= 0x80 && point <= 0x9F) || (point >= 0x200B && point <= 0x200F) ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069) || point == 0xFEFF;
}

void CheckNoForbiddenPoint(const std::string& address, const std::string& target)
{
    for (size_t i = 0; i < target.size();)
    {
        const auto lead = static_cast<unsigned char>(target[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        unsigned long point = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t k = 1; k < length && i + k < target.size(); ++k)
        {
            point = (point << 6) | (static_cast<unsigned char>(target[i + k]) & 0x3Fu);
        }
        FUZZ_CHECK(!IsForbiddenPoint(point), "%s gave %s, which holds U+%04lX", FuzzShow(address).c_str(),
                   FuzzShow(target).c_str(), point);
        i += length;
    }
}

void CheckFileTarget(const std::string& address, const std::string& target)
{
    FUZZ_CHECK(!target.empty(), "%s gave an empty file", FuzzShow(address).c_str());
    FUZZ_CHECK(IsUtf8(target), "%s gave %s", FuzzShow(address).c_str(), FuzzShow(target).c_str());
    CheckNoForbiddenPoint(address, target);
    FUZZ_CHECK(HasContentExtension(target), "%s gave %s", FuzzShow(address).c_str(),
               FuzzShow(target).c_str());
    size_t start = 0;
    while (true)
    {
        const size_t end = target.find('/', start);
        const std::string part =
            target.substr(start, end == std::string::npos ? std::string::npos : end - start);
        FUZZ_CHECK(!part.empty() && part != "." && part != ".." && part.back() != '.' && part.back() != ' ',
                   "%s gave the part %s", FuzzShow(address).c_str(), FuzzShow(part).c_str());
        for (const char c : part)
        {
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F &&
                           std::strchr(":\\<>\"|?*", c) == nullptr,
                       "%s gave %s", FuzzShow(address).c_str(), FuzzShow(target).c_str());
        }
        if (end == std::string::npos)
        {
            break;
        }
        start = end + 1;
    }
    const std::string path = WindowsPathBelow("E:\\", target);
    FUZZ_CHECK(path.compare(0, 3, "E:\\") == 0 && path.find(':', 3) == std::string::npos &&
                   path.find("\\\\") == std::string::npos,
               "%s gave the path %s", FuzzShow(address).c_str(), FuzzShow(path).c_str());

    std::string escaped;
    for (const char c : target)
    {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
        escaped += escape;
    }
    const ContentTarget again = ResolveContentAddress(escaped);
    FUZZ_CHECK(again.Kind == ContentKind::File && again.Target == target, "%s gave %s, its escaped form %s",
               FuzzShow(address).c_str(), FuzzShow(target).c_str(), FuzzShow(again.Target).c_str());
}

void CheckAddress(const std::string& address)
{
    const ContentTarget target = ResolveContentAddress(address);
    switch (target.Kind)
    {
    case ContentKind::Web:
        FUZZ_CHECK(target.Target == address && target.Refusal.empty(), "%s", FuzzShow(address).c_str());
        FUZZ_CHECK(StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://"), "%s",
                   FuzzShow(address).c_str());
        for (const char c : address)
        {
            FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) ||
                           std::strchr("-._~:/?#[]@!$&'()*+,;=%", c),
                       "%s", FuzzShow(address).c_str());
        }
        break;
    case ContentKind::File:
        FUZZ_CHECK(target.Refusal.empty(), "%s", FuzzShow(address).c_str());
        CheckFileTarget(address, target.Target);
        break;
    case ContentKind::Refused:
        FUZZ_CHECK(target.Target.empty() && !target.Refusal.empty(), "%s", FuzzShow(address).c_str());
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckAddress(input);
    // The command line is a terminated text: it ends at the first zero byte.
    const std::string commandLine = input.substr(0, input.find('\0'));
    StartupArgs args;
    if (ParseStartupCommandLine(commandLine.c_str(), &args))
    {
        FUZZ_CHECK(args.Drive.size() == 3 && std::isalpha(static_cast<unsigned char>(args.Drive[0])) &&
                       args.Drive.compare(1, 2, ":\\") == 0,
                   "%s gave the drive %s", FuzzShow(commandLine).c_str(), FuzzShow(args.Drive).c_str());
        CheckAddress(args.Url);
    }
    return 0;
}
