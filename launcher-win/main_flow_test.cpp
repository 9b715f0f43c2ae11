#include "main_flow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "fake_machine.h"
#include "scratch_folder.h"

namespace
{

// An error mode of the launcher's own, which the companion must inherit.
const UINT kLauncherErrorMode = 0x8000;

const char kSettings[] = "OriginalURL=index.htm\nVOLUME_ID=MYDISC\n";
const char kHelpText[] = ".exe version\t4.0.0.4\n\n-ini\tspecify a Zomet.ini file";

struct ExpectedBox
{
    std::string text;
    std::optional<std::string> caption; // none: no title passed, the system's default
};

struct FlowRow
{
    const char* row;
    std::string commandLine;
    std::function<void()> script; // changes to the completed run's machine and files
    int exitStatus;
    std::vector<ExpectedBox> boxes;
    std::string applicationName; // empty when nothing is started
    std::string companionCommandLine;
};

// The settings files of a run, made in a scratch folder under their Windows names: the reader
// opens "E:\Zomet.ini" as a file of that very name in the current directory.
class MainFlowTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(m_Folder.Enter("/tmp/zomet-main-flow-XXXXXX")); }

    void TearDown() override
    {
        RemoveFiles();
        EXPECT_TRUE(m_Folder.Leave());
    }

    // The machine and files of a completed run: Zomet on CD-ROM drive E, beside its settings and
    // startup.exe.
    void ScriptCompletedRun()
    {
        RemoveFiles();
        // The last run's machine goes before the next one is put in place.
        m_Machine.reset();
        m_Machine.emplace();
        Machine().SetModuleFileName("E:\\Zomet.exe");
        Machine().SetErrorModeInForce(kLauncherErrorMode);
        Machine().AddDrive('C', DRIVE_FIXED, "SYSTEM");
        Machine().AddDrive('E', DRIVE_CDROM, "MYDISC");
        Machine().AddProgram("E:\\startup.exe", 7, 42);
        WriteFile("E:\\Zomet.ini", kSettings);
    }

    win32host::FakeMachine& Machine() { return *m_Machine; }

    // Zomet in C:\Disc Copy (a hard disk) with its settings and startup.exe; the disc in E.
    void ScriptDiscCopy()
    {
        Machine().SetModuleFileName("C:\\Disc Copy\\Zomet.exe");
        WriteFile("C:\\Disc Copy\\Zomet.ini", kSettings);
        Machine().AddProgram("C:\\Disc Copy\\startup.exe", 0, 9);
    }

    void WriteFile(const std::string& name, const std::string& content)
    {
        FILE* file = std::fopen(name.c_str(), "wb");
        ASSERT_NE(nullptr, file) << name;
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
        m_Files.push_back(name);
    }

    void RemoveFile(const std::string& name) { std::remove(name.c_str()); }

    void RemoveFiles()
    {
        for (const std::string& name : m_Files)
        {
            std::remove(name.c_str());
        }
        m_Files.clear();
    }

    void Check(const FlowRow& row)
    {
        EXPECT_EQ(row.exitStatus, RunMainFlow(row.commandLine.c_str())) << row.row;

        const std::vector<win32host::MessageBoxShown>& shown = Machine().MessageBoxes();
        ASSERT_EQ(row.boxes.size(), shown.size()) << row.row;
        // USER32 is loaded for each box and only then: a completed run never starts it up. The
        // DLL search is the system folder's alone before it is first loaded.
        EXPECT_EQ(std::vector<std::string>(row.boxes.size(), "user32.dll"), Machine().LibrariesLoaded())
            << row.row;
        EXPECT_EQ(row.boxes.empty() ? "default" : "SetDefaultDllDirectories 0x800", Machine().DllSearch())
            << row.row;
        const std::vector<std::string>& calls = Machine().Calls();
        const auto limited = std::find(calls.begin(), calls.end(), "SetDefaultDllDirectories");
        EXPECT_TRUE(limited <= std::find(calls.begin(), calls.end(), "LoadLibraryA")) << row.row;
        for (size_t i = 0; i < shown.size(); ++i)
        {
            EXPECT_EQ(nullptr, shown[i].owner) << row.row;
            EXPECT_EQ(MB_OK, shown[i].type) << row.row;
            EXPECT_EQ(row.boxes[i].text, shown[i].text) << row.row;
            EXPECT_EQ(row.boxes[i].caption, shown[i].caption) << row.row;
        }

        std::vector<const win32host::ProcessStart*> started;
        for (const win32host::ProcessStart& start : Machine().ProcessStarts())
        {
            if (!start.started.empty())
            {
                started.push_back(&start);
            }
        }
        if (row.applicationName.empty())
        {
            EXPECT_TRUE(started.empty()) << row.row;
            return;
        }
        ASSERT_EQ(1u, started.size()) << row.row;
        EXPECT_EQ(row.applicationName, started[0]->started) << row.row;
        EXPECT_EQ(std::optional<std::string>(row.applicationName), started[0]->applicationName) << row.row;
        EXPECT_EQ(row.companionCommandLine, started[0]->commandLine) << row.row;
        // The locator's error mode is gone before the companion starts: it would inherit it.
        EXPECT_EQ(kLauncherErrorMode, started[0]->errorMode) << row.row;
        EXPECT_EQ(0, Machine().OpenHandleCount()) << row.row;
    }

  private:
    std::optional<win32host::FakeMachine> m_Machine;
    win32host::ScratchFolder m_Folder;
    std::vector<std::string> m_Files;
};

} // namespace

const char kOutsideCodePage[] =
    "Zomet cannot run from this folder: its name holds characters outside this Windows' code page, so Zomet "
    "would look for its settings and startup.exe in another folder.\n\nRun Zomet from the disc, or copy the "
    "disc's files to a folder whose name has only ASCII letters and digits.";

const char kTooLong[] =
    "Zomet cannot run from this folder: its name is too long. The path of Zomet.exe may take 255 bytes in "
    "this Windows' code page, where a character outside ASCII takes two or more.\n\nRun Zomet from the "
    "disc, or copy the disc's files to a folder with a shorter name.";

const char kNotAbsolute[] =
    "Zomet cannot run from this folder: Windows gives its path without a drive letter or a server, so Zomet "
    "cannot tell where its settings and startup.exe lie.\n\nRun Zomet from the disc, or copy the disc's "
    "files to a folder on a drive of this computer.";

TEST_F(MainFlowTest, EndsEveryRunAsItsOutcomeRequires)
{
    const std::string completed = "E:\\startup.exe -url \"index.htm\" -drive \"E:\\\"";
    const auto none = [] {};
    const FlowRow rows[] = {
        {"completed run", "E:\\Zomet.exe", none, 0, {}, "E:\\startup.exe", completed},
        {"quoted program path", "\"E:\\Zomet.exe\"", none, 0, {}, "E:\\startup.exe", completed},
        {"-ini with a bare name",
         "E:\\Zomet.exe -ini other.ini",
         [this] { WriteFile("E:\\other.ini", "OriginalURL=other.htm\nVOLUME_ID=MYDISC\n"); },
         0,
         {},
         "E:\\startup.exe",
         "E:\\startup.exe -url \"other.htm\" -drive \"E:\\\""},
        {"-ini with an absolute path is placed below the directory",
         "E:\\Zomet.exe -ini C:\\other.ini",
         [this] { WriteFile("C:\\other.ini", kSettings); },
         1,
         {{"Reading Zomet.ini failed!\nError 0x3\nFile not found.\n", "Zomet"}},
         "",
         ""},
        {"help request reads nothing, asks nothing",
         "E:\\Zomet.exe -?",
         [this] { RemoveFile("E:\\Zomet.ini"); },
         1,
         {{kHelpText, "Zomet.exe help"}},
         "",
         ""},
        // A device in Zomet's folder is never read, even where reading it would give settings.
        {"-ini NUL: a device is refused like a missing file",
         "E:\\Zomet.exe -ini NUL",
         [this]
         {
             Machine().AddDevice("E:\\NUL", FILE_ATTRIBUTE_ARCHIVE);
             WriteFile("E:\\NUL", kSettings);
         },
         1,
         {{"Reading Zomet.ini failed!\nError 0x3\nFile not found.\n", "Zomet"}},
         "",
         ""},
        // Started by its own path unquoted (a Run key, CreateProcess without a command line): the
        // path is skipped whole, blanks and all, as GetModuleFileName gives it, in any letter case.
        {"unquoted program path with a blank",
         "C:\\Disc Copy\\Zomet.exe",
         [this] { ScriptDiscCopy(); },
         0,
         {},
         "C:\\Disc Copy\\startup.exe",
         "C:\\Disc Copy\\startup.exe -url \"index.htm\" -drive \"E:\\\""},
        {"unquoted program path with a blank, then -ini",
         "c:\\disc copy\\zomet.exe -ini other.ini",
         [this]
         {
             ScriptDiscCopy();
             WriteFile("C:\\Disc Copy\\other.ini", "OriginalURL=other.htm\nVOLUME_ID=MYDISC\n");
         },
         0,
         {},
         "C:\\Disc Copy\\startup.exe",
         "C:\\Disc Copy\\startup.exe -url \"other.htm\" -drive \"E:\\\""},
        {"a line that only begins with the program's folder is read as it stands",
         "C:\\Disc Copy\\Zomet.exeX -ini other.ini",
         [this] { ScriptDiscCopy(); },
         1,
         {},
         "",
         ""},
        // Started as \\?\F:\Zomet.exe: its own drive is F, whose disc is another.
        {"started by a \\\\?\\ path, from a drive that holds another disc",
         "\"\\\\?\\F:\\Zomet.exe\"",
         [this]
         {
             Machine().SetModuleFileName("\\\\?\\F:\\Zomet.exe");
             Machine().AddDrive('F', DRIVE_CDROM, "OTHERDISC");
             WriteFile("\\\\?\\F:\\Zomet.ini", kSettings);
             Machine().AddProgram("\\\\?\\F:\\startup.exe", 0, 9);
         },
         0,
         {{"Could not locate the disc with volume id \"MYDISC\"\n\nError 1\nThe volume id of the current "
           "cdrom "
           "disc does not match with the volume id from zomet.ini",
           std::nullopt}},
         "",
         ""},
        {"started by a \\\\?\\ path from the disc's drive",
         "\"\\\\?\\E:\\Zomet.exe\"",
         [this]
         {
             Machine().SetModuleFileName("\\\\?\\E:\\Zomet.exe");
             WriteFile("\\\\?\\E:\\Zomet.ini", kSettings);
             Machine().AddProgram("\\\\?\\E:\\startup.exe", 0, 9);
         },
         0,
         {},
         "\\\\?\\E:\\startup.exe",
         "\\\\?\\E:\\startup.exe -url \"index.htm\" -drive \"E:\\\""},
        // Code page 932: the second byte of 表 (0x95 0x5C) is the backslash's.
        {"932: Zomet named \u8868.exe in an ASCII folder",
         "\"C:\\Disc Kanji\\\x95\x5C.exe\"",
         [this]
         {
             Machine().SetCodePage(932);
             Machine().SetModuleFileName("C:\\Disc Kanji\\\xE8\xA1\xA8.exe");
             WriteFile("C:\\Disc Kanji\\Zomet.ini", kSettings);
             Machine().AddProgram("C:\\Disc Kanji\\startup.exe", 0, 9);
         },
         0,
         {},
         "C:\\Disc Kanji\\startup.exe",
         "C:\\Disc Kanji\\startup.exe -url \"index.htm\" -drive \"E:\\\""},
        {"unknown parameter", "E:\\Zomet.exe -bogus", none, 1, {}, "", ""},
        {"-ini without its value", "E:\\Zomet.exe -ini", none, 1, {}, "", ""},
        {"no file name for the program",
         "E:\\Zomet.exe",
         [this] { Machine().SetModuleFileName(std::nullopt); },
         1,
         {{"Could not retrieve zomet directory!\nError 0x1\n", "Zomet"}},
         "",
         ""},
        {"program name that fills the buffer",
         "E:\\Zomet.exe",
         [this] { Machine().SetModuleFileName("E:\\" + std::string(300, 'd') + "\\Zomet.exe"); },
         1,
         {{kTooLong, "Zomet"}},
         "",
         ""},
        // 中 takes two bytes of 932: 140 characters are 267 bytes, too many for the 256 of the buffer.
        {"932: a folder name of 127 \u4e2d",
         "E:\\Zomet.exe",
         [this]
         {
             Machine().SetCodePage(932);
             std::string folder;
             for (int i = 0; i < 127; ++i)
             {
                 folder += "\xE4\xB8\xAD";
             }
             Machine().SetModuleFileName("C:\\" + folder + "\\Zomet.exe");
         },
         1,
         {{kTooLong, "Zomet"}},
         "",
         ""},
        // Wine's name for a program started from \\server\share: relative to the current folder, where
        // UNC\server\share\Zomet.ini and startup.exe are that folder's.
        {"Zomet named UNC\\server\\share\\Zomet.exe uses no file of the current folder",
         "\\\\server\\share\\Zomet.exe",
         [this]
         {
             Machine().SetModuleFileName("UNC\\server\\share\\Zomet.exe");
             WriteFile("UNC\\server\\share\\Zomet.ini", kSettings);
             Machine().AddProgram("UNC\\server\\share\\startup.exe", 0, 9);
             Machine().AddDrive('U', DRIVE_CDROM, "MYDISC");
         },
         1,
         {{kNotAbsolute, "Zomet"}},
         "",
         ""},
        {"a Zomet.ini that another program holds open without sharing",
         "E:\\Zomet.exe",
         [this] { Machine().SetFileInUse("E:\\Zomet.ini"); },
         1,
         {{"Reading Zomet.ini failed!\nError 0x10\nZomet.ini is in use by another program.\n", "Zomet"}},
         "",
         ""},
        {"program name without a backslash",
         "Zomet.exe",
         [this] { Machine().SetModuleFileName("Zomet.exe"); },
         1,
         {{"Could not retrieve zomet directory!\nError 0x2\n", "Zomet"}},
         "",
         ""},
        // A folder named outside the code page: the narrow name is no folder, or another one, whose
        // settings and startup.exe must not be used.
        {"Zomet in C:\\\u0414\u0438\u0441\u043a (narrow: four question marks)",
         "C:\\????\\Zomet.exe",
         [this] { Machine().SetModuleFileName("C:\\\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA\\Zomet.exe"); },
         1,
         {{kOutsideCodePage, "Zomet"}},
         "",
         ""},
        {"Zomet in C:\\\uff24isc never uses C:\\Disc's files",
         "C:\\Disc\\Zomet.exe",
         [this]
         {
             Machine().SetModuleFileName("C:\\\xEF\xBC\xA4isc\\Zomet.exe");
             WriteFile("C:\\Disc\\Zomet.ini", kSettings);
             Machine().AddProgram("C:\\Disc\\startup.exe", 0, 9);
         },
         1,
         {{kOutsideCodePage, "Zomet"}},
         "",
         ""},
        {"Zomet in a folder with a letter of the code page",
         "C:\\Ren\xE9\\Zomet.exe",
         [this]
         {
             Machine().SetModuleFileName("C:\\Ren\xC3\xA9\\Zomet.exe");
             WriteFile("C:\\Ren\xE9\\Zomet.ini", kSettings);
             Machine().AddProgram("C:\\Ren\xE9\\startup.exe", 0, 9);
         },
         0,
         {},
         "C:\\Ren\xE9\\startup.exe",
         "C:\\Ren\xE9\\startup.exe -url \"index.htm\" -drive \"E:\\\""},
        {"no settings file",
         "E:\\Zomet.exe",
         [this] { RemoveFile("E:\\Zomet.ini"); },
         1,
         {{"Reading Zomet.ini failed!\nError 0x3\nFile not found.\n", "Zomet"}},
         "",
         ""},
        {"no content address",
         "E:\\Zomet.exe",
         [this] { WriteFile("E:\\Zomet.ini", "VOLUME_ID=MYDISC\n"); },
         1,
         {{"Reading Zomet.ini failed!\nError 0x5\nZomet.ini: Original URL is missing.\n", "Zomet"}},
         "",
         ""},
        {"no volume label",
         "E:\\Zomet.exe",
         [this] { WriteFile("E:\\Zomet.ini", "OriginalURL=index.htm\n"); },
         1,
         {{"Reading Zomet.ini failed!\nError 0x8\nZomet.ini: Volume ID not specified.\n", "Zomet"}},
         "",
         ""},
        {"own CD-ROM holds another disc",
         "E:\\Zomet.exe",
         [this] { Machine().AddDrive('E', DRIVE_CDROM, "OTHER"); },
         0,
         {{"Could not locate the disc with volume id \"MYDISC\"\n\nError 1\nThe volume id of the current "
           "cdrom "
           "disc does not match with the volume id from zomet.ini",
           std::nullopt}},
         "",
         ""},
        {"from a hard disk, no drive holds the disc",
         "C:\\Disc\\Zomet.exe",
         [this]
         {
             Machine().SetModuleFileName("C:\\Disc\\Zomet.exe");
             Machine().AddProgram("C:\\Disc\\startup.exe", 0, 43);
             WriteFile("C:\\Disc\\Zomet.ini", kSettings);
             Machine().AddDrive('E', DRIVE_CDROM, "OTHER");
         },
         0,
         {{"Could not locate the disc with volume id \"MYDISC\"\n\nError 2\nCould not locate a disc with the "
           "given "
           "volume id. (zomet.ini)",
           std::nullopt}},
         "",
         ""},
        {"from a hard disk, the disc in drive F",
         "C:\\Disc\\Zomet.exe",
         [this]
         {
             Machine().SetModuleFileName("C:\\Disc\\Zomet.exe");
             Machine().AddProgram("C:\\Disc\\startup.exe", 0, 43);
             WriteFile("C:\\Disc\\Zomet.ini", kSettings);
             Machine().AddDrive('E', DRIVE_CDROM, "OTHER");
             Machine().AddDrive('F', DRIVE_CDROM, "mydisc");
         },
         0,
         {},
         "C:\\Disc\\startup.exe",
         "C:\\Disc\\startup.exe -url \"index.htm\" -drive \"F:\\\""},
        {"startup.exe missing",
         "E:\\Zomet.exe",
         [this] { Machine().RemoveProgram("E:\\startup.exe"); },
         1,
         {{"Could not launch startup.exe!", "Zomet"}},
         "",
         ""},
        {"percent signs in the directory and the address",
         "C:\\100%d\\Zomet.exe",
         [this]
         {
             Machine().SetModuleFileName("C:\\100%d\\Zomet.exe");
             Machine().AddProgram("C:\\100%d\\startup.exe", 0, 43);
             WriteFile("C:\\100%d\\Zomet.ini", "OriginalURL=my%20page.htm?a=%s%n%%\nVOLUME_ID=MYDISC\n");
         },
         0,
         {},
         "C:\\100%d\\startup.exe",
         "C:\\100%d\\startup.exe -url \"my%20page.htm?a=%s%n%%\" -drive \"E:\\\""},
        {"a blank in the directory starts the companion, not C:\\Disc.exe",
         "\"C:\\Disc Folder\\Zomet.exe\"",
         [this]
         {
             Machine().SetModuleFileName("C:\\Disc Folder\\Zomet.exe");
             Machine().AddProgram("C:\\Disc Folder\\startup.exe", 0, 43);
             Machine().AddProgram("C:\\Disc.exe", 0, 44);
             WriteFile("C:\\Disc Folder\\Zomet.ini", kSettings);
         },
         0,
         {},
         "C:\\Disc Folder\\startup.exe",
         "C:\\Disc Folder\\startup.exe -url \"index.htm\" -drive \"E:\\\""},
    };
    for (const FlowRow& row : rows)
    {
        ScriptCompletedRun();
        row.script();
        Check(row);
        // A help request and a rejected command line end the run before anything is asked but
        // the program's own path (to tell it at the line's start).
        const bool endedByParse =
            row.exitStatus == 1 && (row.boxes.empty() || row.boxes[0].text == kHelpText);
        if (endedByParse)
        {
            EXPECT_GE(1, Machine().CallCount("GetModuleFileNameA")) << row.row;
            EXPECT_EQ(0, Machine().CallCount("GetModuleFileNameW")) << row.row;
            EXPECT_TRUE(Machine().FileOpens().empty()) << row.row;
            EXPECT_TRUE(Machine().DriveQueries().empty()) << row.row;
        }
    }
}

// Without USER32 no box can be shown; the run ends with the status its outcome has all the same.
TEST_F(MainFlowTest, EndsAsBeforeWhenNoBoxCanBeShown)
{
    ScriptCompletedRun();
    Machine().SetUser32Loadable(false);
    RemoveFile("E:\\Zomet.ini");
    EXPECT_EQ(1, RunMainFlow("E:\\Zomet.exe"));
    EXPECT_TRUE(Machine().MessageBoxes().empty());
    EXPECT_EQ(std::vector<std::string>{"user32.dll"}, Machine().LibrariesLoaded());
    EXPECT_TRUE(Machine().ProcessStarts().empty());
}

// Where KERNEL32 lacks SetDefaultDllDirectories (Windows XP to 7 without its update), the current
// folder leaves the DLL search and USER32 is loaded by its full path in the system folder, so that
// the DLLs it loads are looked for there first, not beside Zomet.
TEST_F(MainFlowTest, LoadsUser32FromTheSystemFolderWithoutSetDefaultDllDirectories)
{
    ScriptCompletedRun();
    Machine().SetDefaultDllDirectoriesPresent(false);
    RemoveFile("E:\\Zomet.ini");
    EXPECT_EQ(1, RunMainFlow("E:\\Zomet.exe"));
    ASSERT_EQ(1u, Machine().MessageBoxes().size());
    EXPECT_EQ("SetDllDirectoryA ''", Machine().DllSearch());
    EXPECT_EQ(std::vector<std::string>{"C:\\Windows\\system32\\user32.dll 0x8"}, Machine().LibrariesLoaded());
}

TEST_F(MainFlowTest, RunsWithTheCommandLineAsGiven)
{
    ScriptCompletedRun();
    // A help request is only the first argument: "-?" as the value of -ini names a file.
    WriteFile("E:\\-?", "OriginalURL=help.htm\nVOLUME_ID=MYDISC\n");
    EXPECT_EQ(0, RunMainFlow("E:\\Zomet.exe -ini -?"));
    ASSERT_EQ(1u, Machine().ProcessStarts().size());
    EXPECT_EQ("E:\\startup.exe -url \"help.htm\" -drive \"E:\\\"", Machine().ProcessStarts()[0].commandLine);
    EXPECT_TRUE(Machine().MessageBoxes().empty());

    ScriptCompletedRun();
    EXPECT_EQ(1, RunMainFlow(nullptr));
    EXPECT_TRUE(Machine().MessageBoxes().empty());
    EXPECT_TRUE(Machine().Calls().empty());
}
