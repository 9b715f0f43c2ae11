// CWinApiException: the one exception type of Zomet, raised by the main flow where a step fails
// and caught only at its top, which shows MessageText() and ends the run. The message is an
// already formatted text, stored character for character (a "%" is an ordinary character) in an
// inline array, so raising and copying never touch the heap.
//
// The message holds at most 511 characters; a longer text is cut there and terminated. Copies
// carry all 512 characters of the array.
#pragma once

#include <cstddef>
#include <cstring>
#include <exception>

class CWinApiException : public std::exception
{
  public:
    static constexpr size_t kCapacity = 512;

    // A null message gives an empty one.
    explicit CWinApiException(const char* message) noexcept : std::exception()
    {
        std::memset(m_Message, 0, kCapacity);
        for (size_t i = 0; message != nullptr && i + 1 < kCapacity && message[i] != '\0'; ++i)
        {
            m_Message[i] = message[i];
        }
    }

    CWinApiException(const CWinApiException& other) noexcept : std::exception(other)
    {
        std::memcpy(m_Message, other.m_Message, kCapacity);
    }

    CWinApiException& operator=(const CWinApiException& other) noexcept
    {
        if (this != &other)
        {
            std::exception::operator=(other);
            std::memcpy(m_Message, other.m_Message, kCapacity);
        }
        return *this;
    }

    ~CWinApiException() override = default;

    const char* MessageText() const noexcept { return m_Message; }

  private:
    char m_Message[kCapacity];
};
