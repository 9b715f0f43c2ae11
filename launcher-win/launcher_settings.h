// Zomet's settings file and the directory it lives in.
//
// The file holds one setting a line: "OriginalURL=" gives the content address, "VOLUME_ID=" the
// disc's volume label. Keys are matched at the very start of a line, the ASCII letters without
// regard to case; the last occurrence of a key wins; every other line is ignored.
//
// Status codes, shared by both operations (LauncherStatusText gives their texts):
//   0 success
//   1 the system gives no usable file name for the running program (none, or one that fills the
//     whole buffer and so may be cut)
//   2 the program's file name holds no backslash
//   3 the settings file cannot be opened for reading
//   5 the content address is empty after reading
//   8 the volume label is empty after reading
#pragma once

struct LauncherSettings
{
    char ContentUrl[256]; // at most 255 characters, terminated
    char VolumeId[256];   // at most 255 characters, terminated
};

// Writes the directory of the running program, without a trailing backslash, into the caller's
// buffer of `capacity` characters (C:\Disc\Zomet.exe gives C:\Disc, E:\Zomet.exe gives E:).
// Returns 0, or 1 or 2 with the buffer's contents of no use.
int GetLauncherDirectory(char* directory, unsigned int capacity);

// Reads the settings file at `path` into `settings`. Returns 0 with both fields filled; 3 with
// `settings` untouched; 5 or 8 with `settings` as read.
int ReadLauncherSettings(const char* path, LauncherSettings& settings);

// The text of a status code: "" for 0, "Unknown error." for a code not listed above. The text is
// a constant that lives as long as the program.
const char* LauncherStatusText(int status);
