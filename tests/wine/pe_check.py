#!/usr/bin/python3
"""Checks what a shipped Zomet.exe carries, by reading the PE file itself.

    pe_check.py EXE --machine i386|amd64 --icon ICO --manifest MANIFEST
                [--imports LIST | --allow-dll DLL...] [--name NAME --description TEXT]

Fails (exit 1, one line per fault) when the program
- is not a GUI-subsystem program for the expected machine,
- with --imports (Zomet.exe): imports any function that LIST does not name for its machine (LIST:
  one `DLL FUNCTION` a line, optionally followed by the one machine it is for; # starts a comment),
  imports by ordinal, or delay-loads anything: the list holds only what the oldest Windows that
  Zomet is for provides,
- without it: imports (directly or delay-loaded) any DLL but KERNEL32.dll, USER32.dll and
  msvcrt.dll (and each --allow-dll),
- lacks the icon (every image of ICO, byte for byte, under one icon group), the version block
  (4.0.0.4; description, internal name and file name Zomet, Zomet and Zomet.exe, or TEXT, NAME
  and NAME.exe) or the manifest (resource 1, the text of MANIFEST, version 4.0.0.4, asInvoker,
  Windows 7 to 11).
On success it prints what it found. Runs under /usr/bin/python3, the Python that has Debian's
python3-pefile, which parses the file.
"""
import argparse
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

# Without an import list: the DLLs a program may import, each one of the system's own.
ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}
MACHINES = {"i386": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
            "amd64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]}
SUBSYSTEM_GUI = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = (pefile.RESOURCE_TYPE[t] for t in
                                                   ("RT_ICON", "RT_GROUP_ICON", "RT_VERSION", "RT_MANIFEST"))
VFT_APP = 1
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD
VERSION = (4, 0, 0, 4)
VERSION_STRINGS = {
    "FileVersion": "4.0.0.4",
    "ProductVersion": "4.0.0.4",
    "FileDescription": "Zomet",
    "InternalName": "Zomet",
    "OriginalFilename": "Zomet.exe",
}
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10/11",
}


class PeError(Exception):
    pass


def read_pe(path):
    """The PE file with the directories checked here parsed (imports, delay imports, resources and
    the version block). pefile reads on past what it cannot parse and says so only in its
    warnings: here any of them makes the file unreadable."""
    pe = pefile.PE(path, fast_load=True)  # not its heuristics over the whole file's bytes
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_" + d]
                                           for d in ("IMPORT", "DELAY_IMPORT", "RESOURCE")])
    if pe.get_warnings():
        raise PeError("; ".join(pe.get_warnings()))
    return pe


def imports(pe):
    """{dll: [function name, or "#N" for an import by ordinal]} of the import table."""
    found = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        found.setdefault(entry.dll.decode("latin-1"), []).extend(
            "#%d" % i.ordinal if i.import_by_ordinal else i.name.decode("latin-1") for i in entry.imports)
    return found


def delay_imported_dlls(pe):
    return [entry.dll.decode("latin-1") for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]


def resources(pe):
    """{type: {name: bytes}} of the first language of each resource; names are ints or texts."""
    out = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for rtype in root.entries if root else []:
        for rname in rtype.directory.entries:
            leaf = rname.directory.entries[0].data.struct
            data = pe.get_data(leaf.OffsetToData, leaf.Size)
            if len(data) != leaf.Size:
                raise PeError("resource %s/%s runs past the file" % (rtype.id or rtype.name, rname.id or rname.name))
            out.setdefault(rtype.id if rtype.name is None else str(rtype.name), {})[
                rname.id if rname.name is None else str(rname.name)] = data
    return out


def version_block(pe):
    """(fixed file info, {string name: value}) of the version resource, as pefile parsed it."""
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        raise PeError("version resource has no fixed file info")
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []) if entry.Key == b"StringFileInfo" else []:
                strings.update((k.decode("utf-8"), v.decode("utf-8")) for k, v in table.entries.items())
    return pe.VS_FIXEDFILEINFO[0], strings


def ico_images(data):
    """(width, bytes) of each image of an .ico file, in directory order."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        raise PeError("icon file is not an icon")
    images = []
    for i in range(count):
        w, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, data[offset : offset + size]))
    return images


def allowed_imports(path, machine):
    """{dll in lower case: {function}} that LIST allows on machine."""
    allowed = {}
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if len(words) not in (2, 3) or (len(words) == 3 and words[2] not in MACHINES):
            raise PeError("%s:%d: expected DLL FUNCTION [MACHINE], got %r" % (path, number, line.strip()))
        if len(words) == 2 or words[2] == machine:
            allowed.setdefault(words[0].lower(), set()).add(words[1])
    return allowed


def check_functions(pe, machine, imports_path, faults, report):
    allowed = allowed_imports(imports_path, machine)
    found = imports(pe)
    for dll, names in found.items():
        for name in names:
            if name not in allowed.get(dll.lower(), set()):
                faults.append("imports %s from %s, which %s does not allow" % (name, dll, imports_path))
        report.append("imports from %s: %s" % (dll, " ".join(names)))
    for dll in delay_imported_dlls(pe):
        faults.append("delay-loads %s: every DLL is either imported or loaded by the program itself" % dll)
    return bool(found)


def check_dlls(pe, name, allowed_dlls, faults, report):
    dlls = [(dll, "import") for dll in imports(pe)] + [(dll, "delay import") for dll in delay_imported_dlls(pe)]
    for dll, kind in dlls:
        if dll.lower() not in allowed_dlls:
            faults.append("%s of %s, which is not a system DLL %s may use" % (kind, dll, name))
    report.append("imports: " + ", ".join("%s (%s)" % d for d in dlls))
    return bool(dlls)


def check(exe, machine, icon_path, manifest_path, name="Zomet", description="Zomet", extra_dlls=(),
          imports_path=None):
    allowed_dlls = ALLOWED_DLLS | {d.lower() for d in extra_dlls}
    version_strings = dict(VERSION_STRINGS, FileDescription=description, InternalName=name,
                           OriginalFilename=name + ".exe")
    faults = []
    report = []
    pe = read_pe(exe)
    machine_found, subsystem = pe.FILE_HEADER.Machine, pe.OPTIONAL_HEADER.Subsystem

    if machine_found != MACHINES[machine]:
        faults.append("machine is 0x%04x, expected %s" % (machine_found, machine))
    if subsystem != SUBSYSTEM_GUI:
        faults.append("subsystem is %d, expected %d (Windows GUI)" % (subsystem, SUBSYSTEM_GUI))
    report.append("machine 0x%04x, subsystem %d" % (machine_found, subsystem))

    if imports_path is not None:
        imported = check_functions(pe, machine, imports_path, faults, report)
    else:
        imported = check_dlls(pe, name, allowed_dlls, faults, report)
    if not imported:
        faults.append("no imports at all: not a program that can call the system")

    res = resources(pe)
    report.append("resource types: " + ", ".join(str(t) for t in sorted(res, key=str)))

    # Icon: one group whose members are exactly the images of the committed icon file.
    wanted = ico_images(open(icon_path, "rb").read())
    groups = res.get(RT_GROUP_ICON, {})
    icons = res.get(RT_ICON, {})
    if len(groups) != 1:
        faults.append("%d icon groups, expected 1" % len(groups))
    for gname, gdata in groups.items():
        _, kind, count = struct.unpack_from("<HHH", gdata, 0)
        members = [struct.unpack_from("<BBBBHHIH", gdata, 6 + 14 * i) for i in range(count)]
        got = [(m[0] or 256, icons.get(m[7])) for m in members]
        if kind != 1 or got != wanted:
            faults.append("icon group %s does not hold the images of %s" % (gname, icon_path))
        report.append("icon group %s: sizes %s" % (gname, [w for w, _ in got]))

    # Version block.
    versions = res.get(RT_VERSION, {})
    if len(versions) != 1:
        faults.append("%d version resources, expected 1" % len(versions))
    if versions:
        fixed, strings = version_block(pe)
        if fixed.Signature != FIXED_FILE_INFO_SIGNATURE:
            raise PeError("fixed file info has a wrong signature")
        fv = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
              fixed.FileVersionLS & 0xFFFF)
        pv = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF, fixed.ProductVersionLS >> 16,
              fixed.ProductVersionLS & 0xFFFF)
        if fv != VERSION or pv != VERSION:
            faults.append("FILEVERSION %s / PRODUCTVERSION %s, expected %s" % (fv, pv, VERSION))
        if fixed.FileType != VFT_APP:
            faults.append("file type %d, expected VFT_APP" % fixed.FileType)
        for key, value in version_strings.items():
            if strings.get(key) != value:
                faults.append("version string %s is %r, expected %r" % (key, strings.get(key), value))
        report.append("version %s: %s" % (".".join(map(str, fv)), strings))

    # Manifest: resource 1, the same text as the committed file, asking for no elevation.
    manifests = res.get(RT_MANIFEST, {})
    if list(manifests) != [1]:
        faults.append("manifest resources %s, expected exactly resource 1" % list(manifests))
    elif manifests[1] != open(manifest_path, "rb").read():
        faults.append("manifest resource differs from %s" % manifest_path)
    else:
        root = ET.fromstring(manifests[1])
        levels = [e.get("level") for e in root.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")]
        if levels != ["asInvoker"]:
            faults.append("requestedExecutionLevel %s, expected asInvoker" % levels)
        identities = [e.get("version") for e in root.iter("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")]
        if identities != [VERSION_STRINGS["FileVersion"]]:
            faults.append("assemblyIdentity version %s, expected %s" % (identities, VERSION_STRINGS["FileVersion"]))
        ids = {e.get("Id") for e in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
        if ids != set(SUPPORTED_OS):
            faults.append("supportedOS %s, expected %s" % (sorted(ids), sorted(SUPPORTED_OS)))
        report.append("manifest: %s, supportedOS %s" % (levels, [SUPPORTED_OS.get(i, i) for i in sorted(ids)]))
    return faults, report


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("--machine", choices=MACHINES, required=True)
    ap.add_argument("--imports", help="the list of functions the program may import")
    ap.add_argument("--icon", required=True)
    ap.add_argument("--manifest", required=True)
    ap.add_argument("--name", default="Zomet")
    ap.add_argument("--description", default="Zomet")
    ap.add_argument("--allow-dll", action="append", default=[])
    args = ap.parse_args()
    try:
        faults, report = check(args.exe, args.machine, args.icon, args.manifest, args.name, args.description,
                               args.allow_dll, args.imports)
    except (PeError, pefile.PEFormatError, struct.error, ValueError, ET.ParseError) as e:
        print("%s: unreadable PE file: %s" % (args.exe, e))
        return 1
    for line in report:
        print(line)
    for fault in faults:
        print("FAULT: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
