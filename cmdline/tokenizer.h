// CTokenizer: cuts one text into tokens at a separator character, keeping double-quoted
// stretches together. The tokens are copies owned by the tokenizer; the text handed to Split
// is only read. A text returned by TokenAt, First or Next stays valid until the next Split or
// until the tokenizer is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTokenizer
{
  public:
    CTokenizer() = default;
    virtual ~CTokenizer() = default;

    // The character that ends a token; a blank from construction.
    void SetSeparator(char separator) { m_Separator = separator; }
    // Double quotes group characters (separators included) and are stripped when they enclose a
    // whole token; on from construction.
    void SetQuoteGrouping(bool on) { m_QuoteGrouping = on; }
    // Blanks (0x20 only) at both ends of each token are removed; off from construction.
    void SetTrimming(bool on) { m_Trimming = on; }

    // Replaces the token list by the tokens of text (none gives no tokens) and puts the cursor
    // on the first token. Runs of separators give no empty token; a quoted pair with nothing
    // (or, when trimming, only blanks) inside gives an empty one.
    void Split(const char* text);

    int32_t Count() const { return static_cast<int32_t>(m_Tokens.size()); }
    // The token at index (from 0), or an empty text when there is no such token.
    const char* TokenAt(int32_t index) const;
    // Puts the cursor on the first token and returns it, or none (nullptr) without tokens.
    const char* First();
    // Moves the cursor one token on and returns that token, or none at the end; the cursor
    // never moves past the last token.
    const char* Next();

  private:
    void Append(const char* candidate, size_t length);

    char m_Separator = ' ';
    bool m_QuoteGrouping = true;
    bool m_Trimming = false;
    std::vector<std::string> m_Tokens;
    size_t m_Cursor = 0;
};
