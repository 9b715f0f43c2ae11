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
        std::string token = text.substr(begin, end - begin);
        if (s.quoteGrouping && token.size() >= 2 && token.front() == '"' && token.back() == '"')
        {
            token = token.substr(1, token.size() - 2);
        }
        if (s.trimming)
        {
            while (!token.empty() && token.front() == ' ')
            {
                token.erase(0, 1);
            }
            while (!token.empty() && token.back() == ' ')
            {
                token.pop_back();
            }
        }
        tokens.push_back(token);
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
