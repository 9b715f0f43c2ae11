#!/usr/bin/env python3
"""Checks what a shipped Zomet.exe carries, by reading the PE file itself.

    pe_check.py EXE --machine i386|amd64 --icon ICO --manifest MANIFEST

Fails (exit 1, one line per fault) when the program
- is not a GUI-subsystem program for the expected machine,
- imports (directly or delay-loaded) any DLL but KERNEL32.dll, USER32.dll and msvcrt.dll,
- lacks the icon (every image of ICO, byte for byte, under one icon group), the version block
  (4.0.0.4, Zomet, Zomet.exe) or the manifest (resource 1, the text of MANIFEST, version 4.0.0.4,
  asInvoker, Windows 7 to 11).
On success it prints what it found.
"""
import argparse
import struct
import sys
import xml.etree.ElementTree as ET

ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}
MACHINES = {"i386": 0x014C, "amd64": 0x8664}
SUBSYSTEM_GUI = 2
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
VFT_APP = 1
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


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe : pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        self.machine, nsections, _, _, _, opt_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        if magic == 0x10B:
            self.pe32_plus = False
            dirs = opt + 96
        elif magic == 0x20B:
            self.pe32_plus = True
            dirs = opt + 112
        else:
            raise PeError("unknown optional header magic 0x%x" % magic)
        self.subsystem = struct.unpack_from("<H", data, opt + 68)[0]
        ndirs = struct.unpack_from("<I", data, dirs - 4)[0]
        self.dirs = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(ndirs)]
        self.sections = []
        sec = opt + opt_size
        for i in range(nsections):
            name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, sec + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), va, max(vsize, rawsize), rawptr, rawsize))

    def offset(self, rva):
        for _, va, size, rawptr, rawsize in self.sections:
            if va <= rva < va + size:
                if rva - va >= rawsize:
                    raise PeError("RVA 0x%x lies in uninitialised data" % rva)
                return rawptr + rva - va
        raise PeError("RVA 0x%x is in no section" % rva)

    def cstring(self, rva):
        start = self.offset(rva)
        return self.data[start : self.data.index(b"\0", start)].decode("latin-1")

    def directory(self, index):
        return self.dirs[index] if index < len(self.dirs) else (0, 0)

    def imported_dlls(self):
        """(dll, kind) for every import descriptor, ordinary and delay-loaded."""
        found = []
        rva, size = self.directory(1)
        if size:
            pos = self.offset(rva)
            while True:
                desc = struct.unpack_from("<IIIII", self.data, pos)
                if desc == (0, 0, 0, 0, 0):
                    break
                found.append((self.cstring(desc[3]), "import"))
                pos += 20
        rva, size = self.directory(13)
        if size:
            pos = self.offset(rva)
            while True:
                desc = struct.unpack_from("<IIIIIIII", self.data, pos)
                if not any(desc):
                    break
                found.append((self.cstring(desc[1]), "delay import"))
                pos += 32
        return found

    def resources(self):
        """{type: {name: bytes}} of the first language of each resource; names are ints or texts."""
        rva, size = self.directory(2)
        if not size:
            return {}
        base = self.offset(rva)

        def entries(table):
            named, ids = struct.unpack_from("<HH", self.data, base + table + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + table + 16 + 8 * i)
                if name & 0x80000000:
                    length = struct.unpack_from("<H", self.data, base + (name & 0x7FFFFFFF))[0]
                    start = base + (name & 0x7FFFFFFF) + 2
                    name = self.data[start : start + 2 * length].decode("utf-16-le")
                yield name, target

        out = {}
        for rtype, t in entries(0):
            for rname, n in entries(t & 0x7FFFFFFF):
                leaf = n
                while leaf & 0x80000000:  # the language level: take its first entry
                    leaf = next(entries(leaf & 0x7FFFFFFF))[1]
                data_rva, data_size = struct.unpack_from("<II", self.data, base + leaf)
                start = self.offset(data_rva)
                out.setdefault(rtype, {})[rname] = self.data[start : start + data_size]
        return out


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


def version_block(data):
    """(fixed file info fields, {string name: value}) of a VS_VERSIONINFO resource."""

    def node(pos):
        length, value_len, kind = struct.unpack_from("<HHH", data, pos)
        end_key = data.index(b"\0\0", pos + 6)
        while (end_key - (pos + 6)) % 2:
            end_key = data.index(b"\0\0", end_key + 1)
        key = data[pos + 6 : end_key].decode("utf-16-le")
        value = (end_key + 2 + 3) & ~3
        value_bytes = value_len * 2 if kind == 1 else value_len
        children = (value + value_bytes + 3) & ~3
        return key, value, value_len, kind, children, pos + length

    key, value, value_len, _, children, end = node(0)
    if key != "VS_VERSION_INFO" or value_len < 52:
        raise PeError("version resource has no fixed file info")
    fixed = struct.unpack_from("<13I", data, value)
    if fixed[0] != 0xFEEF04BD:
        raise PeError("fixed file info has a wrong signature")
    strings = {}
    pos = children
    while pos < end:
        key, _, _, _, child, child_end = node(pos)
        if key == "StringFileInfo":
            table = child
            while table < child_end:
                _, _, _, _, sub, table_end = node(table)
                s = sub
                while s < table_end:
                    name, v, vlen, _, _, s_end = node(s)
                    strings[name] = data[v : v + 2 * vlen].decode("utf-16-le").rstrip("\0")
                    s = (s_end + 3) & ~3
                table = (table_end + 3) & ~3
        pos = (child_end + 3) & ~3
    return fixed, strings


def check(exe, machine, icon_path, manifest_path):
    faults = []
    report = []
    pe = PeFile(open(exe, "rb").read())

    if pe.machine != MACHINES[machine]:
        faults.append("machine is 0x%04x, expected %s" % (pe.machine, machine))
    if pe.subsystem != SUBSYSTEM_GUI:
        faults.append("subsystem is %d, expected %d (Windows GUI)" % (pe.subsystem, SUBSYSTEM_GUI))
    report.append("machine 0x%04x, subsystem %d" % (pe.machine, pe.subsystem))

    dlls = pe.imported_dlls()
    for dll, kind in dlls:
        if dll.lower() not in ALLOWED_DLLS:
            faults.append("%s of %s, which is not a system DLL Zomet may use" % (kind, dll))
    if not dlls:
        faults.append("no imports at all: not a program that can call the system")
    report.append("imports: " + ", ".join("%s (%s)" % d for d in dlls))

    res = pe.resources()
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
    for vdata in versions.values():
        fixed, strings = version_block(vdata)
        fv = (fixed[2] >> 16, fixed[2] & 0xFFFF, fixed[3] >> 16, fixed[3] & 0xFFFF)
        pv = (fixed[4] >> 16, fixed[4] & 0xFFFF, fixed[5] >> 16, fixed[5] & 0xFFFF)
        if fv != VERSION or pv != VERSION:
            faults.append("FILEVERSION %s / PRODUCTVERSION %s, expected %s" % (fv, pv, VERSION))
        if fixed[9] != VFT_APP:
            faults.append("file type %d, expected VFT_APP" % fixed[9])
        for name, value in VERSION_STRINGS.items():
            if strings.get(name) != value:
                faults.append("version string %s is %r, expected %r" % (name, strings.get(name), value))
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
    ap.add_argument("--icon", required=True)
    ap.add_argument("--manifest", required=True)
    args = ap.parse_args()
    try:
        faults, report = check(args.exe, args.machine, args.icon, args.manifest)
    except (PeError, struct.error, ValueError, ET.ParseError) as e:
        print("%s: unreadable PE file: %s" % (args.exe, e))
        return 1
    for line in report:
        print(line)
    for fault in faults:
        print("FAULT: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
