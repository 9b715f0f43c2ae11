#include "disc_locator.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_machine.h"

namespace
{

// An error mode of the caller's that the locator must leave in force.
const UINT kCallersErrorMode = 0x8000;

struct Drive
{
    char letter;
    UINT type;
    const char* label; // null: no readable volume (no disc in the drive)
};

// One scripted machine with the outcome expected of it. Both lists are compared whole and in
// order, so one question too many fails a row just as a missing one does.
struct LocatorRow
{
    const char* row;
    const char* moduleFileName;
    std::vector<Drive> drives;
    const char* volumeId;
    int status;
    char letter; // '?' when the letter must stay as the caller put it
    std::vector<std::string> drivesAsked;
    // Roots whose volume information was requested. A CD-ROM drive without a readable volume
    // belongs here too, since the locator learns of that only from the failed query.
    std::vector<std::string> volumesAsked;
};

// Sets the caller's error mode before the locator runs, so that this is the mode it finds in force
// and has to put back.
void Script(win32host::FakeMachine& machine, const LocatorRow& row)
{
    machine.SetModuleFileName(row.moduleFileName);
    machine.SetErrorModeInForce(kCallersErrorMode);
    for (const Drive& drive : row.drives)
    {
        // A null label becomes no volume at all, while "" stays a readable volume with an empty
        // label. The two must stay apart: an empty volume id matches the second and never the
        // first.
        machine.AddDrive(drive.letter, drive.type,
                         drive.label != nullptr ? std::optional<std::string>(drive.label) : std::nullopt);
    }
}

// Picks the volume queries out of the machine's record by call name and keeps their order, so the
// result can be compared directly with a row's volumesAsked.
std::vector<std::string> VolumesAsked(const win32host::FakeMachine& machine)
{
    std::vector<std::string> roots;
    for (const win32host::DriveQuery& query : machine.DriveQueries())
    {
        if (query.call == "GetVolumeInformationA")
        {
            roots.push_back(query.root);
        }
    }
    return roots;
}

} // namespace

TEST(DiscLocatorTest, FindsTheDriveAskingOnlyTheDrivesItMust)
{
    const LocatorRow rows[] = {
        {"own CD-ROM holds the disc, label in other case",
         "E:\\Zomet.exe",
         {{'C', DRIVE_FIXED, "SYSTEM"}, {'E', DRIVE_CDROM, "MYDISC"}, {'F', DRIVE_CDROM, "MYDISC"}},
         "mydisc",
         kDiscFound,
         'E',
         {"E:\\"},
         {"E:\\"}},
        {"own drive letter in small letters",
         "e:\\Zomet.exe",
         {{'E', DRIVE_CDROM, "MYDISC"}},
         "MYDISC",
         kDiscFound,
         'E',
         {"E:\\"},
         {"E:\\"}},
        {"own CD-ROM holds another disc, the next drive holds ours",
         "E:\\Zomet.exe",
         {{'E', DRIVE_CDROM, "OTHER"}, {'F', DRIVE_CDROM, "MYDISC"}},
         "MYDISC",
         kDiscNotInOwnDrive,
         '?',
         {"E:\\"},
         {"E:\\"}},
        {"own CD-ROM without a disc",
         "E:\\Zomet.exe",
         {{'E', DRIVE_CDROM, nullptr}, {'F', DRIVE_CDROM, "MYDISC"}},
         "MYDISC",
         kDiscNotInOwnDrive,
         '?',
         {"E:\\"},
         {"E:\\"}},
        {"from a hard disk, the first of two labelled drives wins",
         "C:\\Disc\\Zomet.exe",
         {{'C', DRIVE_FIXED, "SYSTEM"}, {'D', DRIVE_CDROM, "MYDISC"}, {'F', DRIVE_CDROM, "MYDISC"}},
         "MYDISC",
         kDiscFound,
         'D',
         {"C:\\", "D:\\"},
         {"D:\\"}},
        {"a drive without a disc is passed over",
         "C:\\Zomet.exe",
         {{'C', DRIVE_FIXED, "SYSTEM"}, {'D', DRIVE_CDROM, nullptr}, {'G', DRIVE_CDROM, "MYDISC"}},
         "MYDISC",
         kDiscFound,
         'G',
         {"C:\\", "D:\\", "G:\\"},
         {"D:\\", "G:\\"}},
        {"drives of other types are never asked their volume",
         "C:\\Zomet.exe",
         {{'A', DRIVE_REMOVABLE, "MYDISC"},
          {'C', DRIVE_FIXED, "MYDISC"},
          {'N', DRIVE_REMOTE, "MYDISC"},
          {'R', DRIVE_RAMDISK, "MYDISC"}},
         "MYDISC",
         kDiscNotFound,
         '?',
         {"C:\\", "A:\\", "N:\\", "R:\\"},
         {}},
        {"no CD-ROM holds the disc",
         "C:\\Zomet.exe",
         {{'C', DRIVE_FIXED, "SYSTEM"}, {'D', DRIVE_CDROM, "OTHER"}, {'E', DRIVE_CDROM, "MYDISC "}},
         "MYDISC",
         kDiscNotFound,
         '?',
         {"C:\\", "D:\\", "E:\\"},
         {"D:\\", "E:\\"}},
        {"empty label matches an empty label",
         "C:\\Zomet.exe",
         {{'C', DRIVE_FIXED, ""}, {'D', DRIVE_CDROM, "OTHER"}, {'E', DRIVE_CDROM, ""}},
         "",
         kDiscFound,
         'E',
         {"C:\\", "D:\\", "E:\\"},
         {"D:\\", "E:\\"}},
        {"network path: its first character is no drive",
         "\\\\server\\share\\Zomet.exe",
         {{'C', DRIVE_FIXED, "SYSTEM"}, {'D', DRIVE_CDROM, "MYDISC"}},
         "MYDISC",
         kDiscFound,
         'D',
         {"\\:\\", "C:\\", "D:\\"},
         {"D:\\"}},
        // Wine's name for a program on a share has no drive: U is not Zomet's own drive, though
        // it is a CD-ROM drive with the disc.
        {"UNC\\server\\share, as Wine names a share, is no drive U",
         "UNC\\server\\share\\Zomet.exe",
         {{'C', DRIVE_FIXED, "SYSTEM"}, {'D', DRIVE_CDROM, "MYDISC"}, {'U', DRIVE_CDROM, "OTHER"}},
         "MYDISC",
         kDiscFound,
         'D',
         {"\\:\\", "C:\\", "D:\\"},
         {"D:\\"}},
    };
    for (const LocatorRow& row : rows)
    {
        win32host::FakeMachine machine;
        Script(machine, row);
        char letter = '?';
        EXPECT_EQ(row.status, FindDiscDrive(row.volumeId, &letter)) << row.row;
        EXPECT_EQ(row.letter, letter) << row.row;
        EXPECT_EQ(row.drivesAsked, machine.DrivesAsked()) << row.row;
        EXPECT_EQ(row.volumesAsked, VolumesAsked(machine)) << row.row;
        // Every drive was asked with critical errors failed back, and the caller's mode is back.
        for (const win32host::DriveQuery& query : machine.DriveQueries())
        {
            EXPECT_NE(0u, query.errorMode & SEM_FAILCRITICALERRORS) << row.row << " " << query.root;
        }
        EXPECT_EQ(kCallersErrorMode, machine.ErrorModeInForce()) << row.row;
    }
}

TEST(DiscLocatorTest, TakesTheDrivesFromTheMaskOfPresentDrives)
{
    // Script takes only the module file name and the drives from this row; the expected values
    // come from the masks below.
    LocatorRow row{"",
                   "C:\\Zomet.exe",
                   {{'C', DRIVE_FIXED, "SYSTEM"}, {'D', DRIVE_CDROM, "MYDISC"}},
                   "MYDISC",
                   kDiscFound,
                   'D',
                   {},
                   {}};
    const struct
    {
        const char* row;
        DWORD mask;
        int status;
        std::vector<std::string> drivesAsked;
    } masks[] = {
        {"failed read: empty mask", 0, kDiscNotFound, {"C:\\"}},
        {"D not present", 1u << 2, kDiscNotFound, {"C:\\"}},
        {"letters without a drive are asked and passed over",
         (1u << 1) | (1u << 3),
         kDiscFound,
         {"C:\\", "B:\\", "D:\\"}},
    };
    for (const auto& mask : masks)
    {
        win32host::FakeMachine machine;
        Script(machine, row);
        machine.SetDriveMask(mask.mask);
        char letter = '?';
        EXPECT_EQ(mask.status, FindDiscDrive("MYDISC", &letter)) << mask.row;
        EXPECT_EQ(mask.drivesAsked, machine.DrivesAsked()) << mask.row;
    }
}

TEST(DiscLocatorTest, RefusesMissingArgumentsWithoutAskingTheSystem)
{
    char letter = '?';
    win32host::FakeMachine machine;
    machine.AddDrive('E', DRIVE_CDROM, "MYDISC");
    EXPECT_EQ(kDiscNoVolumeId, FindDiscDrive(nullptr, &letter));
    EXPECT_EQ(kDiscNoDriveLetter, FindDiscDrive("MYDISC", nullptr));
    EXPECT_EQ('?', letter);
    // Both null checks stand before the error mode is changed and before the own drive is looked
    // up, so a refused call leaves no trace in the record.
    EXPECT_TRUE(machine.Calls().empty());
}

TEST(DiscLocatorTest, ComparesLabelsFoldingOnlyTheLettersAToZ)
{
    const struct
    {
        const char* label;
        const char* volumeId;
        int result;
    } rows[] = {
        {"MYDISC", "mydisc", 0},
        {"My_Disc 1", "mY_dISC 1", 0},
        {"MYDISC ", "MYDISC", -1},
        {"MYDISC", "MYDISC ", -1},
        {"MYDISC", "MYDISK", -1},
        {"", "", 0},
        {"", "A", -1},
        // Pairs that differ by the case bit alone but are no letters a to z.
        {"[", "{", -1},
        {"@", "`", -1},
        {"^", "~", -1},
        {"\xC9T\xC9", "\xE9t\xE9", -1},
        {"\xDF", "\xFF", -1},
        {"\xC9T\xC9", "\xC9t\xC9", 0},
    };
    for (const auto& row : rows)
    {
        win32host::FakeMachine machine;
        EXPECT_EQ(row.result, CompareVolumeLabel(row.label, row.volumeId))
            << row.label << "|" << row.volumeId;
    }

    // Code page 932: the second byte of a double-byte character is no letter, whatever its value
    // (0x81 0x41 is U+3001, 0x81 0x61 U+2225); single-byte letters around it still fold.
    const struct
    {
        const char* label;
        const char* volumeId;
        int result;
    } doubleByte[] = {
        {"\x81\x41", "\x81\x61", -1},
        {"\x81\x61", "\x81\x41", -1},
        {"a\x81\x41"
         "b",
         "A\x81\x41"
         "B",
         0},
        {"\x95\x5C"
         "d",
         "\x95\x5C"
         "D",
         0},
        {"\x83\x5A", "\x83\x7A", -1},
    };
    for (const auto& row : doubleByte)
    {
        win32host::FakeMachine machine;
        machine.SetCodePage(932);
        EXPECT_EQ(row.result, CompareVolumeLabel(row.label, row.volumeId))
            << "932: " << row.label << "|" << row.volumeId;
    }

    const struct
    {
        const char* first;
        const char* second;
        unsigned int count;
        int result;
    } counted[] = {
        {"abc", "ABD", 2, 0}, {"abc", "ABD", 3, -1}, {"x", "y", 0, 0},
        {"ab", "AB", 10, 0},  {"ab", "abc", 3, -1},
    };
    for (const auto& row : counted)
    {
        win32host::FakeMachine machine;
        EXPECT_EQ(row.result, CompareNoCase(row.first, row.second, row.count))
            << row.first << "|" << row.second << "|" << row.count;
    }
}

// The codes by number: the box shows the number ("Error 2"), so a renumbering must show here.
TEST(DiscLocatorTest, GivesTheTextOfEveryCode)
{
    // 5 and -1 lie just outside the defined codes on either side and must both reach the default
    // text.
    const struct
    {
        int status;
        const char* text;
    } rows[] = {
        {0, ""},
        {1, "The volume id of the current cdrom disc does not match with the volume id from zomet.ini"},
        {2, "Could not locate a disc with the given volume id. (zomet.ini)"},
        {3, "Invalid parameter 1"},
        {4, "Invalid parameter 2"},
        {5, "Unknown error."},
        {-1, "Unknown error."},
    };
    for (const auto& row : rows)
    {
        EXPECT_STREQ(row.text, DiscLocatorStatusText(row.status)) << row.status;
    }
}
