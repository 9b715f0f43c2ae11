#include "settings_file.h"

#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_machine.h"
#include "scratch_folder.h"

namespace
{

// The stand-in answers for the host's files under their Windows names, in a scratch folder.
class SettingsFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Folder.Enter("/tmp/zomet-settings-file-XXXXXX"));
        FILE* file = std::fopen("E:\\Zomet.ini", "wb");
        ASSERT_NE(nullptr, file);
        std::fclose(file);
        ASSERT_EQ(0, mkdir("E:\\Folder.ini", 0700));
    }

    void TearDown() override
    {
        std::remove("E:\\Zomet.ini");
        rmdir("E:\\Folder.ini");
        EXPECT_TRUE(m_Folder.Leave());
    }

  private:
    win32host::ScratchFolder m_Folder;
};

} // namespace

TEST_F(SettingsFileTest, OnlyARegularFileIsOneAndNothingIsOpenedForReading)
{
    const struct
    {
        const char* row;
        const char* path;
        bool device;
        DWORD deviceAttributes; // what GetFileAttributesA gives for the device
        bool regular;
        bool opened; // asked of a handle (opened with no access)
    } rows[] = {
        {"regular file", "E:\\Zomet.ini", false, 0, true, true},
        {"missing file", "E:\\Missing.ini", false, 0, false, false},
        {"folder", "E:\\Folder.ini", false, 0, false, false},
        // Windows gives a device name the attributes of a plain file: only its handle tells.
        {"device answered as a plain file", "E:\\NUL", true, FILE_ATTRIBUTE_ARCHIVE, false, true},
        {"device answered as a device", "E:\\COM1", true, FILE_ATTRIBUTE_DEVICE, false, false},
        {"device whose attributes cannot be read", "E:\\CON", true, INVALID_FILE_ATTRIBUTES, false, false},
    };
    for (const auto& row : rows)
    {
        win32host::FakeMachine machine;
        if (row.device)
        {
            machine.AddDevice(row.path, row.deviceAttributes);
        }
        EXPECT_EQ(row.regular, IsRegularSettingsFile(row.path)) << row.row;
        ASSERT_EQ(row.opened ? 1u : 0u, machine.FileOpens().size()) << row.row;
        if (row.opened)
        {
            const win32host::FileOpen& open = machine.FileOpens()[0];
            EXPECT_EQ(row.path, open.fileName) << row.row;
            EXPECT_EQ(0u, open.desiredAccess) << row.row;
            EXPECT_EQ(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, open.shareMode) << row.row;
            EXPECT_EQ(OPEN_EXISTING, open.creationDisposition) << row.row;
            EXPECT_EQ(std::vector<std::string>{"file"}, machine.HandlesClosed()) << row.row;
        }
        EXPECT_EQ(0, machine.OpenHandleCount()) << row.row;
    }
}
