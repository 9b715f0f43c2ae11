// How korvan shows a text it did not write itself (the address, the APPLICATION, its own name) in
// the lines it prints: a terminal takes some bytes as commands (ESC starts sequences that set the
// window title, write the clipboard or reset the screen; the C1 byte CSI does the same in one
// byte), so those bytes are shown as \xHH and the line stays a line of text.
//
// Shown as \xHH (two small hex digits a byte): 0x00-0x1F, 0x7F, a C1 control written in UTF-8
// (U+0080-U+009F, 0xC2 0x80-0x9F, both bytes shown) and every byte 0x80-0x9F that is not part of
// a well-formed UTF-8 character. Everything else, other UTF-8 characters included, is written as
// it is. A backslash of the text stays one backslash.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes `text` to `stream` as above. Returns 0, or -1 when the stream reports a write error.
int32_t writeMessageText(FILE* stream, const char* text);
