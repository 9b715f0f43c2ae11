// Whether a settings path names a regular file, asked of the system before the settings reader
// opens it. A device name (NUL, CON, COM1, ... in any folder on Windows) or a folder is not one:
// reading a device can block or yield nothing, and either would be reported as a missing key.
#pragma once

// True when `path` names an existing regular file. False for a missing path, a folder and a
// device. The path is never opened for reading: a file is opened with no access at all, only to
// ask its type, and a folder or a path whose attributes cannot be read not even that.
bool IsRegularSettingsFile(const char* path);

// True when `path` names a file that another program holds open without sharing it for reading
// (a sharing violation): the settings reader then cannot open it, and the file is not missing.
bool IsSettingsFileInUse(const char* path);
