// The Win32 calls, types and constants that Zomet's units make use of, declared for hosts that are
// not Windows (launcher-win/win32.h includes this file there). Each declaration matches the
// Windows call of the same name in arguments and meaning; the calls are answered
// by the scripted machine of fake_machine.h. Nothing here goes beyond what those units call: the
// GUI entry point (winmain.cpp), the one caller of GetCommandLineA, is built for Windows only.
#pragma once

#include <cstdint>

typedef int BOOL;
typedef uint16_t WORD;
typedef uint32_t DWORD; // 32 bits as on Windows, where long is 32 bits too
typedef unsigned int UINT;
typedef unsigned char BYTE;
typedef char CHAR;
typedef wchar_t WCHAR; // UTF-16 on Windows; here a wider type holding the same code points

// The calling convention of the system's calls; the host's own is the only one here.
#define WINAPI

typedef void* HANDLE;
typedef void* LPVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPCH;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;

struct Win32ModuleTag;
typedef Win32ModuleTag* HMODULE;
struct Win32WindowTag;
typedef Win32WindowTag* HWND;
// What GetProcAddress gives: a function of unknown type, cast by the caller to its own.
typedef int(WINAPI* FARPROC)(void);

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

// GetDriveTypeA
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// SetErrorMode: the system fails a critical error (such as a drive without a medium) back to the
// caller instead of asking the user.
#define SEM_FAILCRITICALERRORS 0x0001

// GetFileAttributesA, CreateFileA, GetFileType
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define OPEN_EXISTING 3u
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(-1))
#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define GENERIC_READ 0x80000000u

// GetLastError
#define ERROR_SHARING_VIOLATION 32u

// SetDefaultDllDirectories, LoadLibraryExA
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800u

// MultiByteToWideChar: the ANSI code page.
#define CP_ACP 0u

// WaitForSingleObject
#define INFINITE 0xFFFFFFFFu

// MessageBoxA: a single OK button, no icon.
#define MB_OK 0x00000000u

// Only ever passed as none by Zomet.
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

struct STARTUPINFOA
{
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
typedef STARTUPINFOA* LPSTARTUPINFOA;

struct PROCESS_INFORMATION
{
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

// Process and module
HMODULE GetModuleHandleA(LPCSTR moduleName);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
UINT SetErrorMode(UINT mode);

// Files. A path names what the host's own file system holds under that very name (the settings
// reader opens the same name with the C runtime), unless the machine scripts it as a device.
DWORD GetFileAttributesA(LPCSTR fileName);
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
DWORD GetFileType(HANDLE file);
// The error code of the last call that failed (of those the machine scripts: CreateFileA).
DWORD GetLastError(void);

// Drives and volumes
UINT GetDriveTypeA(LPCSTR rootPathName);
BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemNameBuffer, DWORD fileSystemNameSize);
DWORD GetLogicalDrives(void);

// Processes
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL CloseHandle(HANDLE object);

// Text. Only CP_ACP, without flags: the machine's code page (fake_machine.h).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteText, int multiByteLength,
                        LPWSTR wideText, int wideLength);
// Whether a byte begins a character of two bytes in the machine's code page.
BOOL IsDBCSLeadByte(BYTE testChar);

// Modules. LoadLibraryA("user32.dll") (or LoadLibraryExA of the system folder's user32.dll) gives
// the module whose "MessageBoxA" shows a box on the scripted machine; Zomet calls MessageBoxA only
// through it (USER32 is loaded on demand). GetModuleHandleA("kernel32.dll") gives the module whose
// "SetDefaultDllDirectories" and "SetDllDirectoryA" the machine may lack (fake_machine.h).
HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
