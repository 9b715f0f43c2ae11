#include "content_target.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

const char kExtensions[] = "htm html xhtml xht pdf txt rtf png jpg jpeg gif bmp webp svg "
                           "mp3 wav ogg oga m4a flac mp4 m4v webm ogv";

const char kWebForm[] = "A web address must begin with http:// or https:// and a host name.";

char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (text.size() < length)
    {
        return false;
    }
    for (size_t i = 0; i < length; ++i)
    {
        if (Lower(text[i]) != prefix[i])
        {
            return false;
        }
    }
    return true;
}

ContentTarget Refused(std::string reason)
{
    ContentTarget target;
    target.Refusal = std::move(reason);
    return target;
}

// The characters RFC 3986 writes an address in: unreserved, reserved and the percent sign.
bool IsAddressCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

ContentTarget ResolveWebAddress(const std::string& address)
{
    for (const char c : address)
    {
        if (c == '\0' || !IsAddressCharacter(c))
        {
            return Refused("A web address holds only the characters of RFC 3986; write any other "
                           "(a blank, a letter outside ASCII) percent-encoded, a blank as %20.");
        }
    }
    const size_t scheme = address.find(':');
    if (address.compare(scheme + 1, 2, "//") != 0)
    {
        return Refused(kWebForm);
    }
    const size_t host = scheme + 3;
    const size_t hostEnd = address.find_first_of("/?#", host);
    std::string authority =
        address.substr(host, hostEnd == std::string::npos ? std::string::npos : hostEnd - host);
    authority.erase(0, authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    if (authority.empty() || authority[0] == ':')
    {
        return Refused(kWebForm);
    }
    ContentTarget target;
    target.Kind = ContentKind::Web;
    target.Target = address;
    return target;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// False when a `%` is not followed by two hexadecimal digits.
bool PercentDecode(const std::string& text, std::string& decoded)
{
    decoded.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            decoded += text[i];
            continue;
        }
        const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
        {
            return false;
        }
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing above
// U+10FFFF (the forms that Windows' conversion would turn into another character or refuse).
bool IsUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        unsigned long point = lead;
        if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            point = lead & 0x07u;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            point = lead & 0x0Fu;
        }
        else if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
            point = lead & 0x1Fu;
        }
        else if (lead >= 0x80)
        {
            return false;
        }
        if (i + length > text.size())
        {
            return false;
        }
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
            {
                return false;
            }
            point = (point << 6) | (next & 0x3Fu);
        }
        if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
            (length == 4 && (point < 0x10000 || point > 0x10FFFF)))
        {
            return false;
        }
        i += length;
    }
    return true;
}

// What Windows' best-fit conversion makes of a character when a wide name is handed to a program
// of an ANSI code page: one ASCII byte, for some characters in some code pages. Each entry with the
// byte it becomes and the first code page that makes it so, measured from the system's own
// conversion over every ANSI code page (best_fit_table.inc, made and checked under Wine by
// tests/wine/best_fit_table.py; the Windows test of content_target_test.cpp holds the rules below to
// the live conversion too). A name with a character that becomes " \ / : * ? < > | . % a blank or a
// control character is another name for that program, or carries arguments of its own
// (a\uFF02 --x \uFF02.html reaches it as "E:\a" --x ".html", a/\uFF0E\uFF0E/x.xht as a\..\x.xht);
// one whose characters become a device's letters (\uFF2E\uFF35\uFF2C.xht: NUL.xht) opens the device.
struct BestFit
{
    unsigned long point;
    unsigned char becomes;
    unsigned int codePage;
};

const BestFit kBestFits[] = {
#include "best_fit_table.inc"
    // The full-width question mark becomes ? by best fit, which the conversion reports as its
    // default character, so that the scan cannot tell it.
    {0xFF1F, 0x3F, 1252},
};

// The entry of point that becomes a byte refused in a name, or null.
const BestFit* RefusedBestFit(unsigned long point)
{
    for (const BestFit& fit : kBestFits)
    {
        if (fit.point == point && (fit.becomes < 0x20 || fit.becomes == 0x7F ||
                                   std::strchr("\"\\/:*?<>|.% ", fit.becomes) != nullptr))
        {
            return &fit;
        }
    }
    return nullptr;
}

// True when point is the ASCII letter (or digit, or $) c, in either case, or becomes it by best
// fit in some ANSI code page.
bool CanBecome(unsigned long point, char c)
{
    const auto upper = [](unsigned long letter)
    { return letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter; };
    const unsigned long wanted = upper(static_cast<unsigned char>(c));
    if (point < 0x80)
    {
        return upper(point) == wanted;
    }
    for (const BestFit& fit : kBestFits)
    {
        if (fit.point == point && upper(fit.becomes) == wanted)
        {
            return true;
        }
    }
    return false;
}

// Characters that are not seen, or that turn the text after them around, so that a name shows as
// another (exe\u202Elmth.html shows as exehtml.html's mirror): zero-width characters and joiners,
// the direction marks, embeddings, overrides and isolates, the line and paragraph separators,
// the byte-order mark.
bool IsInvisibleOrTurning(unsigned long point)
{
    return point == 0x061C || point == 0x180E || (point >= 0x200B && point <= 0x200F) ||
           (point >= 0x2028 && point <= 0x202E) || (point >= 0x2060 && point <= 0x2064) ||
           (point >= 0x2066 && point <= 0x2069) || point == 0xFEFF;
}

std::string CodePointName(unsigned long point)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04lX", point);
    return name;
}

// The code points of text, which IsUtf8 has passed.
std::vector<unsigned long> CodePoints(const std::string& text)
{
    std::vector<unsigned long> points;
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        unsigned long point = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k)
        {
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// Empty when no character of path (valid UTF-8) makes it look like another name; else why.
std::string LookAlikeRefusal(const std::string& path)
{
    for (const unsigned long point : CodePoints(path))
    {
        if (point >= 0x80 && point <= 0x9F)
        {
            return "It holds a control character (" + CodePointName(point) + ").";
        }
        if (IsInvisibleOrTurning(point))
        {
            return "It holds " + CodePointName(point) +
                   ", a character that is not seen or that turns the text around it, so that the name "
                   "shows as another.";
        }
        if (const BestFit* fit = RefusedBestFit(point))
        {
            char becomes[8];
            if (fit->becomes < 0x20 || fit->becomes == 0x7F)
            {
                std::snprintf(becomes, sizeof becomes, "0x%02X", fit->becomes);
            }
            else
            {
                std::snprintf(becomes, sizeof becomes, "%c", fit->becomes);
            }
            return "It holds " + CodePointName(point) + ", which Windows hands a program of code page " +
                   std::to_string(fit->codePage) + " as " + becomes +
                   ", so that the program would get another name than the one checked.";
        }
    }
    return std::string();
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The names Windows opens as devices in every folder, whatever extension follows, also when the
// name is spelt in characters whose best fit is the device's letters (\uFF2E\uFF35\uFF2C for NUL),
// as a program of an ANSI code page gets it. part is valid UTF-8.
bool IsDeviceName(const std::string& part)
{
    std::string stem = part.substr(0, part.find('.'));
    stem.erase(stem.find_last_not_of(' ') + 1);
    const std::vector<unsigned long> points = CodePoints(stem);
    const auto spells = [&points](const char* word, size_t from)
    {
        for (size_t i = 0; word[i] != '\0'; ++i)
        {
            if (from + i >= points.size() || !CanBecome(points[from + i], word[i]))
            {
                return false;
            }
        }
        return true;
    };
    static const char* const devices[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
    for (const char* device : devices)
    {
        if (points.size() == std::strlen(device) && spells(device, 0))
        {
            return true;
        }
    }
    // COM0 to COM9 and LPT0 to LPT9, also with a superscript digit (U+00B9, U+00B2, U+00B3).
    if (points.size() != 4 || !(spells("com", 0) || spells("lpt", 0)))
    {
        return false;
    }
    const unsigned long digit = points[3];
    if (digit == 0xB9 || digit == 0xB2 || digit == 0xB3)
    {
        return true;
    }
    for (const char c : std::string("0123456789"))
    {
        if (CanBecome(digit, c))
        {
            return true;
        }
    }
    return false;
}

std::string Extension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    const size_t separator = name.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
    {
        return std::string();
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
    {
        c = Lower(c);
    }
    return extension;
}

// kindChecked: the file's extension must name content (false: any file, for NameRefusal).
ContentTarget ResolveFilePath(const std::string& address, bool kindChecked = true)
{
    for (const char c : address)
    {
        if (static_cast<unsigned char>(c) >= 0x80)
        {
            return Refused("It holds a character outside ASCII: write such a name as percent-encoded "
                           "UTF-8 (docs/%C3%BCbersicht.html for docs/\xC3\xBC"
                           "bersicht.html).");
        }
    }
    std::string path;
    if (!PercentDecode(address, path))
    {
        return Refused(
            "It holds a % that is not followed by two hexadecimal digits (write a % itself as %25).");
    }
    if (!IsUtf8(path))
    {
        return Refused("Its percent-escapes do not decode to UTF-8 text.");
    }
    const std::string lookAlike = LookAlikeRefusal(path);
    if (!lookAlike.empty())
    {
        return Refused(lookAlike);
    }
    if (path.find(':') != std::string::npos)
    {
        return Refused("It holds a colon: the disc opens http:// and https:// addresses, and files "
                       "named by their path below the disc's root, nothing else.");
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    {
        return Refused("It names a network or device path (\\\\server\\share, \\\\?\\): the disc "
                       "opens only its own files.");
    }
    for (const char c : path)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        {
            return Refused("It holds a control character.");
        }
        if (std::strchr("<>\"|?*", c) != nullptr)
        {
            return Refused("It holds a character that no Windows file name holds (< > \" | ? *).");
        }
    }
    if (path.empty() || IsSeparator(path.back()))
    {
        return Refused("It names no file (an address of a folder, or none).");
    }
    std::vector<std::string> parts;
    size_t start = IsSeparator(path[0]) ? 1 : 0;
    while (start <= path.size())
    {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
        {
            ++end;
        }
        const std::string part = path.substr(start, end - start);
        if (part.empty())
        {
            // Windows reads a\\b as a\b.
        }
        else if (part == "." || part == "..")
        {
            return Refused("It has a . or .. part: name the file by its path from the disc's root.");
        }
        else if (part.back() == '.' || part.back() == ' ')
        {
            return Refused("A part of it ends in a dot or a blank, which Windows drops from a name, so "
                           "it would open another file than the one named.");
        }
        else if (IsDeviceName(part))
        {
            return Refused("A part of it is a name that Windows keeps for a device (CON, NUL, AUX, "
                           "PRN, COM1, LPT1, ...).");
        }
        else
        {
            parts.push_back(part);
        }
        start = end + 1;
    }
    ContentTarget target;
    for (const std::string& part : parts)
    {
        target.Target += (target.Target.empty() ? "" : "/") + part;
    }
    if (kindChecked && !HasContentExtension(target.Target))
    {
        const std::string extension = Extension(target.Target);
        return Refused(
            (extension.empty() ? std::string("Its file has no extension") : "Its file is a ." + extension) +
            ", not content that this disc opens (" + kExtensions + ").");
    }
    target.Kind = ContentKind::File;
    return target;
}

} // namespace

ContentTarget ResolveContentAddress(const std::string& address)
{
    if (StartsWithNoCase(address, "http:") || StartsWithNoCase(address, "https:"))
    {
        return ResolveWebAddress(address);
    }
    return ResolveFilePath(address);
}

std::string NameRefusal(const std::string& name)
{
    if (name.empty() || name.find_first_of("/\\") != std::string::npos)
    {
        return "A file's name is one part of a path: not empty, no / or \\.";
    }
    // A file of that name in the disc's root is named by the address that writes each of its bytes
    // percent-encoded: every rule of a path applies to it, but the kind of content.
    std::string address;
    for (const char c : name)
    {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
        address += escape;
    }
    const ContentTarget target = ResolveFilePath(address, false);
    return target.Kind == ContentKind::File ? std::string() : target.Refusal;
}

bool HasContentExtension(const std::string& name)
{
    const std::string extension = Extension(name);
    if (extension.empty())
    {
        return false;
    }
    const char* list = kExtensions;
    while (*list != '\0')
    {
        const size_t length = std::strcspn(list, " ");
        if (extension.compare(0, std::string::npos, list, length) == 0)
        {
            return true;
        }
        list += length;
        list += *list == ' ' ? 1 : 0;
    }
    return false;
}

const char* ContentExtensions()
{
    return kExtensions;
}

std::string WindowsPathBelow(const std::string& drive, const std::string& target)
{
    std::string path = drive;
    if (path.empty() || !IsSeparator(path.back()))
    {
        path += '\\';
    }
    for (const char c : target)
    {
        path += c == '/' ? '\\' : c;
    }
    return path;
}
