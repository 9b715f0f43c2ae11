// CFormatBuffer: one formatted text held inline (no heap), for the messages, paths and drive
// roots that Zomet forms. The constructor fills it once from a printf-style format; a new text
// is a new object. The text lives as long as the object and is read through the conversion to
// const char*.
//
// The text holds at most 5119 characters. A longer result is cut there and still terminated,
// whichever C runtime does the formatting (some leave a cut text unterminated); nothing is
// ever written past the array.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "printf_like.h"

class CFormatBuffer
{
  public:
    static constexpr size_t kCapacity = 5120;

    // printf-style on purpose: the compiler checks each format against its arguments.
    explicit CFormatBuffer(const char* format, ...) ZOMET_PRINTF_LIKE(2, 3)
    {
        m_Text[0] = '\0';
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(m_Text, kCapacity, format, arguments);
        va_end(arguments);
        m_Text[kCapacity - 1] = '\0';
    }

    operator const char*() const { return m_Text; }

  private:
    char m_Text[kCapacity];
};
