// Fuzzes CParameterList: declarations, one Parse of a command line and the value lookups.
// A small reference table, written from the parsing rules, runs beside the real one; both must
// agree on the result, the help flag, every diagnostic written to standard error (byte for
// byte), and every parameter's presence, occurrences and value slots. Every stored text must
// fit its field.
//
// Input: byte 0 picks the declarations: (byte 0 % 5) < 4 one of the fixed sets below (Zomet's
// own -ini among them), 4 declarations read from the input. Bit 7 parses no text (none).
// For read declarations the input is DECL \x1d DECL ... \x1e COMMAND-LINE, each DECL being
// name \x1f type [\x1f description [\x1f default [\x1f required]]] (a field left out is none;
// a non-empty required field means required). Otherwise the rest is the command line.
#include "fuzz_check.h"
#include "parameter_list.h"
#include "reference_split.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{

struct Declaration
{
    std::string name;
    std::string type;
    std::optional<std::string> description;
    std::optional<std::string> defaultValue;
    bool required;
};

const std::vector<std::vector<Declaration>> kSets = {
    // What Zomet declares.
    {{"-ini", "string", "Zomet.ini filename", "Zomet.ini", false}},
    // Every type, mixed letter case in the types, one required string.
    {{"-n", "int", "count", "5", false},
     {"-f", "FLOAT", "ratio", "0.5", false},
     {"-v", "bool", "verbose", "ignored", false},
     {"-s", "String", "name", std::nullopt, true},
     {"-ini", "string", "Zomet.ini filename", "Zomet.ini", false}},
    // Two required, a default that does not convert, an unknown type, no description.
    {{"-a", "string", "first", std::nullopt, true},
     {"-b", "int", "second", "x", true},
     {"-w", "weird", "odd", "1", false},
     {"-q", "bool", std::nullopt, std::nullopt, false}},
    // A name declared twice, texts longer than their fields.
    {{"-d", "string", "first d", "one", false},
     {"-d", "int", "second d", "2", false},
     {"-averyveryverylongname", "string", "a description longer than thirty-one characters", "", false},
     {"-x", "float", "", "1e999", false}},
};

// Characters a field keeps.
std::string Cut(const std::string& text, size_t capacity)
{
    return text.substr(0, capacity - 1);
}

// Appends one diagnostic to out. Only %s and %d occur in the diagnostics; the arguments come
// in order.
void AppendFormatted(std::string& out, const char* format, std::initializer_list<std::string_view> arguments)
{
    const size_t start = out.size();
    const std::string_view* next = arguments.begin();
    for (const char* p = format; *p != '\0'; ++p)
    {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd'))
        {
            FUZZ_CHECK(next != arguments.end(), "too few arguments for %s", format);
            out += *next++;
            ++p;
        }
        else
        {
            out += *p;
        }
    }
    // Diagnostics are formatted into 2048 bytes; a cut one keeps its line end.
    if (out.size() - start > 2047)
    {
        const bool lineEnd = out.back() == '\n';
        out.resize(start + 2047);
        if (lineEnd)
        {
            out.back() = '\n';
        }
    }
}

struct Slot
{
    std::string text;
    int32_t integer = 0;
    float real = 0.0f;
};

struct Parameter
{
    std::string name, description, type;
    int32_t occurrences = 0;
    std::vector<Slot> slots{Slot{}};
    bool present = false;
    bool required = false;
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The reference table.
class Model
{
  public:
    std::string err; // what the table is expected to write to standard error
    std::vector<Parameter> params;
    bool help = false;

    void Declare(const Declaration& d)
    {
        Parameter p;
        p.type = Cut(d.type, CParameter::kTypeCapacity);
        for (char& c : p.type)
        {
            if (c >= 'A' && c <= 'Z')
            {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (!Known(p.type))
        {
            AppendFormatted(err, "Unknown parameter type \"%s\"!", {p.type});
        }
        p.name = Cut(d.name, CParameter::kNameCapacity);
        p.description = Cut(d.description.value_or(""), CParameter::kDescriptionCapacity);
        if (d.defaultValue && p.type != "bool")
        {
            Convert(p, p.slots[0], *d.defaultValue);
        }
        p.required = d.required;
        params.push_back(std::move(p));
    }

    // tokens: the line as the reference splitter cuts it.
    bool Parse(const std::string& line, const std::vector<std::string>& tokens)
    {
        if (line.size() > 4095)
        {
            AppendFormatted(err, "Command line too long (more than %d characters)\n", {"4095"});
            return false;
        }
        int required = 0;
        for (const Parameter& p : params)
        {
            required += p.required ? 1 : 0;
        }
        if ((tokens.size() < 2 && required > 0) ||
            (tokens.size() >= 2 &&
             (tokens[1] == "-?" || tokens[1] == "-help" || tokens[1] == "/?" || tokens[1] == "/help")))
        {
            help = true;
            return false;
        }
        for (size_t i = 1; i < tokens.size(); ++i)
        {
            Parameter* p = Find(tokens[i]);
            if (p == nullptr)
            {
                AppendFormatted(err, "Unknown Parameter: %s\n", {tokens[i]});
                return false;
            }
            std::string value;
            if (p->type != "bool")
            {
                if (++i == tokens.size())
                {
                    AppendFormatted(err, "Value missing for parameter \"%s %s\" (%s expected)\n",
                                    {p->description, p->name, p->type});
                    return false;
                }
                value = tokens[i];
            }
            p->present = true;
            if (p->slots.size() <= static_cast<size_t>(p->occurrences))
            {
                p->slots.resize(static_cast<size_t>(p->occurrences) + 1);
            }
            if (!Convert(*p, p->slots[static_cast<size_t>(p->occurrences)], value))
            {
                return false;
            }
            ++p->occurrences;
        }
        bool complete = true;
        for (const Parameter& p : params)
        {
            if (p.required && !p.present)
            {
                AppendFormatted(err, "Parameter required: %s (%s)\n", {p.description, p.name});
                complete = false;
            }
        }
        return complete;
    }

    // What GetValueAt gives: the text, or none.
    std::optional<std::string> GetValueAt(int32_t index, const std::string& name)
    {
        const Parameter* p = Find(name);
        if (p == nullptr || index < 0 || static_cast<size_t>(index) >= p->slots.size())
        {
            return std::nullopt;
        }
        if (p->type != "string")
        {
            AppendFormatted(err, "Parameter %s is %s not string!\n", {name, p->type});
            return std::nullopt;
        }
        return p->slots[static_cast<size_t>(index)].text;
    }

    Parameter* Find(const std::string& name)
    {
        for (Parameter& p : params)
        {
            if (p.name == name)
            {
                return &p;
            }
        }
        return nullptr;
    }

  private:
    static bool Known(const std::string& type)
    {
        return type == "int" || type == "float" || type == "string" || type == "bool";
    }

    bool Convert(const Parameter& p, Slot& slot, const std::string& text)
    {
        bool valid = false;
        if (p.type == "int")
        {
            valid = ReadInteger(text, slot.integer);
        }
        else if (p.type == "float")
        {
            valid = ReadReal(text, slot.real);
        }
        else if (p.type == "bool")
        {
            slot.integer = 1;
            return true;
        }
        else if (p.type == "string")
        {
            if (text.size() > 255)
            {
                AppendFormatted(err, "Value too long for parameter \"%s %s\" (at most %d characters)\n",
                                {p.description, p.name, "255"});
                return false;
            }
            slot.text = text;
            return true;
        }
        else
        {
            return false;
        }
        if (!valid)
        {
            AppendFormatted(err, "Invalid Parameter \"%s %s\" = %s (%s expected)\n",
                            {p.description, p.name, text, p.type});
        }
        return valid;
    }

    // White space, a sign, decimal digits, held at the 32-bit limits; the whole text must be read,
    // and the empty text reads as 0.
    static bool ReadInteger(const std::string& text, int32_t& integer)
    {
        size_t i = 0;
        while (i < text.size() && IsSpace(text[i]))
        {
            ++i;
        }
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        {
            negative = text[i++] == '-';
        }
        const size_t digitsStart = i;
        int64_t magnitude = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
        {
            magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), int64_t{1} << 32);
        }
        if (i == digitsStart)
        {
            integer = 0;
            return text.empty();
        }
        const int64_t value = negative ? -magnitude : magnitude;
        integer = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(value, INT32_MAX), INT32_MIN));
        return i == text.size();
    }

    // White space, a sign, digits with an optional full stop, an optional exponent.
    static bool ReadReal(const std::string& text, float& real)
    {
        size_t i = 0;
        while (i < text.size() && IsSpace(text[i]))
        {
            ++i;
        }
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        {
            ++i;
        }
        size_t digits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
        {
            ++digits;
        }
        if (i < text.size() && text[i] == '.')
        {
            for (++i; i < text.size() && IsDigit(text[i]); ++i)
            {
                ++digits;
            }
        }
        if (digits == 0)
        {
            real = 0.0f;
            return text.empty();
        }
        size_t end = i;
        if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
        {
            size_t j = i + 1;
            if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            {
                ++j;
            }
            if (j < text.size() && IsDigit(text[j]))
            {
                while (j < text.size() && IsDigit(text[j]))
                {
                    ++j;
                }
                end = j;
            }
        }
        const double value = std::strtod(text.substr(0, end).c_str(), nullptr);
        if (std::fabs(value) > std::numeric_limits<float>::max())
        {
            real =
                value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        }
        else
        {
            real = static_cast<float>(value);
        }
        return end == text.size();
    }
};

// Runs f with standard error going into text (its old content replaced). One memory stream serves
// every capture of the process: opening one costs a zeroed buffer of BUFSIZ bytes, and a new one
// for each of the up to a hundred captures of an input made the allocator's work (and its
// quarantine of freed blocks) most of the target's time. Each capture starts the stream over,
// so it holds only what f wrote.
template <typename F> void CaptureStderr(std::string& text, F f)
{
    static char* buffer = nullptr;
    static size_t length = 0;
    static FILE* const memory = open_memstream(&buffer, &length);
    FUZZ_CHECK(memory != nullptr, "open_memstream failed");
    FUZZ_CHECK(std::fseek(memory, 0, SEEK_SET) == 0, "cannot start the capture over");
    FILE* saved = stderr;
    stderr = memory;
    f();
    stderr = saved;
    FUZZ_CHECK(std::fflush(memory) == 0, "cannot flush the capture");
    const long end = std::ftell(memory);
    FUZZ_CHECK(end >= 0, "no position in the capture");
    text.assign(buffer, static_cast<size_t>(end));
}

std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end = text.find(separator); end != std::string::npos; end = text.find(separator, start))
    {
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

const char* OrNone(const std::optional<std::string>& text)
{
    return text ? text->c_str() : nullptr;
}

void CheckParameters(const CParameterList& table, const Model& model)
{
    for (const Parameter& expected : model.params)
    {
        const CParameter* p = table.Find(expected.name.c_str());
        FUZZ_CHECK(p != nullptr, "declared name %s not found", FuzzShow(expected.name).c_str());
        // Find gives the first declaration of a name, so only that one is compared.
        if (&expected != &*std::find_if(model.params.begin(), model.params.end(),
                                        [&](const Parameter& q) { return q.name == expected.name; }))
        {
            continue;
        }
        FUZZ_CHECK(std::strlen(p->Name()) < CParameter::kNameCapacity &&
                       std::strlen(p->Description()) < CParameter::kDescriptionCapacity &&
                       std::strlen(p->Type()) < CParameter::kTypeCapacity,
                   "a declared text overflows its field");
        FUZZ_CHECK(expected.description == p->Description() && expected.type == p->Type(),
                   "%s: description %s type %s, expected %s %s", expected.name.c_str(),
                   FuzzShow(p->Description()).c_str(), FuzzShow(p->Type()).c_str(),
                   FuzzShow(expected.description).c_str(), FuzzShow(expected.type).c_str());
        FUZZ_CHECK(p->IsPresent() == expected.present && p->IsRequired() == expected.required &&
                       p->OccurrenceCount() == expected.occurrences,
                   "%s: present %d required %d occurrences %d, expected %d %d %d", expected.name.c_str(),
                   p->IsPresent(), p->IsRequired(), p->OccurrenceCount(), expected.present, expected.required,
                   expected.occurrences);
        FUZZ_CHECK(p->ValueCount() == static_cast<int32_t>(expected.slots.size()),
                   "%s: %d slots, expected %zu", expected.name.c_str(), p->ValueCount(),
                   expected.slots.size());
        FUZZ_CHECK(p->ValueAt(-1) == nullptr && p->ValueAt(p->ValueCount()) == nullptr,
                   "a slot outside the list");
        for (size_t i = 0; i < expected.slots.size(); ++i)
        {
            const CParameterValue* slot = p->ValueAt(static_cast<int32_t>(i));
            const Slot& want = expected.slots[i];
            FUZZ_CHECK(slot != nullptr && std::memchr(slot->Text, '\0', sizeof slot->Text) != nullptr,
                       "%s slot %zu: text not terminated", expected.name.c_str(), i);
            // The sign too: -0 and 0 are different readings.
            const bool sameReal =
                slot->Real == want.real && std::signbit(slot->Real) == std::signbit(want.real);
            FUZZ_CHECK(want.text == slot->Text && slot->Integer == want.integer && sameReal,
                       "%s slot %zu: text %s integer %d real %g, expected %s %d %g", expected.name.c_str(), i,
                       FuzzShow(slot->Text).c_str(), slot->Integer, static_cast<double>(slot->Real),
                       FuzzShow(want.text).c_str(), want.integer, static_cast<double>(want.real));
        }
    }
}

// Declares every parameter in both tables and checks that they report the same.
void DeclareBoth(const std::vector<Declaration>& declarations, CParameterList& table, Model& model)
{
    std::string err;
    CaptureStderr(err,
                  [&]
                  {
                      for (const Declaration& d : declarations)
                      {
                          table.Declare(d.name.c_str(), d.type.c_str(), OrNone(d.description),
                                        OrNone(d.defaultValue), d.required);
                          model.Declare(d);
                      }
                  });
    FUZZ_CHECK(err == model.err, "declaration diagnostics %s, expected %s", FuzzShow(err).c_str(),
               FuzzShow(model.err).c_str());
}

struct DeclaredSet
{
    CParameterList table;
    Model model;
};

// A fixed set declares the same way for every input, so each is declared and checked once, on
// first use; every input then parses a fresh copy of its tables.
const DeclaredSet& Declared(size_t set)
{
    static std::array<std::unique_ptr<DeclaredSet>, 4> sets;
    if (!sets.at(set))
    {
        auto declared = std::make_unique<DeclaredSet>();
        DeclareBoth(kSets.at(set), declared->table, declared->model);
        sets.at(set) = std::move(declared);
    }
    return *sets.at(set);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const uint8_t mode = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);

    CParameterList table;
    Model model;
    std::string line;
    if (mode % 5 < 4)
    {
        const DeclaredSet& declared = Declared(mode % 5);
        table = declared.table;
        model = declared.model;
        line = rest;
    }
    else
    {
        const size_t end = rest.find('\x1e');
        if (end == std::string::npos)
        {
            return 0;
        }
        line = rest.substr(end + 1);
        std::vector<std::string> texts = SplitAt(rest.substr(0, end), '\x1d');
        if (texts.size() > 8)
        {
            return 0;
        }
        std::vector<Declaration> declarations;
        for (const std::string& text : texts)
        {
            // Declarations take terminated texts: a zero byte ends a field.
            std::vector<std::string> f = SplitAt(text, '\x1f');
            for (std::string& field : f)
            {
                field = field.c_str();
            }
            if (f.size() < 2)
            {
                return 0;
            }
            declarations.push_back({f[0], f[1], f.size() > 2 ? std::optional(f[2]) : std::nullopt,
                                    f.size() > 3 ? std::optional(f[3]) : std::nullopt,
                                    f.size() > 4 && !f[4].empty()});
        }
        DeclareBoth(declarations, table, model);
    }
    line = line.c_str();
    std::string err;

    const bool none = (mode & 0x80) != 0;
    const std::vector<std::string> tokens = ReferenceSplit(line, SplitSettings{' ', true, true});
    model.err.clear();
    bool accepted = true;
    CaptureStderr(err, [&] { accepted = table.Parse(none ? nullptr : line.c_str()); });
    const bool expected = none ? false : model.Parse(line, tokens);
    FUZZ_CHECK(accepted == expected && table.HelpRequested() == model.help,
               "line %s: accepted %d help %d, expected %d %d", FuzzShow(line).c_str(), accepted,
               table.HelpRequested(), expected, model.help);
    FUZZ_CHECK(err == model.err, "line %s: diagnostics %s, expected %s", FuzzShow(line).c_str(),
               FuzzShow(err).c_str(), FuzzShow(model.err).c_str());
    CheckParameters(table, model);

    // Lookups by every declared name at every slot, and by every token of the line.
    std::vector<const std::string*> names;
    for (const Parameter& p : model.params)
    {
        names.push_back(&p.name);
    }
    // The first tokens are enough to ask for names that were not declared.
    for (size_t i = 0; i < std::min<size_t>(tokens.size(), 8); ++i)
    {
        names.push_back(&tokens[i]);
    }
    // GetValueAt changes nothing, so asking again for the same name and slot would only repeat
    // an answer.
    auto less = [](const std::string* a, const std::string* b) { return *a < *b; };
    auto same = [](const std::string* a, const std::string* b) { return *a == *b; };
    std::sort(names.begin(), names.end(), less);
    names.erase(std::unique(names.begin(), names.end(), same), names.end());
    for (const std::string* asked : names)
    {
        const std::string& name = *asked;
        const Parameter* p = model.Find(name);
        const int32_t slots = p ? static_cast<int32_t>(p->slots.size()) : 1;
        // Both ends of the slot list and just outside them (a repeated flag can make thousands).
        std::array<int32_t, 6> indices = {-1, 0, 1, slots - 2, slots - 1, slots};
        std::sort(indices.begin(), indices.end());
        const auto distinct = std::unique(indices.begin(), indices.end());
        for (auto at = indices.begin(); at != distinct; ++at)
        {
            const int32_t index = *at;
            model.err.clear();
            const char* value = nullptr;
            CaptureStderr(err, [&] { value = table.GetValueAt(index, name.c_str()); });
            const std::optional<std::string> want = model.GetValueAt(index, name);
            FUZZ_CHECK((value == nullptr) == !want && (!want || *want == value) && err == model.err,
                       "GetValueAt(%d, %s): %s with %s, expected %s with %s", index, FuzzShow(name).c_str(),
                       value ? FuzzShow(value).c_str() : "none", FuzzShow(err).c_str(),
                       want ? FuzzShow(*want).c_str() : "none", FuzzShow(model.err).c_str());
        }
    }
    return 0;
}
