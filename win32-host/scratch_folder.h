// A folder of its own that a test works in: the stand-in's file calls reach the host's files, so a
// test makes "E:\Zomet.ini" as a file of that very name in the current directory, which is this
// folder from Enter to Leave.
#pragma once

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace win32host
{

class ScratchFolder
{
  public:
    // Makes a fresh folder from `pattern` (ending in XXXXXX) and makes it the current directory.
    // Returns false when either fails.
    bool Enter(const char* pattern)
    {
        std::string folder = pattern;
        if (mkdtemp(folder.data()) == nullptr || getcwd(m_Previous, sizeof m_Previous) == nullptr)
        {
            return false;
        }
        m_Folder = folder;
        return chdir(m_Folder.c_str()) == 0;
    }

    // Returns to the directory of before and removes the folder, which the test has emptied.
    // Returns false when either fails.
    bool Leave() const { return chdir(m_Previous) == 0 && rmdir(m_Folder.c_str()) == 0; }

  private:
    std::string m_Folder;
    char m_Previous[4096] = {};
};

} // namespace win32host
