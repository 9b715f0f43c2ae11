// Which address Korvan hands to the browser: the one its configuration yields, or the built-in
// one. korvan and disc-check (disc-kit/) both ask this unit, so what a disc's Korvan.cfg gives is
// decided in one place.
#pragma once

#include <cstdint>
#include <cstdio>

// Section and key of the content address in Korvan's configuration.
extern const char contentAddressSection[]; // "WEBLINK"
extern const char contentAddressKey[];     // "URL"

// Capacity of the address buffer, terminator included: an address holds at most 511 bytes.
constexpr int32_t contentAddressCapacity = 512;

// Fills `address` (contentAddressCapacity bytes) from the open configuration `config`, which is
// read as getParameterString reads it (fileparser.h). Returns 0 when the configuration yielded
// the address; -1 when it yielded none, with the built-in address (KORVAN_DEFAULT_URL) written
// instead. An address that begins with '-' is one the configuration does not yield: the browser
// would take it for an option. A directory or a block device yields none either. Either way
// `address` holds a terminated text afterwards. `config` is not closed here.
int32_t chooseContentAddress(FILE* config, char* address);

// The built-in address, as the build was configured.
const char* builtInContentAddress();

// True when `address` is a web address: its scheme is http: or https:, letters in any case.
bool isWebAddress(const char* address);

// The file below the directory korvan runs in (autorun.sh starts it in the disc's root) that the
// browser is handed when `address` is no web address and has no scheme: a relative path, taken
// byte for byte (no percent-escape is decoded, and a '\\' is an ordinary byte of a Linux name).
// Returns 0 with `target` (contentAddressCapacity bytes) holding that path with its "." parts and
// repeated '/' dropped (a final '/' is kept: it names a folder); -2 with `target` empty for a
// relative path with a ".." part (the browser resolves it against its own current folder, not the
// disc's root, and it may leave the disc: the image builder refuses it); -1 with `target` empty for
// a web address, another scheme, an absolute path or a path of nothing but "." parts. disc-check
// reports it so that the disc's tools never decide it anew.
int32_t contentAddressTarget(const char* address, char* target);
