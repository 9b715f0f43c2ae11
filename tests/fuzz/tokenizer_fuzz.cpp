// Fuzzes CTokenizer::Split under every setting of separator, quote grouping and trimming, and
// checks the tokens against a plain reference splitter written from the splitting rules.
//
// Input: byte 0 picks the settings (bit 0 quote grouping, bit 1 trimming, bits 2-3 the
// separator: blank, comma, double quote or tab); the rest, up to its first zero byte, is the text.
#include "fuzz_check.h"
#include "reference_split.h"
#include "tokenizer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void CheckSplit(CTokenizer& tokenizer, const std::string& text, const SplitSettings& s)
{
    tokenizer.Split(text.c_str());
    const std::vector<std::string> expected = ReferenceSplit(text, s);

    FUZZ_CHECK(tokenizer.Count() == static_cast<int32_t>(expected.size()), "text %s: %d tokens, expected %zu",
               FuzzShow(text).c_str(), tokenizer.Count(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const char* token = tokenizer.TokenAt(static_cast<int32_t>(i));
        FUZZ_CHECK(token != nullptr && expected[i] == token, "text %s: token %zu is %s, expected %s",
                   FuzzShow(text).c_str(), i, token ? FuzzShow(token).c_str() : "none",
                   FuzzShow(expected[i]).c_str());
        if (!s.quoteGrouping)
        {
            FUZZ_CHECK(std::strchr(token, s.separator) == nullptr, "token %zu holds the separator", i);
        }
        if (s.trimming && *token != '\0')
        {
            FUZZ_CHECK(token[0] != ' ' && token[std::strlen(token) - 1] != ' ', "token %zu is not trimmed",
                       i);
        }
    }
    const char* outside[] = {tokenizer.TokenAt(-1), tokenizer.TokenAt(tokenizer.Count()),
                             tokenizer.TokenAt(INT32_MAX), tokenizer.TokenAt(INT32_MIN)};
    for (const char* token : outside)
    {
        FUZZ_CHECK(token != nullptr && *token == '\0', "an index outside the list gives a non-empty text");
    }

    // The cursor walks the same list and stops at its end.
    const char* token = tokenizer.First();
    for (size_t i = 0; i < expected.size(); ++i)
    {
        FUZZ_CHECK(token != nullptr && expected[i] == token, "cursor: token %zu differs", i);
        token = tokenizer.Next();
    }
    FUZZ_CHECK(token == nullptr, "cursor: a token after the last one");
    FUZZ_CHECK(tokenizer.Next() == nullptr, "cursor moved past the end");
    if (!expected.empty())
    {
        FUZZ_CHECK(tokenizer.First() != nullptr && expected[0] == tokenizer.First(), "First after the end");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    static const char kSeparators[] = {' ', ',', '"', '\t'};
    const SplitSettings s{kSeparators[(data[0] >> 2) & 3], (data[0] & 1) != 0, (data[0] & 2) != 0};
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str(); // the tokenizer reads a terminated text

    CTokenizer tokenizer;
    tokenizer.SetSeparator(s.separator);
    tokenizer.SetQuoteGrouping(s.quoteGrouping);
    tokenizer.SetTrimming(s.trimming);
    CheckSplit(tokenizer, text, s);
    // A second split replaces the list: nothing of the first one may remain.
    CheckSplit(tokenizer, text.substr(text.size() / 2), s);

    tokenizer.Split(nullptr);
    FUZZ_CHECK(tokenizer.Count() == 0 && tokenizer.First() == nullptr, "no text gives tokens");
    return 0;
}
