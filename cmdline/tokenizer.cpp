#include "tokenizer.h"

void CTokenizer::Split(const char* text)
{
    m_Tokens.clear();
    m_Cursor = 0;
    if (text == nullptr)
    {
        return;
    }
    const char* start = text;
    bool inQuote = false;
    const char* current = text;
    for (; *current != '\0'; ++current)
    {
        if (m_QuoteGrouping && *current == '"')
        {
            inQuote = !inQuote;
        }
        if (*current == m_Separator && !inQuote)
        {
            Append(start, static_cast<size_t>(current - start));
            start = current + 1;
        }
    }
    Append(start, static_cast<size_t>(current - start));
}

void CTokenizer::Append(const char* candidate, size_t length)
{
    if (length == 0)
    {
        return;
    }
    if (m_QuoteGrouping && length >= 2 && candidate[0] == '"' && candidate[length - 1] == '"')
    {
        ++candidate;
        length -= 2;
    }
    if (m_Trimming)
    {
        while (length > 0 && candidate[0] == ' ')
        {
            ++candidate;
            --length;
        }
        while (length > 0 && candidate[length - 1] == ' ')
        {
            --length;
        }
    }
    m_Tokens.emplace_back(candidate, length);
}

const char* CTokenizer::TokenAt(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_Tokens.size())
    {
        return "";
    }
    return m_Tokens[static_cast<size_t>(index)].c_str();
}

const char* CTokenizer::First()
{
    m_Cursor = 0;
    return m_Tokens.empty() ? nullptr : m_Tokens[0].c_str();
}

const char* CTokenizer::Next()
{
    if (m_Cursor + 1 >= m_Tokens.size())
    {
        return nullptr;
    }
    ++m_Cursor;
    return m_Tokens[m_Cursor].c_str();
}
