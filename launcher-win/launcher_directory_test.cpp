#include "launcher_directory.h"

#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fake_machine.h"

namespace
{

std::string Repeated(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
    {
        repeated += text;
    }
    return repeated;
}

} // namespace

TEST(LauncherDirectoryTest, TakesTheDirectoryOfTheProgramsFileName)
{
    const struct
    {
        const char* row;
        std::optional<std::string> moduleFileName; // none: the system gives no name
        unsigned int capacity;
        int status;
        std::string directory; // when the status is 0
        UINT codePage = 1252;
    } rows[] = {
        {"in a folder", "C:\\Disc\\Zomet.exe", 256, kLauncherOk, "C:\\Disc"},
        {"at the root of a drive", "E:\\Zomet.exe", 256, kLauncherOk, "E:"},
        {"network path", "\\\\server\\share\\Zomet.exe", 256, kLauncherOk, "\\\\server\\share"},
        {"no backslash", "Zomet.exe", 256, kDirectoryNoBackslash, ""},
        {"no name", std::nullopt, 256, kDirectoryNoModuleName, ""},
        {"255 characters fit", "C:\\" + std::string(242, 'd') + "\\Zomet.exe", 256, kLauncherOk,
         "C:\\" + std::string(242, 'd')},
        {"256 characters fill the buffer", "C:\\" + std::string(243, 'd') + "\\Zomet.exe", 256,
         kDirectoryTooLong, ""},
        {"far too long", "C:\\" + std::string(400, 'd') + "\\Zomet.exe", 256, kDirectoryTooLong, ""},
        {"small buffer", "C:\\Disc\\Zomet.exe", 8, kDirectoryTooLong, ""},
        // The limit counts bytes of the code page: 中 takes two in 932, so 127 of them and the rest
        // make 140 characters of 267 bytes.
        {"932: 140 characters of 267 bytes", "C:\\" + Repeated("\xE4\xB8\xAD", 127) + "\\Zomet.exe", 256,
         kDirectoryTooLong, "", 932},
        {"932: 129 characters of 245 bytes fit", "C:\\" + Repeated("\xE4\xB8\xAD", 116) + "\\Zomet.exe", 256,
         kLauncherOk, "C:\\" + Repeated("\x92\x86", 116), 932},
        // Wine gives a program started from \\server\share so: a name relative to the current
        // folder, whose UNC\server\share\Zomet.ini and startup.exe would be another folder's.
        {"UNC\\server\\share, as Wine gives a share", "UNC\\server\\share\\Zomet.exe", 256,
         kDirectoryNotAbsolute, ""},
        {"a relative name", "Disc\\Zomet.exe", 256, kDirectoryNotAbsolute, ""},
        {"a drive-relative name", "E:Disc\\Zomet.exe", 256, kDirectoryNotAbsolute, ""},
        {"a rooted name without a drive", "\\Disc\\Zomet.exe", 256, kDirectoryNotAbsolute, ""},
        {"the \\\\?\\ form", "\\\\?\\E:\\Zomet.exe", 256, kLauncherOk, "\\\\?\\E:"},
        // Names as the system holds them (UTF-8 here); the narrow call gives code page 1252.
        {"accented, inside the code page", "C:\\Ren\xC3\xA9\\Zomet.exe", 256, kLauncherOk, "C:\\Ren\xE9"},
        {"Cyrillic: the narrow name is C:\\????", "C:\\\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA\\Zomet.exe", 256,
         kDirectoryOutsideCodePage, ""},
        {"full-width D: the narrow name is another folder's", "C:\\\xEF\xBC\xA4isc\\Zomet.exe", 256,
         kDirectoryOutsideCodePage, ""},
        {"only the program's own name is outside", "C:\\Disc\\\xE4\xB8\xAD.exe", 256, kLauncherOk,
         "C:\\Disc"},
        // Code page 932: the second byte of 表, ソ and 能 is 0x5C, the backslash's.
        {"932: the program named 表.exe in an ASCII folder", "C:\\Disc\\\xE8\xA1\xA8.exe", 256, kLauncherOk,
         "C:\\Disc", 932},
        {"932: a folder named 表", "C:\\\xE8\xA1\xA8\\Zomet.exe", 256, kLauncherOk, "C:\\\x95\x5C", 932},
        {"932: a folder named ソ能 below one named 中",
         "C:\\\xE4\xB8\xAD\\\xE3\x82\xBD\xE8\x83\xBD\\Zomet.exe", 256, kLauncherOk,
         "C:\\\x92\x86\\\x83\x5C\x94\x5C", 932},
        {"932: only a name of two bytes, in the root", "\xE8\xA1\xA8.exe", 256, kDirectoryNoBackslash, "",
         932},
        {"932: an accented folder is outside this code page", "C:\\Ren\xC3\xA9\\Zomet.exe", 256,
         kDirectoryOutsideCodePage, "", 932},
    };
    for (const auto& row : rows)
    {
        win32host::FakeMachine machine;
        machine.SetCodePage(row.codePage);
        machine.SetModuleFileName(row.moduleFileName);
        char directory[512];
        std::memset(directory, 'z', sizeof directory);
        ASSERT_EQ(row.status, GetLauncherDirectory(directory, row.capacity)) << row.row;
        if (row.status == kLauncherOk)
        {
            EXPECT_EQ(row.directory, std::string(directory)) << row.row;
        }
    }
}
