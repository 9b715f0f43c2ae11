#include "tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::string> TokensOf(CTokenizer& tokenizer)
{
    std::vector<std::string> tokens;
    tokens.reserve(static_cast<size_t>(tokenizer.Count()));
    for (int32_t i = 0; i < tokenizer.Count(); ++i)
    {
        tokens.emplace_back(tokenizer.TokenAt(i));
    }
    return tokens;
}

struct SplitCase
{
    const char* text;
    bool trimming;
    std::vector<std::string> tokens;
};

// The rows with trimming on are split the way the command-line parse sets the tokenizer up.
const SplitCase kSplitCases[] = {
    {"", true, {}},
    {"   ", true, {}},
    {"a b", false, {"a", "b"}},
    {"  a    b  ", true, {"a", "b"}},
    {"a\tb c", true, {"a\tb", "c"}},
    {"-ini \"my file.ini\"", true, {"-ini", "my file.ini"}},
    {"\" a.ini \"", true, {"a.ini"}},
    {"\" a.ini \"", false, {" a.ini "}},
    {"\"\"", true, {""}},
    {"\"   \"", true, {""}},
    {"\"C:\\dir\\\"", true, {"C:\\dir\\"}},
    {"-ini \"a b", true, {"-ini", "\"a b"}},
    {"a \"", true, {"a", "\""}},
    {"x\"a b\"y z", true, {"x\"a b\"y", "z"}},
    {"\"a\"\"b\"", true, {"a\"\"b"}},
    {"\"a b\" \"c\"", false, {"a b", "c"}},
    {"\"C:\\Program Files\\Zomet.exe\" -ini x", true, {"C:\\Program Files\\Zomet.exe", "-ini", "x"}},
};

TEST(TokenizerTest, SplitsAtBlanksKeepingQuotedStretches)
{
    for (const SplitCase& row : kSplitCases)
    {
        CTokenizer tokenizer;
        tokenizer.SetTrimming(row.trimming);
        tokenizer.Split(row.text);
        EXPECT_EQ(TokensOf(tokenizer), row.tokens) << "text [" << row.text << "] trimming " << row.trimming;
    }
}

TEST(TokenizerTest, OtherSeparatorAndQuotesTakenLiterally)
{
    CTokenizer tokenizer;
    tokenizer.SetSeparator(',');
    tokenizer.Split("a,,b, c d");
    EXPECT_EQ(TokensOf(tokenizer), (std::vector<std::string>{"a", "b", " c d"}));

    tokenizer.SetSeparator(' ');
    tokenizer.SetQuoteGrouping(false);
    tokenizer.Split("\"a b\" \"\"");
    EXPECT_EQ(TokensOf(tokenizer), (std::vector<std::string>{"\"a", "b\"", "\"\""}));
}

TEST(TokenizerTest, SplitReplacesTheTokensAndNoneGivesNone)
{
    CTokenizer tokenizer;
    tokenizer.Split("a b c");
    tokenizer.Split("d");
    EXPECT_EQ(TokensOf(tokenizer), (std::vector<std::string>{"d"}));
    tokenizer.Split(nullptr);
    EXPECT_EQ(tokenizer.Count(), 0);
}

TEST(TokenizerTest, CursorStopsAtTheEnd)
{
    CTokenizer tokenizer;
    EXPECT_EQ(tokenizer.First(), nullptr);
    EXPECT_EQ(tokenizer.Next(), nullptr);

    tokenizer.Split("a b");
    ASSERT_STREQ(tokenizer.First(), "a");
    ASSERT_STREQ(tokenizer.Next(), "b");
    EXPECT_EQ(tokenizer.Next(), nullptr);
    EXPECT_EQ(tokenizer.Next(), nullptr);
    ASSERT_STREQ(tokenizer.First(), "a");
    EXPECT_STREQ(tokenizer.Next(), "b");

    tokenizer.Split("c d e");
    ASSERT_STREQ(tokenizer.First(), "c");
    EXPECT_STREQ(tokenizer.Next(), "d");
}

TEST(TokenizerTest, TokenAtOutsideTheListIsEmpty)
{
    CTokenizer tokenizer;
    tokenizer.Split("a b");
    EXPECT_STREQ(tokenizer.TokenAt(1), "b");
    EXPECT_STREQ(tokenizer.TokenAt(2), "");
    EXPECT_STREQ(tokenizer.TokenAt(-1), "");
}

} // namespace
