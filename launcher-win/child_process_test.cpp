#include "child_process.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_machine.h"
#include "tokenizer.h"

namespace
{

const char kCompanion[] = "C:\\Disc\\startup.exe";
const char kFormat[] = "%s\\startup.exe -url \"%s\" -drive %s";

// The command line as the companion reads it back: blank-separated, double quotes grouping.
std::vector<std::string> Tokens(const std::string& commandLine)
{
    CTokenizer tokenizer;
    tokenizer.Split(commandLine.c_str());
    std::vector<std::string> tokens;
    tokens.reserve(static_cast<size_t>(tokenizer.Count()));
    for (int32_t i = 0; i < tokenizer.Count(); ++i)
    {
        tokens.emplace_back(tokenizer.TokenAt(i));
    }
    return tokens;
}

// A machine with the companion program in place.
void Script(win32host::FakeMachine& machine)
{
    machine.SetCurrentDirectory("C:\\Work");
    machine.AddProgram(kCompanion, 5, 1234);
}

// Nothing of a start outlives the call.
void ExpectNothingLeftOpen(const win32host::FakeMachine& machine, const char* row)
{
    EXPECT_EQ(0, machine.OpenHandleCount()) << row;
    EXPECT_EQ(0, machine.FailedCloses()) << row;
}

class ChildProcessTest : public ::testing::Test
{
  protected:
    void SetUp() override { Script(machine); }

    win32host::FakeMachine machine;
};

} // namespace

TEST_F(ChildProcessTest, StartsTheProgramWithAllItInheritsAndWaitsForItsEnd)
{
    CChildProcess child;
    ASSERT_TRUE(child.RunChildProcess(kCompanion, kFormat, "C:\\Disc", "index.htm", "\"E:\\\""));
    EXPECT_EQ(5u, child.ExitCode());
    EXPECT_EQ(1234u, child.ProcessId());

    ASSERT_EQ(1u, machine.ProcessStarts().size());
    const win32host::ProcessStart& start = machine.ProcessStarts()[0];
    EXPECT_EQ(kCompanion, start.started);
    EXPECT_EQ(std::optional<std::string>(kCompanion), start.applicationName);
    EXPECT_EQ((std::vector<std::string>{"C:\\Disc\\startup.exe", "-url", "index.htm", "-drive", "E:\\"}),
              Tokens(start.commandLine));
    EXPECT_TRUE(start.processAttributesNull);
    EXPECT_TRUE(start.threadAttributesNull);
    EXPECT_EQ(TRUE, start.inheritHandles);
    EXPECT_EQ(0u, start.creationFlags);
    // No block of its own: the program inherits the launcher's environment as the system holds
    // it, so no variable passes through a code page on the way.
    EXPECT_FALSE(start.environment.has_value());
    EXPECT_EQ(std::optional<std::string>("C:\\Work"), start.currentDirectory);
    EXPECT_EQ(sizeof(STARTUPINFOA), start.startupInfoSize);
    EXPECT_TRUE(start.startupInfoOtherwiseZero);

    EXPECT_EQ(std::vector<DWORD>{INFINITE}, machine.WaitTimeouts());
    EXPECT_FALSE(machine.ExitCodeReadBeforeWait());
    EXPECT_EQ((std::vector<std::string>{"GetCurrentDirectoryA", "GetCurrentDirectoryW", "MultiByteToWideChar",
                                        "CreateProcessA", "WaitForSingleObject", "GetExitCodeProcess",
                                        "CloseHandle", "CloseHandle"}),
              machine.Calls());
    EXPECT_EQ((std::vector<std::string>{"process", "thread"}), machine.HandlesClosed());
    ExpectNothingLeftOpen(machine, "started");
}

// The program path is named to the system on its own, so a blank in it cannot make the system
// run another program; the command line reaches the program exactly as formed.
TEST_F(ChildProcessTest, RunsTheNamedProgramWhenItsPathHoldsABlank)
{
    const char companion[] = "C:\\Disc Folder\\startup.exe";
    machine.AddProgram(companion, 0, 77);
    machine.AddProgram("C:\\Disc.exe", 9, 66);
    CChildProcess child;
    ASSERT_TRUE(child.RunChildProcess(companion, kFormat, "C:\\Disc Folder", "a%20b", "\"F:\\\""));
    EXPECT_EQ(77u, child.ProcessId());
    ASSERT_EQ(1u, machine.ProcessStarts().size());
    EXPECT_EQ(companion, machine.ProcessStarts()[0].started);
    EXPECT_EQ(
        (std::vector<std::string>{"C:\\Disc", "Folder\\startup.exe", "-url", "a%20b", "-drive", "F:\\"}),
        Tokens(machine.ProcessStarts()[0].commandLine));
}

TEST_F(ChildProcessTest, AFailedStartLeavesBothMembersAtZero)
{
    CChildProcess child;
    ASSERT_TRUE(child.RunChildProcess(kCompanion, "%s", kCompanion));
    ASSERT_EQ(1234u, child.ProcessId());

    const char missing[] = "C:\\Elsewhere\\startup.exe";
    EXPECT_FALSE(child.RunChildProcess(missing, "%s -url \"x\"", missing));
    EXPECT_EQ(0u, child.ExitCode());
    EXPECT_EQ(0u, child.ProcessId());
    ASSERT_EQ(2u, machine.ProcessStarts().size());
    EXPECT_EQ("", machine.ProcessStarts()[1].started);
    ExpectNothingLeftOpen(machine, "failed start");
}

// A command line that does not fit is refused, not cut into another command.
TEST(ChildProcessLimitsTest, RefusesACommandLineLongerThanItsCapacity)
{
    const size_t longest = CChildProcess::kCommandLineCapacity - 1;
    const struct
    {
        size_t length;
        bool started;
    } rows[] = {{longest, true}, {longest + 1, false}, {3 * longest, false}};
    for (const auto& row : rows)
    {
        win32host::FakeMachine machine;
        Script(machine);
        const std::string tail(row.length - std::string(kCompanion).size(), 'x');
        CChildProcess child;
        EXPECT_EQ(row.started, child.RunChildProcess(kCompanion, "%s%s", kCompanion, tail.c_str()))
            << row.length;
        EXPECT_EQ(row.started ? 1 : 0, machine.CallCount("CreateProcessA")) << row.length;
        if (row.started)
        {
            EXPECT_EQ(row.length, machine.ProcessStarts()[0].commandLine.size()) << row.length;
        }
        else
        {
            EXPECT_EQ(0u, child.ExitCode()) << row.length;
            EXPECT_EQ(0u, child.ProcessId()) << row.length;
        }
        ExpectNothingLeftOpen(machine, "long command line");
    }
}

// A current directory too long for the start directory's buffer is not passed (the system would
// get a stale or cut buffer), nor one whose narrow name is not its name (a folder that does not
// exist, or another folder); the child then inherits the launcher's own.
TEST(ChildProcessLimitsTest, PassesTheCurrentDirectoryOnlyWhenItFitsAndIsItself)
{
    const std::string fits = "C:\\" + std::string(CChildProcess::kDirectoryCapacity - 4, 'd');
    const struct
    {
        const char* row;
        std::optional<std::string> directory; // none: cannot be read
        std::optional<std::string> passed;    // none: no directory is passed
        UINT codePage = 1252;
    } rows[] = {
        {"255 characters", fits, fits},
        {"256 characters", fits + "d", std::nullopt},
        {"far too long", fits + std::string(300, 'd'), std::nullopt},
        {"cannot be read", std::nullopt, std::nullopt},
        {"accented, inside the code page", "C:\\Andr\xC3\xA9", "C:\\Andr\xE9"},
        {"Cyrillic, narrow C:\\???????", "C:\\\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9",
         std::nullopt},
        {"full-width D, narrow C:\\Disc", "C:\\\xEF\xBC\xA4isc", std::nullopt},
        {"an ASCII question mark's look-alike", "C:\\a\xEF\xBC\x9F", std::nullopt},
        // Code page 932: its own double-byte names are faithful, 0x5C trail bytes and all.
        {"932: C:\\\u8868\\\u30bd", "C:\\\xE8\xA1\xA8\\\xE3\x82\xBD", "C:\\\x95\x5C\\\x83\x5C", 932},
        {"932: accented, outside this code page", "C:\\Andr\xC3\xA9", std::nullopt, 932},
    };
    for (const auto& row : rows)
    {
        win32host::FakeMachine machine;
        Script(machine);
        machine.SetCodePage(row.codePage);
        machine.SetCurrentDirectory(row.directory);
        CChildProcess child;
        EXPECT_TRUE(child.RunChildProcess(kCompanion, "%s", kCompanion)) << row.row;
        ASSERT_EQ(1u, machine.ProcessStarts().size()) << row.row;
        EXPECT_EQ(row.passed, machine.ProcessStarts()[0].currentDirectory) << row.row;
    }
}
