// The disc locator: finds the drive that holds Zomet's disc by the disc's volume label. The
// drive Zomet was started from is asked first; only when it is not a CD-ROM drive are the other
// CD-ROM drives asked, in the order of their letters. While it asks, the system is told to fail
// critical errors back instead of asking the user (a drive without a medium then simply counts
// as not holding the disc); the caller's error mode is back in force when it returns. The
// locator keeps no state and asks the system afresh on every call.
#pragma once

// Status codes of FindDiscDrive; DiscLocatorStatusText gives their texts.
constexpr int kDiscFound = 0;
constexpr int kDiscNotInOwnDrive = 1; // own drive is a CD-ROM drive without the disc
constexpr int kDiscNotFound = 2;      // own drive is no CD-ROM drive; no other one holds the disc
constexpr int kDiscNoVolumeId = 3;    // the label is null
constexpr int kDiscNoDriveLetter = 4; // the letter pointer is null

// Writes the upper-case letter of the drive holding the disc labelled `volumeId` to
// `*driveLetter` and returns 0. Returns 1 when Zomet's own drive is a CD-ROM drive without that
// disc (no other drive is asked), 2 when it is not and no other CD-ROM drive holds the disc, 3
// for a null `volumeId` and 4 for a null `driveLetter` (nothing asked); `*driveLetter` is left
// as it was unless 0 is returned.
int FindDiscDrive(const char* volumeId, char* driveLetter);

// The text of a status code: "" for 0, "Unknown error." for a code not listed above. The text is
// a constant that lives as long as the program.
const char* DiscLocatorStatusText(int status);

// The steps of FindDiscDrive.

// The first character of the running program's file name, upper-cased (a to z only): E for
// E:\Zomet.exe, a backslash for a network path. A terminator when the name cannot be read.
char GetLauncherDriveLetter();

// True when the drive with this letter is a CD-ROM drive.
bool IsCdRomDrive(char letter);

// True when the drive is a CD-ROM drive whose volume information can be read and whose volume
// label equals `volumeId` (CompareVolumeLabel). No volume is asked of other drive types.
bool DriveHasVolumeLabel(char letter, const char* volumeId);

// 0 when both labels have the same length and differ at most in the case of a to z, else -1.
int CompareVolumeLabel(const char* label, const char* volumeId);

// 0 when the first `count` characters of both texts are equal with a to z folded to upper case
// (every other byte, those from 128 up included, must match exactly), else -1. A count of 0
// gives 0. Reading stops at the first difference or where both texts end, so neither text is
// read past its terminator.
int CompareNoCase(const char* first, const char* second, unsigned int count);
