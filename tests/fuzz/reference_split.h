// The splitting rules of CTokenizer, written down plainly as the fuzz targets' reference.
#pragma once

#include <string>
#include <vector>

struct SplitSettings
{
    char separator;
    bool quoteGrouping;
    bool trimming;
};

inline std::vector<std::string> ReferenceSplit(const std::string& text, const SplitSettings& s)
{
    std::vector<std::string> tokens;
    auto candidate = [&](size_t begin, size_t end)
    {
        if (end == begin)
        {
            return;
        }
        // The token is narrowed as a stretch of text and copied once.
        if (s.quoteGrouping && end - begin >= 2 && text[begin] == '"' && text[end - 1] == '"')
        {
            ++begin;
            --end;
        }
        if (s.trimming)
        {
            while (begin < end && text[begin] == ' ')
            {
                ++begin;
            }
            while (begin < end && text[end - 1] == ' ')
            {
                --end;
            }
        }
        tokens.emplace_back(text, begin, end - begin);
    };
    size_t start = 0;
    bool inQuote = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (s.quoteGrouping && text[i] == '"')
        {
            inQuote = !inQuote;
        }
        if (text[i] == s.separator && !inQuote)
        {
            candidate(start, i);
            start = i + 1;
        }
    }
    candidate(start, text.size());
    return tokens;
}
