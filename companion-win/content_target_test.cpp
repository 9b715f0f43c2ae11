#include "content_target.h"

#include <cctype>
#include <cstdio>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{

// Each kind of refusal by a word of its reason.
struct Row
{
    const char* address;
    ContentKind kind;
    const char* target; // Web and File: the target; Refused: a word of the reason
};

constexpr ContentKind Web = ContentKind::Web;
constexpr ContentKind File = ContentKind::File;
constexpr ContentKind Refused = ContentKind::Refused;

void CheckRows(const Row* begin, const Row* end)
{
    for (const Row* r = begin; r != end; ++r)
    {
        const ContentTarget got = ResolveContentAddress(r->address);
        EXPECT_EQ(r->kind, got.Kind) << r->address << " gave " << got.Target << got.Refusal;
        if (r->kind == Refused)
        {
            EXPECT_NE(std::string::npos, got.Refusal.find(r->target)) << r->address << ": " << got.Refusal;
            EXPECT_EQ("", got.Target) << r->address;
        }
        else
        {
            EXPECT_EQ(r->target, got.Target) << r->address;
            EXPECT_EQ("", got.Refusal) << r->address;
        }
    }
}

TEST(ContentTarget, OpensContentOfTheDiscAndWebAddresses)
{
    const Row rows[] = {
        {"index.html", File, "index.html"},
        {"docs/guide page.html", File, "docs/guide page.html"},
        {"\\docs\\guide page.html", File, "docs/guide page.html"},
        {"/index.html", File, "index.html"},
        {"docs//a\\\\b.PDF", File, "docs/a/b.PDF"},
        {"Pictures/Map.JPEG", File, "Pictures/Map.JPEG"},
        {"a.b/c.d/notes.txt", File, "a.b/c.d/notes.txt"},
        {"setup.exe.html", File, "setup.exe.html"},
        {"console.html", File, "console.html"},
        {"com10.html", File, "com10.html"},
        {"https://example.test/100%25/a%20b?q=a%2Fb&r=1#top", Web,
         "https://example.test/100%25/a%20b?q=a%2Fb&r=1#top"},
        {"HTTP://example.test/setup.exe", Web, "HTTP://example.test/setup.exe"},
        {"http://user@example.test:8080/", Web, "http://user@example.test:8080/"},
        {"https://[2001:db8::1]/x", Web, "https://[2001:db8::1]/x"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

// Every target that the deny-list let through to Windows, and the forms Windows reads otherwise
// than they are written.
TEST(ContentTarget, RefusesWhatIsNotContentOfTheDisc)
{
    const Row rows[] = {
        {"setup", Refused, "has no extension"},
        {"setup.exe", Refused, ".exe, not content"},
        {"Tools/RUN.BAT", Refused, ".bat, not content"},
        {"E:setup", Refused, "colon"},
        {"E:\\setup", Refused, "colon"},
        {"E:\\index.html", Refused, "colon"},
        {"setup.exe\\.", Refused, ". or .."},
        {"setup.exe/.", Refused, ". or .."},
        {"setup.exe\\x\\..", Refused, ". or .."},
        {"..\\..\\index.html", Refused, ". or .."},
        {"docs/../index.html", Refused, ". or .."},
        {"./index.html", Refused, ". or .."},
        {"file:///E:/setup%2Eexe", Refused, "colon"},
        {"file:///E:/setup.ex%65", Refused, "colon"},
        {"file:///E:/index.html", Refused, "colon"},
        {"C:\\trap\\tool", Refused, "colon"},
        {"run.vbs", Refused, ".vbs, not"},
        {"pkg.msi", Refused, ".msi, not"},
        {"a.hta", Refused, ".hta"},
        {"a.js", Refused, ".js"},
        {"a.jse", Refused, ".jse"},
        {"a.vbe", Refused, ".vbe"},
        {"a.wsf", Refused, ".wsf"},
        {"a.cpl", Refused, ".cpl"},
        {"a.msc", Refused, ".msc"},
        {"a.jar", Refused, ".jar"},
        {"a.reg", Refused, ".reg"},
        {"a.url", Refused, ".url"},
        {"a.application", Refused, ".application"},
        {"a.appref-ms", Refused, ".appref-ms"},
        {"a.library-ms", Refused, ".library-ms"},
        {"a.settingcontent-ms", Refused, ".settingcontent-ms"},
        {"a.diagcab", Refused, ".diagcab"},
        {"a.chm", Refused, ".chm"},
        {"a.lnk", Refused, ".lnk"},
        {"a.scr", Refused, ".scr"},
        {"a.ps1", Refused, ".ps1"},
        {"index.html\\", Refused, "names no file"},
        {"docs/", Refused, "names no file"},
        {"", Refused, "names no file"},
        {"/", Refused, "names no file"},
        // Windows drops trailing dots and blanks: each of these would open setup.exe.
        {"setup.exe.", Refused, "ends in a dot or a blank"},
        {"setup.exe . ", Refused, "ends in a dot or a blank"},
        {"setup.exe%20", Refused, "ends in a dot or a blank"},
        {"docs./index.html", Refused, "ends in a dot or a blank"},
        // Device names open the device, with any extension.
        {"con.html", Refused, "device"},
        {"docs/NUL.txt", Refused, "device"},
        {"aux .pdf", Refused, "device"},
        {"COM1.html", Refused, "device"},
        {"lpt%C2%B9.html", Refused, "device"},
        {"index.html::$DATA", Refused, "colon"},
        {"index.html:stream.exe", Refused, "colon"},
        {"a<b.html", Refused, "no Windows file name"},
        {"a*.html", Refused, "no Windows file name"},
        {"a?.html", Refused, "no Windows file name"},
        {"a|b.html", Refused, "no Windows file name"},
        {"http:setup.exe", Refused, "http:// or https://"},
        {"https:", Refused, "http:// or https://"},
        {"http:///index.html", Refused, "http:// or https://"},
        {"http://@/", Refused, "http:// or https://"},
        {"http:\\\\attacker\\share", Refused, "RFC 3986"},
        {"https://example.test/a b", Refused, "RFC 3986"},
        {"https://example.test/\\x", Refused, "RFC 3986"},
        {"https://example.test/\xC3\xBC", Refused, "RFC 3986"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

// What reached other machines and other programs: shares, devices and protocol handlers.
TEST(ContentTarget, RefusesOtherMachinesAndOtherPrograms)
{
    const Row rows[] = {
        {"file://attacker/share/x.html", Refused, "colon"},
        {"file:", Refused, "colon"},
        {"\\\\attacker\\share\\x.html:", Refused, "colon"},
        {"\\\\?\\UNC\\attacker\\share\\x.html:", Refused, "colon"},
        {"\\\\attacker\\share\\x.html", Refused, "network"},
        {"//attacker/share/x.html", Refused, "network"},
        {"/\\attacker\\share\\x.html", Refused, "network"},
        {"\\\\?\\E:\\index.html", Refused, "colon"},
        {"\\\\.\\PhysicalDrive0", Refused, "network"},
        {"%5C%5Cattacker%5Cshare%5Cx.html", Refused, "network"},
        {"search-ms:query=x&crumb=location:\\\\attacker\\share", Refused, "colon"},
        {"ms-msdt:/id PCWDiagnostic", Refused, "colon"},
        {"ms-officecmd:{}", Refused, "colon"},
        {"mailto:a@example.test", Refused, "colon"},
        {"javascript:alert(1)", Refused, "colon"},
        {"shell:startup", Refused, "colon"},
        {"ftp://example.test/a.html", Refused, "colon"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

// A name outside ASCII is written as percent-encoded UTF-8; the target holds its bytes.
TEST(ContentTarget, DecodesPercentEscapesAsUtf8)
{
    const Row rows[] = {
        {"docs/%C3%BCbersicht.html", File,
         "docs/\xC3\xBC"
         "bersicht.html"},
        {"%D0%94%D0%B8%D1%81%D0%BA/%D0%BE.pdf", File, "\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA/\xD0\xBE.pdf"},
        {"%E4%B8%AD%E6%96%87.htm", File, "\xE4\xB8\xAD\xE6\x96\x87.htm"},
        {"%F0%9F%98%80.png", File, "\xF0\x9F\x98\x80.png"},
        {"100%25.html", File, "100%.html"},
        {"a%2fb%5Cc.html", File, "a/b/c.html"},
        {"guide%20page.HTML", File, "guide page.HTML"},
        {"setup%2Eexe", Refused, ".exe, not"},
        {"setup.ex%65", Refused, ".exe, not"},
        {"index.html%3A%24DATA", Refused, "colon"},
        {"%2E%2E/index.html", Refused, ". or .."},
        {"a%00.html", Refused, "control character"},
        {"a%0A.html", Refused, "control character"},
        {"a\x7F.html", Refused, "control character"},
        {"docs/\xC3\xBC"
         "bersicht.html",
         Refused, "outside ASCII"},
        {"\xFC"
         "bersicht.html",
         Refused, "outside ASCII"},
        {"100%.html", Refused, "two hexadecimal digits"},
        {"a%2.html", Refused, "two hexadecimal digits"},
        {"a%G0.html", Refused, "two hexadecimal digits"},
        {"a%", Refused, "two hexadecimal digits"},
        {"%FC.html", Refused, "UTF-8"},          // Latin-1 ü
        {"%C3.html", Refused, "UTF-8"},          // cut sequence
        {"%C0%AE.html", Refused, "UTF-8"},       // overlong "."
        {"%ED%A0%80.html", Refused, "UTF-8"},    // surrogate
        {"%F4%90%80%80.html", Refused, "UTF-8"}, // above U+10FFFF
        {"%80.html", Refused, "UTF-8"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

// After decoding: characters that make a name look like another, and those that Windows' best-fit
// conversion hands a program of an ANSI code page as " \ / : * ? < > | or a control character.
TEST(ContentTarget, RefusesNamesThatLookLikeOthers)
{
    const Row rows[] = {
        // The full-width quotation mark reaches an ANSI handler as ": arguments of its own.
        {"a%EF%BC%82%20--x%20%EF%BC%82.xht", Refused, "U+FF02"},
        {"b%EF%BC%BC..%EF%BC%BCplain.xht", Refused, "U+FF3C"},
        {"a%EF%BC%8Fb.html", Refused, "U+FF0F"},
        {"a%EF%BC%9Ab.html", Refused, "U+FF1A"},
        {"a%EF%BC%8Ab.html", Refused, "U+FF0A"},
        {"a%EF%BC%9Fb.html", Refused, "U+FF1F"},
        {"a%EF%BC%9Cb%EF%BC%9E.html", Refused, "U+FF1C"},
        {"a%EF%BD%9Cb.html", Refused, "U+FF5C"},
        {"a%E2%88%95b.html", Refused, "U+2215"}, // division slash, as / in 1250 to 1258
        {"a%E2%81%84b.html", Refused, "U+2044"}, // fraction slash
        {"a%E2%88%96b.html", Refused, "U+2216"}, // set minus, as \ .
        {"a%C2%A5b.html", Refused, "U+00A5"},    // yen sign, as \ in 932
        {"a%E2%82%A9b.html", Refused, "U+20A9"}, // won sign, as \ in 949
        {"a%C2%A6b.html", Refused, "U+00A6"},    // broken bar, as | in 932
        {"a%C2%B4b.html", Refused, "U+00B4"},    // acute accent, as / in 1253
        {"a%E3%80%9Db.html", Refused, "U+301D"}, // as " in 1254
        {"a%E2%88%B6b.html", Refused, "U+2236"}, // ratio, as :
        {"a%E2%86%90b.html", Refused, "U+2190"}, // an arrow, as ESC in 874
        {"%E2%98%BA.html", Refused, "U+263A"},   // as 0x01 in 874
        // What best fit turns into a dot, a percent sign or a blank: a/．．/x.xht reaches an ANSI handler
        // as E:\\a\\..\\x.xht, docs．/index.xht as docs.\\index.xht (Windows drops the dot), p％41.xht
        // as p%41.xht, a name with U+3000 as one with a blank.
        {"a/%EF%BC%8E%EF%BC%8E/x.xht", Refused, "U+FF0E"},
        {"docs%EF%BC%8E/index.xht", Refused, "U+FF0E"},
        {"p%EF%BC%8541.xht", Refused, "U+FF05"},
        {"p%D9%AA41.xht", Refused, "U+066A"},
        {"a%E3%80%80b.html", Refused, "U+3000"},
        {"docs%E2%80%80/index.html", Refused, "U+2000"},
        {"a%E2%80%86b.html", Refused, "U+2006"},
        // Device names in letters whose best fit is the device's: ＮＵＬ.xht opens NUL, ＣＯＭ１.xht a
        // serial port, for a handler that takes its file in the ANSI code page.
        {"%EF%BC%AE%EF%BC%B5%EF%BC%AC.xht", Refused, "device"},
        {"%EF%BD%8E%EF%BD%95%EF%BD%8C.txt", Refused, "device"},
        {"N%EF%BC%B5L.xht", Refused, "device"},
        {"%EF%BC%A3%EF%BC%AF%EF%BC%AD%EF%BC%91.xht", Refused, "device"},
        {"docs/%EF%BC%AC%EF%BC%B0%EF%BC%B4%C2%B9.pdf", Refused, "device"},
        {"c%C3%B2n.html", Refused, "device"}, // U+00F2 is o in 932
        {"%C4%80ux.txt", Refused, "device"},  // U+0100 is A in 1250
        // C1 controls.
        {"a%C2%85b.html", Refused, "control character"},
        {"a%C2%80.html", Refused, "control character"},
        {"a%C2%9F.html", Refused, "control character"},
        // Invisible characters and those that turn text around: exe%E2%80%AElmth.html shows as
        // exehtml.html's mirror.
        {"a%E2%80%8Bb.html", Refused, "U+200B"},
        {"a%E2%80%8Db.html", Refused, "U+200D"},
        {"a%E2%80%8Fb.html", Refused, "U+200F"},
        {"exe%E2%80%AElmth.html", Refused, "U+202E"},
        {"a%E2%80%AAb.html", Refused, "U+202A"},
        {"a%E2%81%A6b.html", Refused, "U+2066"},
        {"a%E2%81%A9b.html", Refused, "U+2069"},
        {"%EF%BB%BFindex.html", Refused, "U+FEFF"},
        {"a%E2%81%A0b.html", Refused, "U+2060"},
        {"a%D8%9Cb.html", Refused, "U+061C"},
        {"a%E2%80%A8b.html", Refused, "U+2028"},
        // Their neighbours are letters like any other.
        {"a%C2%A0b.html", File,
         "a\xC2\xA0"
         "b.html"},
        {"a%C2%A4b.html", File,
         "a\xC2\xA4"
         "b.html"},
        {"a%E2%80%90b.html", File,
         "a\xE2\x80\x90"
         "b.html"},
        {"a%E2%80%B0b.html", File,
         "a\xE2\x80\xB0"
         "b.html"},
        {"a%EF%BC%A4b.html", File,
         "a\xEF\xBC\xA4"
         "b.html"},
        {"%EF%BC%AE%EF%BC%B5%EF%BC%AC%EF%BC%AC.xht", File,
         "\xEF\xBC\xAE\xEF\xBC\xB5\xEF\xBC\xAC\xEF\xBC\xAC.xht"},
        {"%EF%BC%A3%EF%BC%AF%EF%BC%AD%EF%BC%91%EF%BC%90.xht", File,
         "\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAD\xEF\xBC\x91\xEF\xBC\x90.xht"},
        {"%E8%A1%A8.html", File, "\xE8\xA1\xA8.html"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

#ifdef _WIN32
// The escaped UTF-8 of one UTF-16 character.
std::string Escaped(WCHAR wide)
{
    char utf8[8];
    const int length = WideCharToMultiByte(CP_UTF8, 0, &wide, 1, utf8, sizeof utf8, nullptr, nullptr);
    std::string escaped;
    for (int i = 0; i < length; ++i)
    {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(utf8[i]));
        escaped += escape;
    }
    return escaped;
}

const UINT kCodePages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

// The table of look-alikes held to the system's own conversion: every character that some ANSI
// code page's best fit turns into " \ / : * ? < > | . % a blank or a control character is refused.
// (Run by the Windows builds, under Wine; the characters that best fit turns into ? cannot be told
// from the default character here, which is what this passes as the default.)
TEST(ContentTarget, RefusesEveryCharacterThatBestFitTurnsIntoAForbiddenOne)
{
    int found = 0;
    for (const UINT codePage : kCodePages)
    {
        CPINFO info;
        ASSERT_TRUE(GetCPInfo(codePage, &info)) << codePage;
        for (unsigned int point = 0x80; point < 0x10000; ++point)
        {
            if (point >= 0xD800 && point <= 0xDFFF)
            {
                continue;
            }
            const WCHAR wide = static_cast<WCHAR>(point);
            char narrow[8];
            BOOL usedDefault = FALSE;
            const int length =
                WideCharToMultiByte(codePage, 0, &wide, 1, narrow, sizeof narrow, "?", &usedDefault);
            const auto byte = static_cast<unsigned char>(narrow[0]);
            if (length != 1 || usedDefault ||
                !(byte < 0x20 || byte == 0x7F ||
                  std::string("\"\\/:*?<>|.% ").find(static_cast<char>(byte)) != std::string::npos))
            {
                continue;
            }
            ++found;
            const std::string address = "a" + Escaped(wide) + "b.html";
            EXPECT_EQ(ContentKind::Refused, ResolveContentAddress(address).Kind)
                << "U+" << std::hex << point << " becomes 0x" << static_cast<unsigned int>(byte)
                << " in code page " << std::dec << codePage;
        }
    }
    // The scan saw the conversion at work (U+FF02 and its kind), not an empty table.
    EXPECT_LT(40, found);
}

// Every character that some ANSI code page's best fit turns into a letter or a digit of a device
// name, in that place of the name, makes it the device's: NUL with U+FF2E for N, COM1 with U+FF11
// for 1, and so on, each refused.
TEST(ContentTarget, RefusesEveryDeviceNameThatBestFitSpells)
{
    const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",    "COM1",
                                   "COM9", "LPT1", "LPT9", "CONIN$", "CLOCK$"};
    int found = 0;
    for (const UINT codePage : kCodePages)
    {
        for (unsigned int point = 0x80; point < 0x10000; ++point)
        {
            if (point >= 0xD800 && point <= 0xDFFF)
            {
                continue;
            }
            const WCHAR wide = static_cast<WCHAR>(point);
            char narrow[8];
            BOOL usedDefault = FALSE;
            const int length =
                WideCharToMultiByte(codePage, 0, &wide, 1, narrow, sizeof narrow, nullptr, &usedDefault);
            const char byte = narrow[0];
            if (length != 1 || usedDefault || static_cast<unsigned char>(byte) >= 0x80 ||
                !(std::isalnum(static_cast<unsigned char>(byte)) || byte == '$'))
            {
                continue;
            }
            for (const char* device : devices)
            {
                for (size_t at = 0; device[at] != '\0'; ++at)
                {
                    if (std::toupper(static_cast<unsigned char>(byte)) != device[at])
                    {
                        continue;
                    }
                    ++found;
                    const std::string name =
                        std::string(device, at) + Escaped(wide) + (device + at + 1) + ".html";
                    EXPECT_EQ(ContentKind::Refused, ResolveContentAddress(name).Kind)
                        << "U+" << std::hex << point << " becomes " << byte << " in code page " << std::dec
                        << codePage << ": " << name;
                }
            }
        }
    }
    EXPECT_LT(100, found);
}
#endif

TEST(ContentTarget, ContentExtensionsAndWindowsPaths)
{
    EXPECT_TRUE(HasContentExtension("E:\\Docs\\Guide.Html"));
    EXPECT_TRUE(HasContentExtension("a.mp4"));
    EXPECT_FALSE(HasContentExtension("a.mp"));
    EXPECT_FALSE(HasContentExtension("a.html5"));
    EXPECT_FALSE(HasContentExtension("a.html/b"));
    EXPECT_FALSE(HasContentExtension(".html/b"));
    EXPECT_FALSE(HasContentExtension("html"));
    EXPECT_EQ("E:\\docs\\a b.html", WindowsPathBelow("E:\\", "docs/a b.html"));
    EXPECT_EQ("E:\\index.html", WindowsPathBelow("E:", "index.html"));
}

// A name is judged as the part of a path that names the file, by every rule but the kind of content.
TEST(ContentTarget, JudgesNamesByTheRulesOfAPath)
{
    const struct
    {
        const char* name;
        const char* word; // nullptr: opened; else a word of the refusal
    } rows[] = {
        {"index.html", nullptr},    {"setup.exe", nullptr},
        {".html", nullptr},         {"50%.html", nullptr},
        {"a%2Fb.html", nullptr}, // the bytes as the disc holds them: no escape is decoded
        {"\xC3\xBC.html", nullptr}, {"COM0.html", "device"},
        {"conin$.html", "device"},  {"aux .txt", "device"},
        {"lpt\xC2\xB3", "device"},  {"a.", "dot or a blank"},
        {"a ", "dot or a blank"},   {"a<b", "no Windows file name"},
        {"a:b", "colon"},           {"a\x01", "control character"},
        {"caf\xE9", "UTF-8"},       {"a/b", "one part"},
        {"a\\b", "one part"},       {"", "one part"},
    };
    for (const auto& row : rows)
    {
        const std::string refusal = NameRefusal(row.name);
        if (row.word == nullptr)
        {
            EXPECT_EQ("", refusal) << row.name;
        }
        else
        {
            EXPECT_NE(std::string::npos, refusal.find(row.word)) << row.name << ": " << refusal;
        }
        // What an address of the name in the disc's root opens agrees, for content.
        if (row.word == nullptr && HasContentExtension(row.name))
        {
            std::string escaped;
            for (const char* c = row.name; *c != '\0'; ++c)
            {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(*c));
                escaped += hex;
            }
            EXPECT_EQ(row.name, ResolveContentAddress(escaped).Target) << row.name;
        }
    }
}

} // namespace
