// Zomet's settings file, and the texts of the status codes it shares with the directory lookup
// (launcher_directory.h). Needs nothing but the C runtime.
//
// The file holds one setting a line: "OriginalURL=" gives the content address, "VOLUME_ID=" the
// disc's volume label. Keys are matched at the very start of a line, the ASCII letters without
// regard to case; the last occurrence of a key wins; every other line is ignored, however long.
// A UTF-8 byte-order mark at the start of the file is skipped. A value is never used cut: one
// longer than its 255 characters is refused, and so is a quotation mark in the address, which
// would end the address early on the companion's command line.
#pragma once

#include <cstddef>
#include <cstdio>

// Status codes of the reader and the directory lookup; LauncherStatusText gives their texts.
constexpr int kLauncherOk = 0;
constexpr int kDirectoryNoModuleName = 1;     // no usable file name for the running program
constexpr int kDirectoryNoBackslash = 2;      // the program's file name holds no backslash
constexpr int kSettingsNotFound = 3;          // the file cannot be opened for reading
constexpr int kSettingsNoSeparator = 4;       // given by no operation; only its text remains
constexpr int kSettingsContentUrlMissing = 5; // the address is empty after reading
constexpr int kSettingsVolumeIdMissing = 8;   // the label is empty after reading
constexpr int kSettingsContentUrlTooLong = 9; // the address is longer than 255 characters
constexpr int kSettingsVolumeIdTooLong = 10;  // the label is longer than 255 characters
constexpr int kSettingsContentUrlQuoted = 11; // the address holds a quotation mark
constexpr int kSettingsUtf16 = 12;            // the file starts with a UTF-16 byte-order mark
constexpr int kDirectoryOutsideCodePage = 13; // the program's folder has no faithful narrow name
constexpr int kDirectoryTooLong = 14;         // the program's file name is longer than 255 bytes
constexpr int kDirectoryNotAbsolute = 15;     // the program's file name is not an absolute path
constexpr int kSettingsInUse = 16;            // another program holds the file open without sharing

struct LauncherSettings
{
    char ContentUrl[256]; // at most 255 characters, terminated
    char VolumeId[256];   // at most 255 characters, terminated
};

// Reads the settings from `file`, an open and seekable stream positioned at its start, to its
// end; the caller opens and closes it. Zomet's file is opened in the C runtime's text mode, so on
// Windows CR LF has become LF and Ctrl-Z has ended the text before the reader sees it. Returns 0 with both
// fields filled; 5, 8, 9, 10, 11 or 12 otherwise, with `settings` as read (a value too long to
// hold is left empty).
int ReadLauncherSettingsFrom(FILE* file, LauncherSettings& settings);

// Reads the settings from the `length` bytes at `text` (zero bytes included), as
// ReadLauncherSettingsFrom reads a stream that holds exactly those bytes: same statuses, same
// fields. `text` needs no terminator and stays the caller's. For readers that have the file in
// memory already (disc-check, which makes the Windows text-mode conversion itself; tests).
int ReadLauncherSettingsFromText(const char* text, size_t length, LauncherSettings& settings);

// Reads the settings file at `path` into `settings`. Returns 0 with both fields filled; 3 with
// `settings` untouched when the file cannot be opened; otherwise as ReadLauncherSettingsFrom.
int ReadLauncherSettings(const char* path, LauncherSettings& settings);

// The text of a status code: "" for 0, "Unknown error." for a code not listed above. The text is
// a constant that lives as long as the program.
const char* LauncherStatusText(int status);
