#include "disc_locator.h"

#include <cctype>
#include <cstring>

#include "format_buffer.h"
#include "win32.h"

namespace
{

const unsigned int kTextCapacity = 256;

// While the locator asks drives, a drive without a medium must fail its query rather than have
// the system ask the user to insert a disc. The mode is put back before anything else runs: a
// companion program started afterwards inherits the mode in force.
class CCriticalErrorsFailed
{
  public:
    CCriticalErrorsFailed() : m_Previous(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
    ~CCriticalErrorsFailed() { SetErrorMode(m_Previous); }
    CCriticalErrorsFailed(const CCriticalErrorsFailed&) = delete;
    CCriticalErrorsFailed& operator=(const CCriticalErrorsFailed&) = delete;

  private:
    UINT m_Previous;
};

char UpperCase(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

} // namespace

char GetLauncherDriveLetter()
{
    char fileName[kTextCapacity] = {};
    // Only the volume is used; a name cut by the buffer still begins right.
    GetModuleFileNameA(GetModuleHandleA(nullptr), fileName, kTextCapacity);
    // Started as \\?\E:\Zomet.exe (or \\.\E:\...), the drive follows the prefix.
    const char* volume = fileName;
    if (fileName[0] == '\\' && fileName[1] == '\\' && (fileName[2] == '?' || fileName[2] == '.') &&
        fileName[3] == '\\')
    {
        volume = fileName + 4;
    }
    // A name without a drive (Wine gives UNC\server\share\Zomet.exe for a share) has no letter
    // of its own: U is no drive of Zomet's. A backslash, as for \\server\share, is no drive at all.
    if (volume[0] == '\0' || volume[1] != ':')
    {
        return '\\';
    }
    return UpperCase(volume[0]);
}

bool IsCdRomDrive(char letter)
{
    const CFormatBuffer root("%c:\\", letter);
    return GetDriveTypeA(root) == DRIVE_CDROM;
}

bool DriveHasVolumeLabel(char letter, const char* volumeId)
{
    if (!IsCdRomDrive(letter))
    {
        return false;
    }
    const CFormatBuffer root("%c:\\", letter);
    char label[kTextCapacity] = {};
    if (!GetVolumeInformationA(root, label, kTextCapacity, nullptr, nullptr, nullptr, nullptr, 0))
    {
        return false;
    }
    return CompareVolumeLabel(label, volumeId) == 0;
}

int CompareVolumeLabel(const char* label, const char* volumeId)
{
    const size_t length = std::strlen(label);
    if (length != std::strlen(volumeId))
    {
        return -1;
    }
    return CompareNoCase(label, volumeId, static_cast<unsigned int>(length));
}

int CompareNoCase(const char* first, const char* second, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
    {
        if (UpperCase(first[i]) != UpperCase(second[i]))
        {
            return -1;
        }
        if (first[i] == '\0')
        {
            return 0;
        }
        // The second byte of a double-byte character (936, 949, 950, 932) may be a letter's
        // byte, and is no letter: 0x81 0x41 and 0x81 0x61 are two characters of 936. The lead
        // byte, from 0x81 up, has matched exactly.
        if (IsDBCSLeadByte(static_cast<BYTE>(first[i])) && i + 1 < count)
        {
            ++i;
            if (first[i] != second[i])
            {
                return -1;
            }
            if (first[i] == '\0')
            {
                return 0;
            }
        }
    }
    return 0;
}

int FindDiscDrive(const char* volumeId, char* driveLetter)
{
    if (volumeId == nullptr)
    {
        return kDiscNoVolumeId;
    }
    if (driveLetter == nullptr)
    {
        return kDiscNoDriveLetter;
    }
    const CCriticalErrorsFailed errorMode;
    const char own = GetLauncherDriveLetter();
    if (DriveHasVolumeLabel(own, volumeId))
    {
        *driveLetter = own;
        return kDiscFound;
    }
    // Started from a CD-ROM drive that holds another disc: the disc it was started from is not
    // the one configured, and no other drive is the right answer.
    if (IsCdRomDrive(own))
    {
        return kDiscNotInOwnDrive;
    }
    const DWORD present = GetLogicalDrives();
    for (unsigned int bit = 0; bit < 32; ++bit)
    {
        if ((present & (static_cast<DWORD>(1) << bit)) == 0)
        {
            continue;
        }
        const char letter = static_cast<char>('A' + bit);
        if (letter == own)
        {
            continue;
        }
        if (DriveHasVolumeLabel(letter, volumeId))
        {
            *driveLetter = letter;
            return kDiscFound;
        }
    }
    return kDiscNotFound;
}

const char* DiscLocatorStatusText(int status)
{
    switch (status)
    {
    case kDiscFound:
        return "";
    case kDiscNotInOwnDrive:
        return "The volume id of the current cdrom disc does not match with the volume id from zomet.ini";
    case kDiscNotFound:
        return "Could not locate a disc with the given volume id. (zomet.ini)";
    case kDiscNoVolumeId:
        return "Invalid parameter 1";
    case kDiscNoDriveLetter:
        return "Invalid parameter 2";
    default:
        return "Unknown error.";
    }
}
