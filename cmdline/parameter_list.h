// The table of declared command-line parameters. A user declares every parameter, hands the
// whole process command line (program path first) to Parse once, then asks HelpRequested and
// GetValue. Every problem is written to standard error as one diagnostic; the table never
// opens a window and never ends the process.
//
// Limits: names and types keep at most 15 characters and descriptions 31 (longer ones are cut
// at declaration); a string value holds at most 255 characters and a command line at most 4095:
// longer ones are refused with a diagnostic, never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tokenizer.h"

// One value slot of a parameter; a new slot is all zero. A conversion writes only the field
// of the parameter's type.
struct CParameterValue
{
    char Text[256] = {}; // "string"
    int32_t Integer = 0; // "int"; 1 for a "bool" that was given
    float Real = 0.0f;   // "float"
};

// One declared parameter with its value slots (at least one, slot 0 holding the default).
class CParameter
{
  public:
    static constexpr size_t kNameCapacity = 16;
    static constexpr size_t kDescriptionCapacity = 32;
    static constexpr size_t kTypeCapacity = 16;

    // type is expected already lowered. A type other than "int", "float", "string" or "bool"
    // is reported on standard error and kept: every value given for it then fails.
    // description may be none (nullptr).
    CParameter(const char* name, const char* type, const char* description);

    // Converts text into slot 0 (created if missing). False, with the conversion's
    // diagnostic, when the text does not convert.
    bool SetDefault(const char* text);
    // Appends zeroed slots until slot index exists, then converts text into it. False for a
    // negative index or a text that does not convert.
    bool SetValue(int32_t index, const char* text);
    // Converts text by the parameter's type into slot; false when no slot is given, when an
    // "int" or "float" text is not a whole number of its kind (the longest valid beginning is
    // left in the slot, with a diagnostic), when a "string" text is longer than 255 characters
    // (slot unchanged, with a diagnostic), and for an unknown type (silently).
    bool Convert(CParameterValue* slot, const char* text) const;

    const char* Name() const { return m_Name; }
    const char* Description() const { return m_Description; }
    const char* Type() const { return m_Type; }
    int32_t OccurrenceCount() const { return m_OccurrenceCount; }
    int32_t ValueCount() const { return static_cast<int32_t>(m_Values.size()); }
    // The slot at index, or none when there is no such slot.
    const CParameterValue* ValueAt(int32_t index) const;
    bool IsPresent() const { return m_Present; }
    bool IsRequired() const { return m_Required; }

    void SetRequired(bool required) { m_Required = required; }
    void MarkPresent() { m_Present = true; }
    void CountOccurrence() { ++m_OccurrenceCount; }

  private:
    char m_Name[kNameCapacity] = {};
    char m_Description[kDescriptionCapacity] = {};
    char m_Type[kTypeCapacity] = {};
    int32_t m_OccurrenceCount = 0;
    std::vector<CParameterValue> m_Values;
    bool m_Present = false;
    bool m_Required = false;
};

class CParameterList
{
  public:
    static constexpr size_t kCommandLineCapacity = 4096;

    // Appends a parameter. type is matched without regard to letter case; description and
    // defaultValue may be none. A default is converted into slot 0 (a "bool" ignores it); one
    // that does not convert is reported and the declaration goes on. Names need not be
    // unique: the first declaration of a name is the one found.
    void Declare(const char* name, const char* type, const char* description, const char* defaultValue,
                 bool required);

    // Parses the whole command line; token 0 (the program path) is skipped. True when every
    // token was accepted and every required parameter was given. False on a help request
    // (HelpRequested then true, nothing written), on the first rejected token (one diagnostic),
    // when required parameters are missing (one line each), when commandLine is none, and when
    // it is longer than 4095 characters. Values stored before an error remain.
    bool Parse(const char* commandLine);
    bool HelpRequested() const { return m_HelpRequested; }

    // The text of slot 0 of a "string" parameter: the first value given, else the default.
    const char* GetValue(const char* name) const { return GetValueAt(0, name); }
    // The text of slot index of a "string" parameter, or none: for an unknown name or a missing
    // slot silently, for another type with a diagnostic. The text is owned by the table and
    // stays valid while the table lives and nothing more is stored into that parameter.
    const char* GetValueAt(int32_t index, const char* name) const;

    // The first declared parameter whose name equals name exactly, or none. The pointer is
    // valid until the next Declare.
    CParameter* Find(const char* name);
    const CParameter* Find(const char* name) const;

    int32_t CountRequired() const;
    // Writes "Parameter required: ..." for each required parameter not given, in declaration
    // order, and returns how many there were.
    int32_t ReportMissing() const;

  private:
    CTokenizer m_Tokenizer;
    bool m_HelpRequested = false;
    std::vector<CParameter> m_Parameters;
};
