#include "parameter_list.h"

#include "printf_like.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace
{

constexpr size_t kDiagnosticCapacity = 2048;
constexpr size_t kValueCapacity = sizeof(CParameterValue::Text);

// Formats one diagnostic into a fixed text and writes it to standard error. Some C runtimes
// return -1 from vsnprintf when the text does not fit and leave it unterminated, so the end
// is terminated here and a cut is recognised by either sign; a cut text keeps its line end.
// NOLINTNEXTLINE(cert-dcl50-cpp): printf-style arguments go on to vsnprintf, checked by the format attribute.
void WriteDiagnostic(const char* format, ...) ZOMET_PRINTF_LIKE(1, 2);
// NOLINTNEXTLINE(cert-dcl50-cpp): as above.
void WriteDiagnostic(const char* format, ...)
{
    char text[kDiagnosticCapacity];
    va_list arguments;
    va_start(arguments, format);
    const int needed = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    text[sizeof text - 1] = '\0';
    const size_t length = std::strlen(text);
    const size_t formatLength = std::strlen(format);
    const bool cut = needed < 0 || static_cast<size_t>(needed) >= sizeof text;
    if (cut && length > 0 && formatLength > 0 && format[formatLength - 1] == '\n')
    {
        text[length - 1] = '\n';
    }
    std::fwrite(text, 1, length, stderr);
    std::fflush(stderr);
}

// Copies at most capacity - 1 characters of source (none counts as empty) and always
// terminates the destination.
void CopyBounded(char* destination, size_t capacity, const char* source)
{
    size_t length = 0;
    if (source != nullptr)
    {
        while (length + 1 < capacity && source[length] != '\0')
        {
            ++length;
        }
        std::memcpy(destination, source, length);
    }
    destination[length] = '\0';
}

// Only A to Z change: the type names are ASCII, and bytes from 128 up pass unchanged
// whatever the locale.
void LowerAsciiLetters(char* text)
{
    for (; *text != '\0'; ++text)
    {
        const unsigned char byte = static_cast<unsigned char>(*text);
        if (byte >= 'A' && byte <= 'Z')
        {
            *text = static_cast<char>(byte - 'A' + 'a');
        }
    }
}

bool IsKnownType(const char* type)
{
    for (const char* known : {"int", "float", "string", "bool"})
    {
        if (std::strcmp(type, known) == 0)
        {
            return true;
        }
    }
    return false;
}

bool IsHelpToken(const char* token)
{
    for (const char* help : {"-?", "-help", "/?", "/help"})
    {
        if (std::strcmp(token, help) == 0)
        {
            return true;
        }
    }
    return false;
}

// The same white space as strtol and strtod read in the default locale.
bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the longest beginning of text that is a decimal floating-point number: white
// space, a sign, digits with an optional full stop, an optional exponent; 0 when it holds
// no digit. C runtimes differ in what else their strtod takes (hexadecimal, inf, nan), so
// only this much is ever handed to it.
size_t DecimalNumberLength(const char* text)
{
    size_t i = 0;
    while (IsWhiteSpace(text[i]))
    {
        ++i;
    }
    if (text[i] == '+' || text[i] == '-')
    {
        ++i;
    }
    size_t digits = 0;
    for (; IsDigit(text[i]); ++i)
    {
        ++digits;
    }
    if (text[i] == '.')
    {
        for (++i; IsDigit(text[i]); ++i)
        {
            ++digits;
        }
    }
    if (digits == 0)
    {
        return 0;
    }
    size_t end = i;
    if (text[i] == 'e' || text[i] == 'E')
    {
        size_t j = i + 1;
        if (text[j] == '+' || text[j] == '-')
        {
            ++j;
        }
        if (IsDigit(text[j]))
        {
            while (IsDigit(text[j]))
            {
                ++j;
            }
            end = j;
        }
    }
    return end;
}

// strtoll rather than strtol: long is 32 bits on Windows and 64 on Linux, and both must hold
// a number beyond the 32-bit range at the same limit.
bool ReadInteger(const char* text, int32_t* integer)
{
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (value > std::numeric_limits<int32_t>::max())
    {
        *integer = std::numeric_limits<int32_t>::max();
    }
    else if (value < std::numeric_limits<int32_t>::min())
    {
        *integer = std::numeric_limits<int32_t>::min();
    }
    else
    {
        *integer = static_cast<int32_t>(value);
    }
    return *end == '\0';
}

bool ReadReal(const char* text, float* real)
{
    const size_t length = DecimalNumberLength(text);
    const double value = length > 0 ? std::strtod(std::string(text, length).c_str(), nullptr) : 0.0;
    if (value > std::numeric_limits<float>::max())
    {
        *real = std::numeric_limits<float>::infinity();
    }
    else if (value < -std::numeric_limits<float>::max())
    {
        *real = -std::numeric_limits<float>::infinity();
    }
    else
    {
        *real = static_cast<float>(value);
    }
    return text[length] == '\0';
}

} // namespace

CParameter::CParameter(const char* name, const char* type, const char* description)
{
    CopyBounded(m_Type, sizeof m_Type, type);
    if (!IsKnownType(m_Type))
    {
        WriteDiagnostic("Unknown parameter type \"%s\"!", m_Type);
    }
    CopyBounded(m_Name, sizeof m_Name, name);
    CopyBounded(m_Description, sizeof m_Description, description);
    m_Values.emplace_back();
}

bool CParameter::SetDefault(const char* text)
{
    if (m_Values.empty())
    {
        m_Values.emplace_back();
    }
    return Convert(&m_Values[0], text);
}

bool CParameter::SetValue(int32_t index, const char* text)
{
    if (index < 0)
    {
        return false;
    }
    if (m_Values.size() <= static_cast<size_t>(index))
    {
        m_Values.resize(static_cast<size_t>(index) + 1);
    }
    return Convert(&m_Values[static_cast<size_t>(index)], text);
}

bool CParameter::Convert(CParameterValue* slot, const char* text) const
{
    if (slot == nullptr)
    {
        return false;
    }
    if (text == nullptr)
    {
        text = "";
    }
    bool valid = false;
    if (std::strcmp(m_Type, "int") == 0)
    {
        valid = ReadInteger(text, &slot->Integer);
    }
    else if (std::strcmp(m_Type, "float") == 0)
    {
        valid = ReadReal(text, &slot->Real);
    }
    else if (std::strcmp(m_Type, "bool") == 0)
    {
        slot->Integer = 1;
        return true;
    }
    else if (std::strcmp(m_Type, "string") == 0)
    {
        // A cut value would name another file, so a value that does not fit is refused.
        const size_t length = std::strlen(text);
        if (length >= kValueCapacity)
        {
            WriteDiagnostic("Value too long for parameter \"%s %s\" (at most %d characters)\n", m_Description,
                            m_Name, static_cast<int>(kValueCapacity - 1));
            return false;
        }
        std::memcpy(slot->Text, text, length + 1);
        return true;
    }
    else
    {
        return false;
    }
    if (!valid)
    {
        WriteDiagnostic("Invalid Parameter \"%s %s\" = %s (%s expected)\n", m_Description, m_Name, text,
                        m_Type);
    }
    return valid;
}

const CParameterValue* CParameter::ValueAt(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_Values.size())
    {
        return nullptr;
    }
    return &m_Values[static_cast<size_t>(index)];
}

void CParameterList::Declare(const char* name, const char* type, const char* description,
                             const char* defaultValue, bool required)
{
    char lowered[CParameter::kTypeCapacity];
    CopyBounded(lowered, sizeof lowered, type);
    LowerAsciiLetters(lowered);
    CParameter parameter(name, lowered, description);
    if (defaultValue != nullptr && std::strcmp(parameter.Type(), "bool") != 0)
    {
        parameter.SetDefault(defaultValue);
    }
    parameter.SetRequired(required);
    m_Parameters.push_back(std::move(parameter));
}

bool CParameterList::Parse(const char* commandLine)
{
    if (commandLine == nullptr)
    {
        return false;
    }
    // A cut command line would end in another file name or value, so it is refused whole.
    if (std::strlen(commandLine) >= kCommandLineCapacity)
    {
        WriteDiagnostic("Command line too long (more than %d characters)\n",
                        static_cast<int>(kCommandLineCapacity - 1));
        return false;
    }
    m_Tokenizer.SetSeparator(' ');
    m_Tokenizer.SetQuoteGrouping(true);
    m_Tokenizer.SetTrimming(true);
    m_Tokenizer.Split(commandLine);

    if ((m_Tokenizer.Count() < 2 && CountRequired() > 0) || IsHelpToken(m_Tokenizer.TokenAt(1)))
    {
        m_HelpRequested = true;
        return false;
    }

    // Token 0 is the program's own path and is never matched.
    m_Tokenizer.First();
    for (const char* token = m_Tokenizer.Next(); token != nullptr; token = m_Tokenizer.Next())
    {
        CParameter* parameter = Find(token);
        if (parameter == nullptr)
        {
            WriteDiagnostic("Unknown Parameter: %s\n", token);
            return false;
        }
        const char* value = "";
        if (std::strcmp(parameter->Type(), "bool") != 0)
        {
            value = m_Tokenizer.Next();
            if (value == nullptr)
            {
                WriteDiagnostic("Value missing for parameter \"%s %s\" (%s expected)\n",
                                parameter->Description(), parameter->Name(), parameter->Type());
                return false;
            }
        }
        parameter->MarkPresent();
        if (!parameter->SetValue(parameter->OccurrenceCount(), value))
        {
            return false;
        }
        parameter->CountOccurrence();
    }
    return ReportMissing() == 0;
}

const char* CParameterList::GetValueAt(int32_t index, const char* name) const
{
    const CParameter* parameter = Find(name);
    if (parameter == nullptr)
    {
        return nullptr;
    }
    const CParameterValue* slot = parameter->ValueAt(index);
    if (slot == nullptr)
    {
        return nullptr;
    }
    if (std::strcmp(parameter->Type(), "string") != 0)
    {
        WriteDiagnostic("Parameter %s is %s not string!\n", name, parameter->Type());
        return nullptr;
    }
    return slot->Text;
}

CParameter* CParameterList::Find(const char* name)
{
    return const_cast<CParameter*>(static_cast<const CParameterList*>(this)->Find(name));
}

const CParameter* CParameterList::Find(const char* name) const
{
    if (name == nullptr)
    {
        return nullptr;
    }
    for (const CParameter& parameter : m_Parameters)
    {
        if (std::strcmp(parameter.Name(), name) == 0)
        {
            return &parameter;
        }
    }
    return nullptr;
}

int32_t CParameterList::CountRequired() const
{
    int32_t count = 0;
    for (const CParameter& parameter : m_Parameters)
    {
        if (parameter.IsRequired())
        {
            ++count;
        }
    }
    return count;
}

int32_t CParameterList::ReportMissing() const
{
    int32_t missing = 0;
    for (const CParameter& parameter : m_Parameters)
    {
        if (parameter.IsRequired() && !parameter.IsPresent())
        {
            WriteDiagnostic("Parameter required: %s (%s)\n", parameter.Description(), parameter.Name());
            ++missing;
        }
    }
    return missing;
}
