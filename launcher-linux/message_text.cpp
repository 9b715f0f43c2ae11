#include "message_text.h"

namespace
{

bool isContinuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

// The length of the well-formed UTF-8 character of two to four bytes at `s`, or 0 when none
// starts there. Overlong forms, surrogates and code points above U+10FFFF are not well-formed:
// a terminal must not read them as characters, so neither is a C1 control hidden in one.
int wellFormedLength(const unsigned char* s)
{
    const unsigned char lead = s[0];
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        return isContinuation(s[1]) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF)
    {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return s[1] >= low && s[1] <= high && isContinuation(s[2]) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4)
    {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return s[1] >= low && s[1] <= high && isContinuation(s[2]) && isContinuation(s[3]) ? 4 : 0;
    }
    return 0;
}

bool drivesTerminal(unsigned char c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

void writeEscaped(FILE* stream, unsigned char c)
{
    fprintf(stream, "\\x%02x", c);
}

} // namespace

int32_t writeMessageText(FILE* stream, const char* text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s)
    {
        // A zero byte ends the text, so a character cut short by it is never read past its end:
        // the checks of wellFormedLength stop at the first byte that is no continuation.
        const int length = wellFormedLength(s);
        if (length == 0)
        {
            if (drivesTerminal(*s))
            {
                writeEscaped(stream, *s);
            }
            else
            {
                fputc(*s, stream);
            }
            s += 1;
        }
        else if (length == 2 && s[0] == 0xC2 && s[1] <= 0x9F)
        {
            writeEscaped(stream, s[0]);
            writeEscaped(stream, s[1]);
            s += 2;
        }
        else
        {
            fwrite(s, 1, static_cast<size_t>(length), stream);
            s += length;
        }
    }
    return ferror(stream) ? -1 : 0;
}
