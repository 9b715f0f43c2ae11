/*
 * Feeds whole command lines to ParseStartupCommandLine and checks the address and drive it cuts
 * out of each, or that it turns the line down. The cases sit in one table that a single loop runs,
 * so a new case needs just a row. The lines are literals, so neither a disc nor the test's own
 * command line plays a part.
 */
#include "startup_args.h"

#include <gtest/gtest.h>

namespace
{

// url and drive are compared only when parsed is true; rows that expect a refusal leave them
// empty.
struct ParseRow
{
    const char* row;
    const char* commandLine;
    bool parsed;
    const char* url;
    const char* drive;
};

TEST(StartupArgs, ReadsTheLineZometForms)
{
    // In "quoted and empty" the address starts right where the last -drive mark does, so the
    // opening quote must not be dropped as a closing one.
    const ParseRow rows[] = {
        {"root of a drive", "E:\\startup.exe -url \"index.html\" -drive \"E:\\\"", true, "index.html",
         "E:\\"},
        {"blanks in the path", "C:\\My Disc\\startup.exe -url \"a b\" -drive \"F:\\\"", true, "a b", "F:\\"},
        {"quoted path", "\"C:\\x y\\startup.exe\" -url \"u\" -drive \"D:\\\"", true, "u", "D:\\"},
        {"path holds the url mark", "C:\\a -url b\\startup.exe -url \"u\" -drive \"E:\\\"", true, "u",
         "E:\\"},
        {"percent signs stay", "E:\\startup.exe -url \"a%20b%s\" -drive \"E:\\\"", true, "a%20b%s", "E:\\"},
        {"empty address", "E:\\startup.exe -url \"\" -drive \"E:\\\"", true, "", "E:\\"},
        {"address holds the drive mark's tail", "E:\\startup.exe -url \"x -drive y\" -drive \"G:\\\"", true,
         "x -drive y", "G:\\"},
        {"address holds the whole drive mark", "E:\\startup.exe -url \"a\" -drive \"b\" -drive \"H:\\\"",
         true, "a\" -drive \"b", "H:\\"},
        {"drive without quotes", "E:\\startup.exe -url \"u\" -drive E:\\", true, "u", "E:\\"},
        {"typed without quotes", "startup.exe -url index.html -drive E:", true, "index.html", "E:\\"},
        // Under a double-byte code page a lead byte at the address's end takes the closing quote
        // with it into one character (index.html\x81" reads as index.html U+30FB): the address
        // still ends at the last -drive, and what it opens is content_target.h's to say.
        {"closing quote taken by a lead byte",
         "E:\\startup.exe -url \"index.html\xE3\x83\xBB -drive \"E:\\\"", true, "index.html\xE3\x83\xBB",
         "E:\\"},
        {"quote never closed", "E:\\startup.exe -url \"u -drive \"E:\\\"", true, "u", "E:\\"},
        {"quoted and empty", "E:\\startup.exe -url \" -drive \"E:\\\"", true, "", "E:\\"},
        {"a path outside ASCII, read wide", "C:\\\xE8\xA1\xA8\\startup.exe -url \"a.html\" -drive \"E:\\\"",
         true, "a.html", "E:\\"},
        {"no -url", "E:\\startup.exe -drive \"E:\\\"", false, "", ""},
        {"no -drive", "E:\\startup.exe -url \"u\"", false, "", ""},
        {"drive is no letter", "E:\\startup.exe -url \"u\" -drive \"1:\\\"", false, "", ""},
        {"drive without colon", "E:\\startup.exe -url \"u\" -drive \"E\"", false, "", ""},
        {"nothing after -drive", "E:\\startup.exe -url \"u\" -drive ", false, "", ""},
    };
    for (const ParseRow& r : rows)
    {
        // Text that no row expects, set anew for each row, so a refusal that wrote to either field
        // shows.
        StartupArgs args{"untouched", "untouched"};
        EXPECT_EQ(r.parsed, ParseStartupCommandLine(r.commandLine, &args)) << r.row;
        if (r.parsed)
        {
            EXPECT_EQ(r.url, args.Url) << r.row;
            EXPECT_EQ(r.drive, args.Drive) << r.row;
        }
        else
        {
            EXPECT_EQ("untouched", args.Url) << r.row;
            EXPECT_EQ("untouched", args.Drive) << r.row;
        }
    }
    // Null pointers must be turned down before the line is searched or args is filled.
    EXPECT_FALSE(ParseStartupCommandLine(nullptr, nullptr));
}

} // namespace
