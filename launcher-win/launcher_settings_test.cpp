#include "launcher_settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace
{

// Writes settings files byte for byte (binary mode) beside the test, named after the running
// test so that tests run in parallel do not meet; the reader opens them in text mode.
class LauncherSettingsTest : public ::testing::Test
{
  protected:
    void TearDown() override { std::remove(Path().c_str()); }

    std::string Path() const
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("settings_") + test->name() + ".ini";
    }

    void Write(const std::string& content) const
    {
        FILE* file = std::fopen(Path().c_str(), "wb");
        ASSERT_NE(nullptr, file);
        ASSERT_EQ(content.size(), std::fwrite(content.data(), 1, content.size(), file));
        std::fclose(file);
    }

    // Reads `content` from a file, and from memory through the text entry point, which must give
    // the same status and fields: the stream reader is a thin wrapper of the same rules.
    int Read(const std::string& content, LauncherSettings& settings) const
    {
        Write(content);
        const int status = ReadLauncherSettings(Path().c_str(), settings);
        LauncherSettings fromText;
        std::memset(&fromText, 'z', sizeof fromText);
        EXPECT_EQ(status, ReadLauncherSettingsFromText(content.data(), content.size(), fromText));
        EXPECT_EQ(std::string(settings.ContentUrl), std::string(fromText.ContentUrl));
        EXPECT_EQ(std::string(settings.VolumeId), std::string(fromText.VolumeId));
        return status;
    }
};

std::string WithCrLf(const std::string& text)
{
    std::string result;
    for (char c : text)
    {
        if (c == '\n')
        {
            result += '\r';
        }
        result += c;
    }
    return result;
}

struct SettingsRow
{
    const char* row;
    std::string content; // with LF line ends; every row is also read with CR LF
    int status;
    std::string contentUrl;
    std::string volumeId;
};

} // namespace

TEST_F(LauncherSettingsTest, ReadsBothKeysWithLfAndCrLfAlike)
{
    const std::string value255(255, 'u');
    const std::string longValue(1000, 'u');
    const SettingsRow rows[] = {
        {"plain", "OriginalURL=index.htm\nVOLUME_ID=MYDISC\n", kLauncherOk, "index.htm", "MYDISC"},
        {"keys in any case", "originalurl=a\nvolume_id=b\n", kLauncherOk, "a", "b"},
        {"mixed case, no last line end", "OrIgInAlUrL=a\nVoLuMe_Id=b", kLauncherOk, "a", "b"},
        {"blank before =", "OriginalURL =a\nVOLUME_ID=b\n", kSettingsContentUrlMissing, "", "b"},
        {"blank at line start", " OriginalURL=a\nVOLUME_ID=b\n", kSettingsContentUrlMissing, "", "b"},
        {"key without =", "OriginalURL=a\nVOLUME_IDx=b\n", kSettingsVolumeIdMissing, "a", ""},
        {"blanks after = are the value", "OriginalURL=  a b \nVOLUME_ID= v\n", kLauncherOk, "  a b ", " v"},
        {"= and % inside the value", "OriginalURL=a=b%20%s\nVOLUME_ID=v\n", kLauncherOk, "a=b%20%s", "v"},
        {"later line wins", "OriginalURL=first\nVOLUME_ID=v\nOriginalURL=second\n", kLauncherOk, "second",
         "v"},
        {"later empty value empties", "OriginalURL=a\nVOLUME_ID=v\nVOLUME_ID=\n", kSettingsVolumeIdMissing,
         "a", ""},
        {"empty file", "", kSettingsContentUrlMissing, "", ""},
        {"only the address", "OriginalURL=a\n", kSettingsVolumeIdMissing, "a", ""},
        {"neither key", "Other=1\n", kSettingsContentUrlMissing, "", ""},
        {"sections, comments, blank lines",
         "[Zomet]\n; comment\n\nOriginalURL=a\n# VOLUME_ID=no\nVOLUME_ID=v\nOther=1\n", kLauncherOk, "a",
         "v"},
        {"a UTF-8 byte-order mark before the first key", "\xEF\xBB\xBFOriginalURL=a\nVOLUME_ID=v\n",
         kLauncherOk, "a", "v"},
        {"a byte-order mark does not shorten the first line",
         "\xEF\xBB\xBFOriginalURL=" + value255 + "\nVOLUME_ID=v\n", kLauncherOk, value255, "v"},
        {"a byte-order mark only at the start of the file", "OriginalURL=a\n\xEF\xBB\xBFVOLUME_ID=v\n",
         kSettingsVolumeIdMissing, "a", ""},
        {"address of 255 characters", "OriginalURL=" + value255 + "\nVOLUME_ID=v\n", kLauncherOk, value255,
         "v"},
        {"address of 256 characters", "OriginalURL=" + value255 + "x\nVOLUME_ID=v\n",
         kSettingsContentUrlTooLong, "", "v"},
        {"the rest of a long line is no line of its own",
         "OriginalURL=" + std::string(243, 'u') + "VOLUME_ID=tail\nVOLUME_ID=v\n", kSettingsContentUrlTooLong,
         "", "v"},
        {"a long address line, then a good one",
         "OriginalURL=" + longValue + "\nOriginalURL=b\nVOLUME_ID=v\n", kLauncherOk, "b", "v"},
        {"a good address line, then a long one",
         "OriginalURL=b\nOriginalURL=" + longValue + "\nVOLUME_ID=v\n", kSettingsContentUrlTooLong, "", "v"},
        {"label of 255 characters", "OriginalURL=a\nVOLUME_ID=" + value255 + "\n", kLauncherOk, "a",
         value255},
        {"label of 256 characters", "OriginalURL=a\nVOLUME_ID=" + value255 + "x\n", kSettingsVolumeIdTooLong,
         "a", ""},
        {"long lines without a key are harmless",
         "; " + longValue + "VOLUME_ID=no\nOther=" + longValue + "\nOriginalURL=a\nVOLUME_ID=v\n",
         kLauncherOk, "a", "v"},
        {"a quotation mark in the address", "OriginalURL=a\" -drive \"Z:\\\" -x \"\nVOLUME_ID=v\n",
         kSettingsContentUrlQuoted, "a\" -drive \"Z:\\\" -x \"", "v"},
        {"a quotation mark in the label is the label's", "OriginalURL=a\nVOLUME_ID=v\"\n", kLauncherOk, "a",
         "v\""},
        {"a zero byte ends the text of its line", std::string("OriginalURL=a\0b\nVOLUME_ID=v\0w\n", 30),
         kLauncherOk, "a", "v"},
        {"a line of 269 bytes at the end of the file, without a line end",
         "VOLUME_ID=v\nOriginalURL=" + value255 + "xx", kSettingsContentUrlTooLong, "", "v"},
        {"UTF-16, little-endian", std::string("\xFF\xFEO\0=\0a\0\n\0", 10), kSettingsUtf16, "", ""},
        {"UTF-16, big-endian", std::string("\xFE\xFF\0O\0=\0a\0\n", 10), kSettingsUtf16, "", ""},
    };
    for (const SettingsRow& row : rows)
    {
        for (const std::string& content : {row.content, WithCrLf(row.content)})
        {
            const std::string name = std::string(row.row) + (content == row.content ? " (LF)" : " (CR LF)");
            LauncherSettings settings;
            std::memset(&settings, 'z', sizeof settings);
            EXPECT_EQ(row.status, Read(content, settings)) << name;
            EXPECT_EQ(row.contentUrl, std::string(settings.ContentUrl)) << name;
            EXPECT_EQ(row.volumeId, std::string(settings.VolumeId)) << name;
        }
    }
}

// A value holds at most 255 characters, whatever line end follows; one more and the file is
// refused rather than read with the value cut.
TEST_F(LauncherSettingsTest, ReadsValuesUpToTheirCapacityAndRefusesLongerOnes)
{
    for (size_t valueLength = 252; valueLength <= 258; ++valueLength)
    {
        const std::string value(valueLength, 'v');
        for (const char* lineEnd : {"\n", "\r\n", ""})
        {
            const std::string name =
                std::to_string(valueLength) + (lineEnd[0] == '\r' ? " CR LF" : " LF/none");
            LauncherSettings settings;
            const int status = Read("OriginalURL=a\nVOLUME_ID=" + value + lineEnd, settings);
            EXPECT_EQ(valueLength <= 255 ? kLauncherOk : kSettingsVolumeIdTooLong, status) << name;
            EXPECT_EQ(valueLength <= 255 ? value : "", std::string(settings.VolumeId)) << name;
        }
    }
}

TEST_F(LauncherSettingsTest, LeavesTheRecordUntouchedWhenTheFileCannotBeOpened)
{
    LauncherSettings settings;
    std::strcpy(settings.ContentUrl, "keep");
    std::strcpy(settings.VolumeId, "these");
    EXPECT_EQ(kSettingsNotFound, ReadLauncherSettings("no such folder/Zomet.ini", settings));
    EXPECT_STREQ("keep", settings.ContentUrl);
    EXPECT_STREQ("these", settings.VolumeId);
    EXPECT_EQ(kSettingsNotFound, ReadLauncherSettings(nullptr, settings));
}

// The codes by number: the box shows the number ("Error 0x3"), so a renumbering must show here.
TEST(LauncherStatusTextTest, GivesTheTextOfEveryCode)
{
    const struct
    {
        int status;
        const char* text;
    } rows[] = {
        {0, ""},
        {1, "Could not get module name."},
        {2, "Backslash is missing."},
        {3, "File not found."},
        {4, "Separation character is missing."},
        {5, "Zomet.ini: Original URL is missing."},
        {8, "Zomet.ini: Volume ID not specified."},
        {6, "Unknown error."},
        {7, "Unknown error."},
        {9, "Zomet.ini: OriginalURL= is longer than 255 characters."},
        {10, "Zomet.ini: VOLUME_ID= is longer than 255 characters."},
        {11, "Zomet.ini: OriginalURL= holds a quotation mark (write it as %22)."},
        {12, "Zomet.ini is saved as UTF-16; save it as ANSI or UTF-8."},
        {13, "The folder's name holds characters outside this system's code page."},
        {14, "The folder's name is too long."},
        {15, "The program's file name is not a full path."},
        {16, "Zomet.ini is in use by another program."},
        {17, "Unknown error."},
        {99, "Unknown error."},
        {-1, "Unknown error."},
    };
    for (const auto& row : rows)
    {
        EXPECT_STREQ(row.text, LauncherStatusText(row.status)) << row.status;
    }
}
