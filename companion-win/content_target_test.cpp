#include "content_target.h"

#include <gtest/gtest.h>

namespace
{

TEST(ContentTarget, RefusesWhatWouldRunAProgram)
{
    const struct
    {
        const char* target;
        bool runs;
    } rows[] = {
        {"E:\\index.html", false},
        {"E:\\setup.exe", true},
        {"E:\\SETUP.EXE", true},
        {"E:\\tools\\install.bat", true},
        {"E:\\a.cmd", true},
        {"E:\\a.com", true},
        {"E:\\saver.scr", true},
        {"E:\\shortcut.lnk", true},
        {"E:\\old.pif", true},
        {"E:\\setup.exe.", true},
        {"E:\\setup.exe . ", true},
        {"E:\\setup.exe.html", false},
        {"E:\\exe", false},
        {"E:\\docs.exe\\index.html", false},
        {"E:\\", false},
        {"D:\\other\\run.exe", true},
        {"file:///E:/setup.exe", true},
        {"file:///E:/setup.exe?x=1", true},
        {"file:///E:/page.html#setup.exe", false},
        {"https://example.com/setup.exe", false},
        {"HTTP://example.com/setup.exe", false},
        {"http://example.com/", false},
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ(r.runs, WouldRunProgram(r.target)) << r.target;
    }
}

TEST(ContentTarget, WebAddressesAreHttpAndHttpsOnly)
{
    EXPECT_TRUE(IsWebAddress("https://example.com/"));
    EXPECT_TRUE(IsWebAddress("Http://example.com/"));
    EXPECT_FALSE(IsWebAddress("file:///E:/index.html"));
    EXPECT_FALSE(IsWebAddress("E:\\http:"));
    EXPECT_FALSE(IsWebAddress("http"));
}

} // namespace
