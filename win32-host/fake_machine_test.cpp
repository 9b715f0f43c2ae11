#include "fake_machine.h"

#include <gtest/gtest.h>

// A test that forgot its machine must not answer from nothing or from another test's script.
TEST(FakeMachineDeathTest, EndsTheProcessForACallWithNoMachineInPlace)
{
    EXPECT_DEATH(GetDriveTypeA("C:\\"), "GetDriveTypeA called with no FakeMachine in place");
    {
        win32host::FakeMachine machine;
        EXPECT_EQ(static_cast<UINT>(DRIVE_NO_ROOT_DIR), GetDriveTypeA("C:\\"));
    }
    // The machine is gone with its scope.
    EXPECT_DEATH(GetLogicalDrives(), "GetLogicalDrives called with no FakeMachine in place");
}

TEST(FakeMachineDeathTest, EndsTheProcessForASecondMachineInPlace)
{
    win32host::FakeMachine first;
    EXPECT_DEATH(win32host::FakeMachine second, "while another one is in place");
}
