#include "parameter_list.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

template <typename Action> std::string StderrOf(Action action)
{
    CaptureStderr();
    action();
    return GetCapturedStderr();
}

// The launcher's own declaration.
void DeclareIni(CParameterList& list)
{
    list.Declare("-ini", "string", "Zomet.ini filename", "Zomet.ini", false);
}

struct LauncherCase
{
    const char* commandLine;
    bool accepted;
    bool help;
    std::vector<std::string> values; // the -ini slots; the slot after the last is none
    const char* diagnostic;
};

const LauncherCase kLauncherCases[] = {
    {"Zomet.exe", true, false, {"Zomet.ini"}, ""},
    {"", true, false, {"Zomet.ini"}, ""},
    {"\"C:\\Program Files\\Zomet.exe\"", true, false, {"Zomet.ini"}, ""},
    {"C:\\Program Files\\Zomet.exe", false, false, {"Zomet.ini"}, "Unknown Parameter: Files\\Zomet.exe\n"},
    {"Zomet.exe -ini \"my file.ini\"", true, false, {"my file.ini"}, ""},
    {"Zomet.exe -ini \" a.ini \"", true, false, {"a.ini"}, ""},
    {"Zomet.exe -ini \"\"", true, false, {""}, ""},
    {"Zomet.exe -ini \"C:\\dir\\\"", true, false, {"C:\\dir\\"}, ""},
    {"  Zomet.exe    -ini   b.ini  ", true, false, {"b.ini"}, ""},
    {"Zomet.exe -ini \"a b", true, false, {"\"a b"}, ""},
    {"Zomet.exe -ini a.ini -ini b.ini", true, false, {"a.ini", "b.ini"}, ""},
    {"Zomet.exe -ini a.ini \"", false, false, {"a.ini"}, "Unknown Parameter: \"\n"},
    {"Zomet.exe\t-ini a.ini", false, false, {"Zomet.ini"}, "Unknown Parameter: a.ini\n"},
    {"Zomet.exe -INI a.ini", false, false, {"Zomet.ini"}, "Unknown Parameter: -INI\n"},
    {"Zomet.exe -?", false, true, {"Zomet.ini"}, ""},
    {"Zomet.exe -help", false, true, {"Zomet.ini"}, ""},
    {"Zomet.exe /? -ini a.ini", false, true, {"Zomet.ini"}, ""},
    {"Zomet.exe /help -bogus", false, true, {"Zomet.ini"}, ""},
    {"Zomet.exe -HELP", false, false, {"Zomet.ini"}, "Unknown Parameter: -HELP\n"},
    {"Zomet.exe /Help", false, false, {"Zomet.ini"}, "Unknown Parameter: /Help\n"},
    {"Zomet.exe -ini x -?", false, false, {"x"}, "Unknown Parameter: -?\n"},
    {"Zomet.exe -ini -?", true, false, {"-?"}, ""},
    {"Zomet.exe -ini -ini", true, false, {"-ini"}, ""},
    {"Zomet.exe -ini",
     false,
     false,
     {"Zomet.ini"},
     "Value missing for parameter \"Zomet.ini filename -ini\" (string expected)\n"},
};

TEST(ParameterListTest, LauncherCommandLines)
{
    for (const LauncherCase& row : kLauncherCases)
    {
        CParameterList list;
        DeclareIni(list);
        bool accepted = false;
        const std::string diagnostic = StderrOf([&] { accepted = list.Parse(row.commandLine); });
        const std::string name = std::string("[") + row.commandLine + "]";
        EXPECT_EQ(accepted, row.accepted) << name;
        EXPECT_EQ(list.HelpRequested(), row.help) << name;
        EXPECT_EQ(diagnostic, row.diagnostic) << name;
        const int32_t slots = static_cast<int32_t>(row.values.size());
        for (int32_t i = 0; i < slots; ++i)
        {
            const char* value = list.GetValueAt(i, "-ini");
            ASSERT_NE(value, nullptr) << name << " slot " << i;
            EXPECT_EQ(value, row.values[static_cast<size_t>(i)]) << name << " slot " << i;
        }
        EXPECT_EQ(list.GetValueAt(slots, "-ini"), nullptr) << name;
    }
}

TEST(ParameterListTest, NoCommandLineIsRejectedSilently)
{
    CParameterList list;
    DeclareIni(list);
    bool accepted = true;
    EXPECT_EQ(StderrOf([&] { accepted = list.Parse(nullptr); }), "");
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(list.HelpRequested());
}

// A table with every type and two required parameters.
class TypedListTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string declared = StderrOf(
            [&]
            {
                m_List.Declare("-n", "int", "count", nullptr, true);
                m_List.Declare("-f", "Float", "ratio", "0.25", false);
                m_List.Declare("-v", "bool", "verbose", nullptr, false);
                m_List.Declare("-o", "string", "output file", nullptr, true);
            });
        ASSERT_EQ(declared, "");
    }

    std::string Parse(const char* commandLine, bool expected)
    {
        bool accepted = !expected;
        std::string diagnostic = StderrOf([&] { accepted = m_List.Parse(commandLine); });
        EXPECT_EQ(accepted, expected) << commandLine;
        return diagnostic;
    }

    const CParameterValue& Slot(const char* name, int32_t index)
    {
        static const CParameterValue none{};
        const CParameter* parameter = m_List.Find(name);
        const CParameterValue* slot = parameter != nullptr ? parameter->ValueAt(index) : nullptr;
        EXPECT_NE(slot, nullptr) << name << " slot " << index;
        return slot != nullptr ? *slot : none;
    }

    CParameterList m_List;
};

TEST_F(TypedListTest, WithoutArgumentsItIsAHelpRequest)
{
    EXPECT_EQ(Parse("p", false), "");
    EXPECT_TRUE(m_List.HelpRequested());
}

TEST_F(TypedListTest, EveryMissingRequiredParameterIsReported)
{
    EXPECT_EQ(Parse("p -v", false), "Parameter required: count (-n)\nParameter required: output file (-o)\n");
    EXPECT_FALSE(m_List.HelpRequested());
    EXPECT_EQ(m_List.CountRequired(), 2);
}

TEST_F(TypedListTest, TypedValuesAreStored)
{
    EXPECT_EQ(Parse("p -o out.txt -n -12 -f 1.5", true), "");
    EXPECT_EQ(Slot("-n", 0).Integer, -12);
    EXPECT_EQ(Slot("-f", 0).Real, 1.5f);
    EXPECT_STREQ(m_List.GetValue("-o"), "out.txt");
    EXPECT_EQ(m_List.ReportMissing(), 0);
}

TEST_F(TypedListTest, BoolTakesNoValueAndCountsEachOccurrence)
{
    EXPECT_EQ(Parse("p -v -n 3 -v -o x", true), "");
    const CParameter* verbose = m_List.Find("-v");
    ASSERT_NE(verbose, nullptr);
    EXPECT_TRUE(verbose->IsPresent());
    EXPECT_EQ(verbose->OccurrenceCount(), 2);
    EXPECT_EQ(Slot("-v", 0).Integer, 1);
    EXPECT_EQ(Slot("-v", 1).Integer, 1);
    EXPECT_EQ(Slot("-n", 0).Integer, 3);
}

TEST_F(TypedListTest, InvalidNumberStopsTheParseKeepingEarlierValues)
{
    EXPECT_EQ(Parse("p -o x -n 12abc -f 2", false),
              "Invalid Parameter \"count -n\" = 12abc (int expected)\n");
    EXPECT_STREQ(m_List.GetValue("-o"), "x");
    EXPECT_EQ(Slot("-n", 0).Integer, 12);
    EXPECT_EQ(Slot("-f", 0).Real, 0.25f);
}

TEST_F(TypedListTest, OnlyStringValuesAreHandedOut)
{
    const char* value = &"unset"[0];
    EXPECT_EQ(StderrOf([&] { value = m_List.GetValue("-n"); }), "Parameter -n is int not string!\n");
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(StderrOf([&] { value = m_List.GetValueAt(0, "-missing"); }), "");
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(StderrOf([&] { value = m_List.GetValueAt(-1, "-o"); }), "");
    EXPECT_EQ(value, nullptr);
}

struct ConversionCase
{
    const char* type;
    const char* text;
    bool valid;
    CParameterValue slot; // after converting into {"keep", 77, 7.5}
    const char* diagnostic;
};

constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

const ConversionCase kConversionCases[] = {
    {"int", "12", true, {"keep", 12, 7.5f}, ""},
    {"int", "+7", true, {"keep", 7, 7.5f}, ""},
    {"int", "-3", true, {"keep", -3, 7.5f}, ""},
    {"int", " 5", true, {"keep", 5, 7.5f}, ""},
    {"int", "", true, {"keep", 0, 7.5f}, ""},
    {"int", "2147483647", true, {"keep", kIntMax, 7.5f}, ""},
    {"int", "2147483648", true, {"keep", kIntMax, 7.5f}, ""},
    {"int", "99999999999", true, {"keep", kIntMax, 7.5f}, ""},
    {"int", "99999999999999999999999", true, {"keep", kIntMax, 7.5f}, ""},
    {"int", "-2147483648", true, {"keep", kIntMin, 7.5f}, ""},
    {"int", "-2147483649", true, {"keep", kIntMin, 7.5f}, ""},
    {"int", "-99999999999", true, {"keep", kIntMin, 7.5f}, ""},
    {"int", "0x10", false, {"keep", 0, 7.5f}, "Invalid Parameter \"desc -x\" = 0x10 (int expected)\n"},
    {"int", "1e3", false, {"keep", 1, 7.5f}, "Invalid Parameter \"desc -x\" = 1e3 (int expected)\n"},
    {"int", "12abc", false, {"keep", 12, 7.5f}, "Invalid Parameter \"desc -x\" = 12abc (int expected)\n"},
    {"int", "-", false, {"keep", 0, 7.5f}, "Invalid Parameter \"desc -x\" = - (int expected)\n"},
    {"int", "5 ", false, {"keep", 5, 7.5f}, "Invalid Parameter \"desc -x\" = 5  (int expected)\n"},
    {"int",
     "99999999999x",
     false,
     {"keep", kIntMax, 7.5f},
     "Invalid Parameter \"desc -x\" = 99999999999x (int expected)\n"},
    {"float", "1.5", true, {"keep", 77, 1.5f}, ""},
    {"float", "-2e3", true, {"keep", 77, -2000.0f}, ""},
    {"float", ".5", true, {"keep", 77, 0.5f}, ""},
    {"float", "5.", true, {"keep", 77, 5.0f}, ""},
    {"float", "+2.5E+1", true, {"keep", 77, 25.0f}, ""},
    {"float", "", true, {"keep", 77, 0.0f}, ""},
    {"float", "1e39", true, {"keep", 77, kInfinity}, ""},
    {"float", "-1e400", true, {"keep", 77, -kInfinity}, ""},
    {"float", "1,5", false, {"keep", 77, 1.0f}, "Invalid Parameter \"desc -x\" = 1,5 (float expected)\n"},
    {"float", "1e", false, {"keep", 77, 1.0f}, "Invalid Parameter \"desc -x\" = 1e (float expected)\n"},
    {"float", "2e+", false, {"keep", 77, 2.0f}, "Invalid Parameter \"desc -x\" = 2e+ (float expected)\n"},
    {"float", ".", false, {"keep", 77, 0.0f}, "Invalid Parameter \"desc -x\" = . (float expected)\n"},
    {"float", "inf", false, {"keep", 77, 0.0f}, "Invalid Parameter \"desc -x\" = inf (float expected)\n"},
    {"float", "nan", false, {"keep", 77, 0.0f}, "Invalid Parameter \"desc -x\" = nan (float expected)\n"},
    {"float", "0x1p3", false, {"keep", 77, 0.0f}, "Invalid Parameter \"desc -x\" = 0x1p3 (float expected)\n"},
    {"bool", "no", true, {"keep", 1, 7.5f}, ""},
    {"string", "a b", true, {"a b", 77, 7.5f}, ""},
    {"list", "x", false, {"keep", 77, 7.5f}, ""},
};

TEST(ParameterConversionTest, ConvertsByTypeIntoItsOwnFieldOnly)
{
    for (const ConversionCase& row : kConversionCases)
    {
        std::string name = std::string(row.type) + " [" + row.text + "]";
        CParameterValue slot{"keep", 77, 7.5f};
        bool valid = !row.valid;
        const std::string diagnostic = StderrOf(
            [&]
            {
                CParameter parameter("-x", row.type, "desc");
                valid = parameter.Convert(&slot, row.text);
            });
        // Declaring the unknown type reports it first.
        const std::string expected =
            (std::string(row.type) == "list" ? "Unknown parameter type \"list\"!" : "") +
            std::string(row.diagnostic);
        EXPECT_EQ(valid, row.valid) << name;
        EXPECT_EQ(diagnostic, expected) << name;
        EXPECT_STREQ(slot.Text, row.slot.Text) << name;
        EXPECT_EQ(slot.Integer, row.slot.Integer) << name;
        EXPECT_EQ(slot.Real, row.slot.Real) << name;
    }
}

TEST(ParameterConversionTest, NoSlotFails)
{
    CParameter parameter("-x", "string", "desc");
    EXPECT_FALSE(parameter.Convert(nullptr, "a"));
}

TEST(ParameterDeclarationTest, TypeIsMatchedWithoutRegardToCase)
{
    CParameterList list;
    list.Declare("-ini", "STRING", "Zomet.ini filename", "Zomet.ini", false);
    ASSERT_TRUE(list.Parse("Zomet.exe"));
    EXPECT_STREQ(list.GetValue("-ini"), "Zomet.ini");
    ASSERT_TRUE(list.Parse("Zomet.exe -ini a.ini"));
    EXPECT_STREQ(list.GetValue("-ini"), "a.ini");
    EXPECT_STREQ(list.Find("-ini")->Type(), "string");
}

TEST(ParameterDeclarationTest, UnknownTypeIsDeclaredButTakesNoValue)
{
    CParameterList list;
    // Bytes from 128 up are not letters to lower.
    EXPECT_EQ(StderrOf([&] { list.Declare("-x", "L\xC9ST", "things", "a", false); }),
              "Unknown parameter type \"l\xC9st\"!");
    ASSERT_NE(list.Find("-x"), nullptr);
    bool accepted = true;
    EXPECT_EQ(StderrOf([&] { accepted = list.Parse("p -x a"); }), "");
    EXPECT_FALSE(accepted);
}

TEST(ParameterDeclarationTest, DefaultIsNoOccurrence)
{
    CParameterList list;
    std::string diagnostic = StderrOf(
        [&]
        {
            DeclareIni(list);
            list.Declare("-n", "int", "count", "many", false);
            list.Declare("-v", "bool", "verbose", "many", false);
        });
    EXPECT_EQ(diagnostic, "Invalid Parameter \"count -n\" = many (int expected)\n");
    ASSERT_NE(list.Find("-n"), nullptr);
    ASSERT_NE(list.Find("-v"), nullptr);
    EXPECT_EQ(list.Find("-v")->ValueAt(0)->Integer, 0);

    ASSERT_TRUE(list.Parse("p -ini a.ini"));
    const CParameter* ini = list.Find("-ini");
    EXPECT_EQ(ini->OccurrenceCount(), 1);
    EXPECT_EQ(ini->ValueCount(), 1);
    EXPECT_STREQ(list.GetValue("-ini"), "a.ini");
}

TEST(ParameterDeclarationTest, FirstDeclarationOfANameWins)
{
    CParameterList list;
    list.Declare("-a", "string", "first", "1", false);
    list.Declare("-a", "string", "second", "2", false);
    ASSERT_TRUE(list.Parse("p -a x"));
    EXPECT_STREQ(list.Find("-a")->Description(), "first");
    EXPECT_STREQ(list.GetValue("-a"), "x");
}

TEST(ParameterDeclarationTest, NoDescriptionIsEmptyInMessages)
{
    CParameterList list;
    list.Declare("-x", "string", nullptr, nullptr, false);
    EXPECT_STREQ(list.Find("-x")->Description(), "");
    EXPECT_STREQ(list.GetValue("-x"), "");
    EXPECT_EQ(StderrOf([&] { list.Parse("p -x"); }),
              "Value missing for parameter \" -x\" (string expected)\n");
}

TEST(ParameterDeclarationTest, OverlongFieldsAreCutAndTerminated)
{
    CParameterList list;
    const std::string diagnostic = StderrOf(
        [&]
        {
            list.Declare("-abcdefghijklmnopqrstuvwxyz", "string", "a description of forty characters",
                         nullptr, false);
            list.Declare("-t", "stringstringstring", "t", nullptr, false);
        });
    EXPECT_EQ(diagnostic, "Unknown parameter type \"stringstringstr\"!");
    const CParameter* cut = list.Find("-abcdefghijklmn");
    ASSERT_NE(cut, nullptr);
    EXPECT_STREQ(cut->Description(), "a description of forty characte");
    EXPECT_EQ(list.Find("-abcdefghijklmnopqrstuvwxyz"), nullptr);
    EXPECT_STREQ(list.Find("-t")->Type(), "stringstringstr");
}

struct OverlongCase
{
    const char* what;
    std::string commandLine;
    bool accepted;
    std::string value; // of -ini afterwards
    std::string diagnostic;
};

TEST(ParameterListLimitsTest, OverlongInputIsRefusedNeverCut)
{
    const std::string value255(255, 'v');
    const std::string padded = "p -ini x" + std::string(4095 - 8, ' ');
    const OverlongCase cases[] = {
        {"4095 characters", padded, true, "x", ""},
        {"4096 characters", padded + " ", false, "Zomet.ini",
         "Command line too long (more than 4095 characters)\n"},
        {"255-character value", "p -ini " + value255, true, value255, ""},
        {"256-character value", "p -ini " + value255 + "w", false, "Zomet.ini",
         "Value too long for parameter \"Zomet.ini filename -ini\" (at most 255 characters)\n"},
    };
    for (const OverlongCase& row : cases)
    {
        CParameterList list;
        DeclareIni(list);
        bool accepted = !row.accepted;
        EXPECT_EQ(StderrOf([&] { accepted = list.Parse(row.commandLine.c_str()); }), row.diagnostic)
            << row.what;
        EXPECT_EQ(accepted, row.accepted) << row.what;
        EXPECT_EQ(list.GetValue("-ini"), row.value) << row.what;
    }
}

TEST(ParameterListLimitsTest, OverlongDefaultIsRefused)
{
    CParameterList list;
    const std::string diagnostic =
        StderrOf([&] { list.Declare("-s", "string", "text", std::string(256, 'd').c_str(), false); });
    EXPECT_EQ(diagnostic, "Value too long for parameter \"text -s\" (at most 255 characters)\n");
    EXPECT_STREQ(list.GetValue("-s"), "");
}

TEST(ParameterListLimitsTest, CutDiagnosticKeepsItsLineEnd)
{
    CParameterList list;
    const std::string token(3000, 't');
    const std::string diagnostic = StderrOf([&] { EXPECT_FALSE(list.Parse(("p " + token).c_str())); });
    EXPECT_EQ(diagnostic, "Unknown Parameter: " + token.substr(0, 2047 - 19 - 1) + "\n");
}

} // namespace
