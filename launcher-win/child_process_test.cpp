#include "child_process.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_machine.h"
#include "tokenizer.h"

namespace
{

using win32host::Machine;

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

class ChildProcessTest : public ::testing::Test
{
  protected:
    void SetUp() override { Script(); }

    // A fresh machine with the companion program in place.
    static void Script()
    {
        win32host::ResetMachine();
        Machine().currentDirectory = "C:\\Work";
        Machine().environment = {"PATH=C:\\Windows", "ZOMET_TEST=inherited value"};
        Machine().AddProgram(kCompanion, 5, 1234);
    }

    // Nothing of a start outlives the call.
    void ExpectNothingLeftOpen(const char* row)
    {
        EXPECT_EQ(0, Machine().OpenHandleCount()) << row;
        EXPECT_EQ(0, Machine().failedCloses) << row;
    }
};

} // namespace

TEST_F(ChildProcessTest, StartsTheProgramWithAllItInheritsAndWaitsForItsEnd)
{
    CChildProcess child;
    ASSERT_TRUE(child.RunChildProcess(kCompanion, kFormat, "C:\\Disc", "index.htm", "\"E:\\\""));
    EXPECT_EQ(5u, child.ExitCode());
    EXPECT_EQ(1234u, child.ProcessId());

    ASSERT_EQ(1u, Machine().processStarts.size());
    const win32host::ProcessStart& start = Machine().processStarts[0];
    EXPECT_EQ(kCompanion, start.started);
    EXPECT_TRUE(start.hasApplicationName);
    EXPECT_EQ(kCompanion, start.applicationName);
    EXPECT_EQ((std::vector<std::string>{"C:\\Disc\\startup.exe", "-url", "index.htm", "-drive", "E:\\"}),
              Tokens(start.commandLine));
    EXPECT_TRUE(start.processAttributesNull);
    EXPECT_TRUE(start.threadAttributesNull);
    EXPECT_EQ(TRUE, start.inheritHandles);
    EXPECT_EQ(0u, start.creationFlags);
    // No block of its own: the program inherits the launcher's environment as the system holds
    // it, so no variable passes through a code page on the way.
    EXPECT_TRUE(start.environmentNull);
    EXPECT_EQ(Machine().environment, start.environment);
    EXPECT_TRUE(start.hasCurrentDirectory);
    EXPECT_EQ("C:\\Work", start.currentDirectory);
    EXPECT_EQ(sizeof(STARTUPINFOA), start.startupInfoSize);
    EXPECT_TRUE(start.startupInfoOtherwiseZero);

    EXPECT_EQ(std::vector<DWORD>{INFINITE}, Machine().waitTimeouts);
    EXPECT_FALSE(Machine().exitCodeReadBeforeWait);
    EXPECT_EQ((std::vector<std::string>{"GetCurrentDirectoryA", "CreateProcessA", "WaitForSingleObject",
                                        "GetExitCodeProcess", "CloseHandle", "CloseHandle"}),
              Machine().calls);
    EXPECT_EQ((std::vector<std::string>{"process", "thread"}), Machine().handlesClosed);
    ExpectNothingLeftOpen("started");
}

// The program path is named to the system on its own, so a blank in it cannot make the system
// run another program; the command line reaches the program exactly as formed.
TEST_F(ChildProcessTest, RunsTheNamedProgramWhenItsPathHoldsABlank)
{
    const char companion[] = "C:\\Disc Folder\\startup.exe";
    Machine().AddProgram(companion, 0, 77);
    Machine().AddProgram("C:\\Disc.exe", 9, 66);
    CChildProcess child;
    ASSERT_TRUE(child.RunChildProcess(companion, kFormat, "C:\\Disc Folder", "a%20b", "\"F:\\\""));
    EXPECT_EQ(77u, child.ProcessId());
    ASSERT_EQ(1u, Machine().processStarts.size());
    EXPECT_EQ(companion, Machine().processStarts[0].started);
    EXPECT_EQ(
        (std::vector<std::string>{"C:\\Disc", "Folder\\startup.exe", "-url", "a%20b", "-drive", "F:\\"}),
        Tokens(Machine().processStarts[0].commandLine));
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
    ASSERT_EQ(2u, Machine().processStarts.size());
    EXPECT_EQ("", Machine().processStarts[1].started);
    ExpectNothingLeftOpen("failed start");
}

// A command line that does not fit is refused, not cut into another command.
TEST_F(ChildProcessTest, RefusesACommandLineLongerThanItsCapacity)
{
    const size_t longest = CChildProcess::kCommandLineCapacity - 1;
    const struct
    {
        size_t length;
        bool started;
    } rows[] = {{longest, true}, {longest + 1, false}, {3 * longest, false}};
    for (const auto& row : rows)
    {
        Script();
        const std::string tail(row.length - std::string(kCompanion).size(), 'x');
        CChildProcess child;
        EXPECT_EQ(row.started, child.RunChildProcess(kCompanion, "%s%s", kCompanion, tail.c_str()))
            << row.length;
        EXPECT_EQ(row.started ? 1 : 0, Machine().CallCount("CreateProcessA")) << row.length;
        if (row.started)
        {
            EXPECT_EQ(row.length, Machine().processStarts[0].commandLine.size()) << row.length;
        }
        else
        {
            EXPECT_EQ(0u, child.ExitCode()) << row.length;
            EXPECT_EQ(0u, child.ProcessId()) << row.length;
        }
        ExpectNothingLeftOpen("long command line");
    }
}

// A current directory too long for the start directory's buffer is not passed (the system would
// get a stale or cut buffer); the child then inherits the launcher's own.
TEST_F(ChildProcessTest, PassesTheCurrentDirectoryOnlyWhenItFits)
{
    const std::string fits = "C:\\" + std::string(CChildProcess::kDirectoryCapacity - 4, 'd');
    const struct
    {
        const char* row;
        std::string directory;
        bool readable;
        bool passed;
    } rows[] = {
        {"255 characters", fits, true, true},
        {"256 characters", fits + "d", true, false},
        {"far too long", fits + std::string(300, 'd'), true, false},
        {"cannot be read", "C:\\", false, false},
    };
    for (const auto& row : rows)
    {
        Script();
        Machine().currentDirectory = row.directory;
        Machine().currentDirectoryReadable = row.readable;
        CChildProcess child;
        EXPECT_TRUE(child.RunChildProcess(kCompanion, "%s", kCompanion)) << row.row;
        ASSERT_EQ(1u, Machine().processStarts.size()) << row.row;
        EXPECT_EQ(row.passed, Machine().processStarts[0].hasCurrentDirectory) << row.row;
        if (row.passed)
        {
            EXPECT_EQ(row.directory, Machine().processStarts[0].currentDirectory) << row.row;
        }
    }
}
