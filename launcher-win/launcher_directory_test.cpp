#include "launcher_directory.h"

#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fake_machine.h"

TEST(LauncherDirectoryTest, TakesTheDirectoryOfTheProgramsFileName)
{
    const struct
    {
        const char* row;
        std::optional<std::string> moduleFileName; // none: the system gives no name
        unsigned int capacity;
        int status;
        std::string directory; // when the status is 0
    } rows[] = {
        {"in a folder", "C:\\Disc\\Zomet.exe", 256, kLauncherOk, "C:\\Disc"},
        {"at the root of a drive", "E:\\Zomet.exe", 256, kLauncherOk, "E:"},
        {"network path", "\\\\server\\share\\Zomet.exe", 256, kLauncherOk, "\\\\server\\share"},
        {"no backslash", "Zomet.exe", 256, kDirectoryNoBackslash, ""},
        {"no name", std::nullopt, 256, kDirectoryNoModuleName, ""},
        {"255 characters fit", "C:\\" + std::string(242, 'd') + "\\Zomet.exe", 256, kLauncherOk,
         "C:\\" + std::string(242, 'd')},
        {"256 characters fill the buffer", "C:\\" + std::string(243, 'd') + "\\Zomet.exe", 256,
         kDirectoryNoModuleName, ""},
        {"far too long", "C:\\" + std::string(400, 'd') + "\\Zomet.exe", 256, kDirectoryNoModuleName, ""},
        {"small buffer", "C:\\Disc\\Zomet.exe", 8, kDirectoryNoModuleName, ""},
        // Names as the system holds them (UTF-8 here); the narrow call gives code page 1252.
        {"accented, inside the code page", "C:\\Ren\xC3\xA9\\Zomet.exe", 256, kLauncherOk, "C:\\Ren\xE9"},
        {"Cyrillic: the narrow name is C:\\????", "C:\\\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA\\Zomet.exe", 256,
         kDirectoryOutsideCodePage, ""},
        {"full-width D: the narrow name is another folder's", "C:\\\xEF\xBC\xA4isc\\Zomet.exe", 256,
         kDirectoryOutsideCodePage, ""},
        {"only the program's own name is outside", "C:\\Disc\\\xE4\xB8\xAD.exe", 256, kLauncherOk,
         "C:\\Disc"},
    };
    for (const auto& row : rows)
    {
        win32host::FakeMachine machine;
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
