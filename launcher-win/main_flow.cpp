#include "main_flow.h"

#include <cstdio>

#include "child_process.h"
#include "disc_locator.h"
#include "format_buffer.h"
#include "launcher_directory.h"
#include "launcher_settings.h"
#include "message_box.h"
#include "parameter_list.h"
#include "settings_file.h"
#include "winapi_exception.h"
#include "win32.h"

namespace
{

const char kHelpText[] = ".exe version\t" ZOMET_VERSION "\n\n-ini\tspecify a Zomet.ini file";

char Folded(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The length of Zomet's own path at the start of the command line when it stands there unquoted,
// as GetModuleFileNameA gives it (letter case aside) and followed by a blank or nothing; else 0.
// A Run key or a CreateProcess without a command line starts Zomet so, and the tokenizer would
// cut such a path at its blanks.
size_t UnquotedProgramPathLength(const char* commandLine)
{
    char path[256];
    const DWORD length = GetModuleFileNameA(GetModuleHandleA(nullptr), path, sizeof path);
    if (length == 0 || length >= sizeof path)
    {
        return 0;
    }
    for (DWORD i = 0; i < length; ++i)
    {
        if (Folded(commandLine[i]) != Folded(path[i]))
        {
            return 0;
        }
    }
    return commandLine[length] == ' ' || commandLine[length] == '\0' ? length : 0;
}

} // namespace

int RunMainFlow(const char* commandLine)
{
    try
    {
        CParameterList parameters;
        parameters.Declare("-ini", "string", "Zomet.ini filename", "Zomet.ini", false);
        // An unquoted program path is handed to the parser quoted, so that it stays one token.
        const size_t programPath = commandLine != nullptr ? UnquotedProgramPathLength(commandLine) : 0;
        const CFormatBuffer quoted("\"%.*s\"%s", static_cast<int>(programPath),
                                   commandLine != nullptr ? commandLine : "",
                                   commandLine != nullptr ? commandLine + programPath : "");
        if (!parameters.Parse(programPath > 0 ? static_cast<const char*>(quoted) : commandLine))
        {
            if (parameters.HelpRequested())
            {
                ShowMessageBox(kHelpText, "Zomet.exe help");
            }
            return 1;
        }
        const char* settingsName = parameters.GetValue("-ini");

        CChildProcess child;
        char directory[256];
        const int directoryStatus = GetLauncherDirectory(directory, sizeof directory);
        if (directoryStatus == kDirectoryOutsideCodePage)
        {
            throw CWinApiException(
                "Zomet cannot run from this folder: its name holds characters outside this Windows' "
                "code page, so Zomet would look for its settings and startup.exe in another folder.\n\n"
                "Run Zomet from the disc, or copy the disc's files to a folder whose name has only "
                "ASCII letters and digits.");
        }
        if (directoryStatus == kDirectoryTooLong)
        {
            throw CWinApiException(
                "Zomet cannot run from this folder: its name is too long. The path of Zomet.exe may "
                "take 255 bytes in this Windows' code page, where a character outside ASCII takes two "
                "or more.\n\n"
                "Run Zomet from the disc, or copy the disc's files to a folder with a shorter name.");
        }
        if (directoryStatus == kDirectoryNotAbsolute)
        {
            throw CWinApiException(
                "Zomet cannot run from this folder: Windows gives its path without a drive letter or a "
                "server, so Zomet cannot tell where its settings and startup.exe lie.\n\n"
                "Run Zomet from the disc, or copy the disc's files to a folder on a drive of this computer.");
        }
        if (directoryStatus != kLauncherOk)
        {
            throw CWinApiException(CFormatBuffer("Could not retrieve zomet directory!\nError 0x%X\n",
                                                 static_cast<unsigned int>(directoryStatus)));
        }

        // The name is always placed below the program's directory, an absolute path included.
        const CFormatBuffer settingsPath("%s\\%s", directory, settingsName != nullptr ? settingsName : "");
        LauncherSettings settings;
        // A device or a folder is refused as a missing file is, before the reader opens it; a file
        // that another program holds without sharing is there, but cannot be read now.
        const int settingsStatus = !IsRegularSettingsFile(settingsPath) ? kSettingsNotFound
                                   : IsSettingsFileInUse(settingsPath)
                                       ? kSettingsInUse
                                       : ReadLauncherSettings(settingsPath, settings);
        if (settingsStatus != kLauncherOk)
        {
            throw CWinApiException(CFormatBuffer("Reading Zomet.ini failed!\nError 0x%X\n%s\n",
                                                 static_cast<unsigned int>(settingsStatus),
                                                 LauncherStatusText(settingsStatus)));
        }

        char driveLetter = '\0';
        const int discStatus = FindDiscDrive(settings.VolumeId, &driveLetter);
        if (discStatus != kDiscFound)
        {
            // Not a failure of Zomet's own: the box has the system's default title and the run
            // ends with status 0.
            ShowMessageBox(CFormatBuffer("Could not locate the disc with volume id \"%s\"\n\nError %X\n%s",
                                         settings.VolumeId, static_cast<unsigned int>(discStatus),
                                         DiscLocatorStatusText(discStatus)),
                           nullptr);
            return 0;
        }

        char driveArgument[8];
        std::snprintf(driveArgument, sizeof driveArgument, "\"%c:\\\"", driveLetter);
        // The companion is named by its exact path; its command line is formed once, inside
        // RunChildProcess, so every character of the directory and the address arrives unchanged.
        const CFormatBuffer companion("%s\\startup.exe", directory);
        if (!child.RunChildProcess(companion, "%s\\startup.exe -url \"%s\" -drive %s", directory,
                                   settings.ContentUrl, driveArgument))
        {
            throw CWinApiException("Could not launch startup.exe!");
        }
        return 0;
    }
    catch (const CWinApiException& failure)
    {
        ShowMessageBox(failure.MessageText(), "Zomet");
        return 1;
    }
}
