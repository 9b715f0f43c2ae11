// What the default startup.exe opens: the one place that turns a disc's content address into the
// web address or the file of the disc that the companion hands to Windows, or into a refusal.
// Plain C++, so disc-check (disc-kit/) reports the same answer as the companion on the disc.
//
// It is an allow-list. An address opens when it is
//   - a web address: http:// or https:// with a host, of the characters a web address is written
//     in (RFC 3986; anything else percent-encoded); handed to the browser as it stands; or
//   - a path below the disc's root: no other `:` anywhere (no drive, scheme or stream), no
//     network (`\\server`) or device (`\\?\`, `\\.\`) form, no `.` or `..` part, no part that ends
//     in a dot or a blank or is a device name (CON, NUL, COM1, ...), no control character (C1 ones
//     included) and none of < > " | ? *, no character that is not seen or that turns the text
//     around (U+200B, U+202E, U+FEFF, ...), none that some ANSI code page's best fit turns into
//     " \ / : * ? < > | . % a blank or a control character (U+FF02, U+FF3C, U+2215, U+00A5, U+FF0E,
//     U+FF05, U+3000, ...: a program handed the name in that code page would get another name), no
//     part that best fit turns into a device name (\uFF2E\uFF35\uFF2C.xht), and a last part whose
//     extension names content (ContentExtensions()).
//     `/` and `\` both separate parts; one leading separator is allowed. Percent-escapes are
//     decoded as UTF-8 before any of these checks (so `setup%2Eexe` is `setup.exe`), and the
//     decoded bytes must be UTF-8; a byte of 0x80 or above in the address itself is refused, because
//     the address reaches the companion through the ANSI code page, which differs between
//     Windows installations.
// Whether the file is on the disc is for the caller to ask (the companion asks Windows).
#pragma once

#include <string>

enum class ContentKind
{
    Web,
    File,
    Refused,
};

struct ContentTarget
{
    ContentKind Kind = ContentKind::Refused;
    // Web: the address as written. File: the path below the disc's root, percent-escapes decoded
    // (UTF-8 bytes), parts joined by `/`, letters as written. Refused: empty.
    std::string Target;
    // Refused: why, one or two sentences for the companion's box. Otherwise empty.
    std::string Refusal;
};

ContentTarget ResolveContentAddress(const std::string& address);

// Why the default startup.exe would open no file of the disc named `name` (one part of a path, the
// bytes of the name as the disc holds it, UTF-8) by any address, or empty when it would: every
// rule above of a path (characters, a final dot or blank, device names, ...) but the kind of
// content, which is the file's and not its name's. The kit asks it through disc-check.
std::string NameRefusal(const std::string& name);

// True when name (a file name or a path, UTF-8) ends in `.EXT` with EXT one of
// ContentExtensions(), in any letter case.
bool HasContentExtension(const std::string& name);

// The extensions of content, in small letters, separated by blanks.
const char* ContentExtensions();

// target's path as Windows writes it below the root `drive` ("E:\"): `/` becomes `\`.
std::string WindowsPathBelow(const std::string& drive, const std::string& target);
