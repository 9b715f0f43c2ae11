// Korvan's reader of sectioned configuration files.
//
// The reader is a plain text matcher over the whole file, and the discs already in the field are
// written against exactly that matching, so its odd rules are kept on purpose:
// - the section is the first occurrence of "[section]" anywhere in the file, even inside a value;
// - the section's text ends at the first '[' after the header (any '[', not only a header);
// - the entry is the first occurrence of the key's text anywhere in the section text (the header
//   included, inside a longer key or a value too); it must be followed directly by '=';
// - the value runs to the first line feed or the end of the section text; nothing is trimmed, so
//   blanks and a carriage return belong to the value;
// - a zero byte ends the text; matching is byte for byte and case-sensitive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Looks up `key` in `section` of `file` and copies its value into `value`.
//
// `file` is an open, readable and seekable stream owned by the caller: it is rewound and read
// whole on every call (so several lookups can be made on one file) and never closed here; its
// position afterwards is unspecified. `size` is the capacity of `value`, terminator included.
//
// Returns 0 on success: all `size` bytes of `value` are zeroed and then at most size - 1 bytes of
// the value are copied to its start (a longer value is cut there). Returns -1 on every failure
// (a null argument, a size below 1, a stream whose size cannot be determined or that cannot be
// read, memory that cannot be had, no such section or entry): `value` is left untouched. Prints
// nothing and keeps no memory or state of its own after it returns.
int32_t getParameterString(FILE* file, const char* section, const char* key, char* value, int32_t size);

// The same lookup over the `length` bytes at `text` (zero bytes included; the first one ends the
// text, as in a file), owned by the caller and left unchanged: same results as getParameterString
// on a stream holding exactly those bytes, so a reader with the file in memory needs no stream.
int32_t getParameterStringFromText(const char* text, size_t length, const char* section, const char* key,
                                   char* value, int32_t size);

// Where the same lookup finds the value in the `length` bytes at `text`: 0 with `*offset` the
// index of the value's first byte, -1 where the lookup fails (`*offset` untouched). The value
// read ends at the first line feed, the section's end or the caller's capacity, whichever comes
// first; a tool that tells the publisher how a line was read (disc-check) compares the line from
// there with the value.
int32_t getParameterOffset(const char* text, size_t length, const char* section, const char* key,
                           size_t* offset);
