#!/usr/bin/env python3
"""The default startup.exe under Wine, started by Zomet.exe from a labelled CD-ROM drive as on a
user's machine.

    companion_suite.py --zomet Zomet.exe --companion startup.exe --trap PROGRAM --work DIR

Each row writes the disc's Zomet.ini with a content address and runs Zomet.exe, which starts the
companion with its exact command line. Wine hands whatever the companion opens to winebrowser,
which calls xdg-open: a recording xdg-open first on PATH shows what the user's browser would have
been given. Each row checks that address (or that the browser got nothing) and the folder the
browser was started in (never the disc), every message box (title and text), that the disc's
setup.exe (the trap PROGRAM, which records its own start) never ran, nor any program of the disc
named as content (the trap as exe-as.html, a shell script and an ELF program of mode 0755), and
that no DLL planted on the disc under a system DLL's name (planted_dlls.py) was loaded. Rows whose
address says so run in code page 932 (code_pages.py) or give Zomet.ini's bytes themselves.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import time
import urllib.parse

from disckit import recording_browser, winebox
from code_pages import code_page_env
import planted_dlls
import suite_rows
from startup_record import read_record

HERE = os.path.dirname(os.path.abspath(__file__))

LABEL = "COMPANION_DISC"
TRAP_RECORD = r"C:\trap-record.txt"
SCRIPT_RECORD = r"C:\trap-script.txt"
TITLE = "startup.exe"
REFUSED = "The disc's content address is not one that this disc opens:\n\n"

# Programs of the disc that record their start: setup.exe and Tools/RUN.BAT are the recorder
# (--trap), the scripts write SCRIPT_RECORD through their script hosts.
SCRIPT_MARKERS = {
    "run.vbs": 'CreateObject("Scripting.FileSystemObject").CreateTextFile("%s").Close\r\n' % SCRIPT_RECORD,
    "run.js": 'new ActiveXObject("Scripting.FileSystemObject").CreateTextFile("%s").Close();\r\n'
              % SCRIPT_RECORD.replace("\\", "\\\\"),
}
# Files of every kind that Windows runs or hands to another program than the browser.
OTHER_KINDS = ("hta jse vbe wsf msi cpl msc jar reg url application appref-ms library-ms "
               "settingcontent-ms diagcab chm lnk scr").split()
PAGES = ["index.html", os.path.join("docs", "guide page.html"), os.path.join("docs", "übersicht.html"),
         os.path.join("Диск", "обзор.html"), os.path.join("中文", "说明.html"), os.path.join("表", "説明.html"),
         "manual.pdf", "notes.rtf"]


# Programs of the disc under names of content: Windows PE programs (the trap), and host programs of
# mode 0755 (a shell script, an ELF program) that leave a mark on the host when they run.
PE_AS_CONTENT = ["exe-as.html", "pe.txt", "pe.PDF", "pe.mp3", "pe64.png"]
HOST_AS_CONTENT = ["script.html", "elf.html"]
# Kinds of content that the suite's prefix opens in the browser, as a user's machine opens them in
# a program of their own (Wine hands .html to winebrowser already).
BROWSER_KINDS = [".txt", ".pdf", ".mp3", ".png", ".xht"]
# Names on the disc that look like others once Windows converts them for a program of an ANSI code
# page, and names that do not show as what they are.
# The programs this computer registers for kinds of content (HANDLER_CLASSES): a program named
# without a folder, which Windows looks for beside startup.exe first, the disc's own, a file run as
# a program, and an unquoted %1. The disc holds a viewer.exe, rundll32.exe and mshta.exe (the trap)
# for the bare names to find; C:\review\ansiview.exe (the recorder, off the disc) is a program of
# the computer's own. C:\disccopy is a copy of the disc on the hard disk, with a viewer.exe.
HANDLER = r"C:\review\ansiview.exe"
DISC_COPY = r"C:\disccopy"
HANDLER_CLASSES = {
    ".gif": "ZometSuite.BareName", r"ZometSuite.BareName\shell\open\command": 'viewer.exe "%1"',
    ".bmp": "ZometSuite.Rundll",
    r"ZometSuite.Rundll\shell\open\command": "rundll32.exe shimgvw.dll,ImageView_Fullscreen %1",
    ".svg": "ZometSuite.Mshta", r"ZometSuite.Mshta\shell\open\command": 'mshta.exe "%1"',
    ".webp": "ZometSuite.OnDisc", r"ZometSuite.OnDisc\shell\open\command": r'E:\viewer.exe "%1"',
    ".jpg": "exefile",
    ".ogg": "ZometSuite.Unquoted", r"ZometSuite.Unquoted\shell\open\command": '"%s" %%1' % HANDLER,
    ".wav": "ZometSuite.Quoted", r"ZometSuite.Quoted\shell\open\command": '"%s" "%%1"' % HANDLER,
    ".oga": "ZometSuite.SingleArgument",
    r"ZometSuite.SingleArgument\shell\open\command": '"%s" --single-argument %%1' % HANDLER,
    ".m4a": "ZometSuite.CopyFolder",
    r"ZometSuite.CopyFolder\shell\open\command": '"%s\\viewer.exe" "%%1"' % DISC_COPY,
}
HANDLED = ["notes.gif", "photo.bmp", "drawing.svg", "other.webp", "a --x=evil y.ogg", "plain.ogg", "a b.wav",
           "copy.m4a", "a --x=evil y.oga"]
LOOK_ALIKES = ["a\uff02 --x \uff02.xht", "b\uff3c..\uff3cplain.xht", "plain.xht", "in\u200bdex.html",
               "exe\u202elmth.html", "a\u0085b.html", "a\u00a5b.html",
               # Best fit makes them a/../x.xht (the root's x.xht), docs.\index.xht, p%41.xht, NUL and COM1.
               "x.xht", os.path.join("a", "\uff0e\uff0e", "x.xht"), os.path.join("docs\uff0e", "index.xht"), "p\uff0541.xht",
               "\uff2e\uff35\uff2c.xht", "\uff23\uff2f\uff2d\uff11.xht", "a\u3000b.xht"]


class Address(str):
    """A row's content address, with how the row runs: code_page, the ANSI code page of the run
    ("1252" unless said); raw, the bytes Zomet.ini holds (its UTF-8 unless said); shown, the address
    as a refusal box gives it (the address itself unless said)."""

    def __new__(cls, text, code_page="1252", raw=None, shown=None):
        address = str.__new__(cls, text)
        address.code_page, address.raw, address.shown = code_page, raw, shown
        return address


def elf_program(marker):
    """A 64-bit Linux program that creates the file marker and ends."""
    path = marker.encode() + b"\0"
    # mov eax,2 (open); lea rdi,[rip+21]; mov esi,0x41 (O_WRONLY|O_CREAT); mov edx,0644; syscall;
    # mov eax,60 (exit); xor edi,edi; syscall; then the path.
    code = (b"\xb8\x02\x00\x00\x00" b"\x48\x8d\x3d\x15\x00\x00\x00" b"\xbe\x41\x00\x00\x00"
            b"\xba\xa4\x01\x00\x00" b"\x0f\x05" b"\xb8\x3c\x00\x00\x00" b"\x31\xff" b"\x0f\x05") + path
    base, start = 0x400000, 64 + 56
    header = (b"\x7fELF\x02\x01\x01" + b"\x00" * 9 +
              struct.pack("<HHIQQQIHHHHHH", 2, 0x3E, 1, base + start, 64, 0, 0, 64, 56, 1, 0, 0, 0))
    segment = struct.pack("<IIQQQQQQ", 1, 5, 0, base, base, start + len(code), start + len(code), 0x1000)
    return header + segment + code


def page(*parts):
    return ("page", os.path.join(*parts))


def refused(reason_word):
    return ("refused", reason_word)


def handler_refused(name, kind, word):
    """The box of a file whose registered program startup.exe does not start: the file, the command
    (from HANDLER_CLASSES) and a word of why."""
    return ("failure", "Could not open the disc's content:\n\nE:\\%s\n\nWindows opens %s files with\n\n"
            % (name, kind), word)


def handled(name):
    """The computer's own program (HANDLER) got the disc's file name as its one argument."""
    return ("handler", ["E:\\" + name])


CASES = [
    # (row, content address, what happens: a page of the disc or an address the browser gets, or a
    # refusal box with a word of its reason; nothing of the disc may run in any row)
    ("a page at the disc's root", "index.html", page("index.html")),
    ("a page in a folder, with a blank and forward slashes", "docs/guide page.html",
     page("docs", "guide page.html")),
    ("a rooted path with backslashes", "\\docs\\guide page.html", page("docs", "guide page.html")),
    ("a blank written %20", "docs/guide%20page.html", page("docs", "guide page.html")),
    ("a web address, unchanged", "https://example.test/100%25/a%20b?q=a%2Fb&r=1#top",
     ("address", "https://example.test/100%25/a%20b?q=a%2Fb&r=1#top")),
    # The browser's side (winebrowser here) writes the scheme in small letters.
    ("http in capitals is a web address too", "HTTP://example.test/setup.exe",
     ("address", "http://example.test/setup.exe")),
    # Names outside the code page (1252 here), written as percent-encoded UTF-8.
    ("an accented name", "docs/%C3%BCbersicht.html", page("docs", "übersicht.html")),
    ("a Cyrillic name", "%D0%94%D0%B8%D1%81%D0%BA/%D0%BE%D0%B1%D0%B7%D0%BE%D1%80.html",
     page("Диск", "обзор.html")),
    ("a Chinese name", "%E4%B8%AD%E6%96%87/%E8%AF%B4%E6%98%8E.html", page("中文", "说明.html")),
    # Refused, and shown as Zomet.ini holds it: UTF-8, not read through the code page (docs/Ã¼bersicht.html).
    ("an accented name written raw (UTF-8 bytes)", "docs/übersicht.html", refused("outside ASCII")),
    # Programs and what Windows resolves to them.
    ("setup", "setup", refused("no extension")),
    ("setup.exe", "setup.exe", refused(".exe")),
    ("a batch file in capitals", "Tools/RUN.BAT", refused(".bat")),
    ("E:setup", "E:setup", refused("colon")),
    ("E:\\setup", "E:\\setup", refused("colon")),
    ("setup.exe\\.", "setup.exe\\.", refused(". or ..")),
    ("setup.exe/.", "setup.exe/.", refused(". or ..")),
    ("setup.exe\\x\\..", "setup.exe\\x\\..", refused(". or ..")),
    ("a trailing dot", "setup.exe.", refused("dot or a blank")),
    ("an escaped dot", "setup%2Eexe", refused(".exe")),
    ("an escaped letter of the extension", "setup.ex%65", refused(".exe")),
    ("file: with an escaped dot", "file:///E:/setup%2Eexe", refused("colon")),
    ("file: with an escaped letter", "file:///E:/setup.ex%65", refused("colon")),
    ("a program off the disc", "C:\\trap\\tool", refused("colon")),
    ("a VBScript", "run.vbs", refused(".vbs")),
    ("a JScript", "run.js", refused(".js")),
    ("an installer package", "pkg.msi", refused(".msi")),
] + [("a .%s file" % kind, "a.%s" % kind, refused("." + kind)) for kind in OTHER_KINDS] + [
    ("a device name", "con.html", refused("device")),
    ("..\\..\\index.html", "..\\..\\index.html", refused(". or ..")),
    ("a page that is not on the disc", "missing.html", refused("no such file")),
    ("a folder named like a page", "folder.html", refused("a folder")),
    # Other machines and other programs.
    ("file:", "file:", refused("colon")),
    ("a file: address of a share", "file://attacker/share/x.html", refused("colon")),
    ("a UNC path", "\\\\attacker\\share\\x.html", refused("network")),
    ("a UNC path with a colon", "\\\\attacker\\share\\x.html:", refused("colon")),
    ("a \\\\?\\UNC path with a colon", "\\\\?\\UNC\\attacker\\share\\x.html:", refused("colon")),
    ("search-ms:", "search-ms:query=x&crumb=location:\\\\attacker\\share", refused("colon")),
    ("ms-msdt:", "ms-msdt:/id PCWDiagnostic /skip force", refused("colon")),
    ("ms-officecmd:", "ms-officecmd:{}", refused("colon")),
    # The suite's prefix opens a PDF in the browser (BROWSER_KINDS).
    ("a PDF", "manual.pdf", page("manual.pdf")),
    # Programs under names of content open as the content their names say, never as programs: the
    # trap must not run, nor the host programs.
] + [("a Windows program named %s" % name, name, page(name)) for name in PE_AS_CONTENT] + [
    ("a shell script of mode 0755 named script.html", "script.html", page("script.html")),
    ("an ELF program of mode 0755 named elf.html", "elf.html", page("elf.html")),
    # Links may lead off the disc.
    ("a file that is a symbolic link", "link.html", refused("link")),
    ("a folder on the way that is a symbolic link", "linked/guide page.html", refused("link")),
    # Names that look like others (after decoding).
    ("a full-width quotation mark (U+FF02) would forge a handler's arguments",
     "a%EF%BC%82%20--x%20%EF%BC%82.xht", refused("U+FF02")),
    ("a full-width backslash (U+FF3C) would name another file", "b%EF%BC%BC..%EF%BC%BCplain.xht",
     refused("U+FF3C")),
    ("a zero-width space", "in%E2%80%8Bdex.html", refused("U+200B")),
    ("a right-to-left override", "exe%E2%80%AElmth.html", refused("U+202E")),
    ("a C1 control character", "a%C2%85b.html", refused("control character")),
    ("a yen sign, a backslash in code page 932", "a%C2%A5b.html", refused("U+00A5")),
    ("full-width dots (U+FF0E) would make a/../x.xht", "a/%EF%BC%8E%EF%BC%8E/x.xht", refused("U+FF0E")),
    ("a full-width dot ending a folder's name would be dropped", "docs%EF%BC%8E/index.xht", refused("U+FF0E")),
    ("a full-width percent sign (U+FF05) would make an escape", "p%EF%BC%8541.xht", refused("U+FF05")),
    ("an ideographic space (U+3000) would be a blank", "a%E3%80%80b.xht", refused("U+3000")),
    ("NUL in full-width letters", "%EF%BC%AE%EF%BC%B5%EF%BC%AC.xht", refused("device")),
    ("COM1 in full-width letters and digit", "%EF%BC%A3%EF%BC%AF%EF%BC%AD%EF%BC%91.xht", refused("device")),
    # Under code page 932 (Japanese Windows).
    ("932: a Japanese name written percent-encoded",
     Address("%E8%A1%A8/%E8%AA%AC%E6%98%8E.html", "932"), page("表", "説明.html")),
    ("932: an accented name written percent-encoded", Address("docs/%C3%BCbersicht.html", "932"),
     page("docs", "übersicht.html")),
    ("932: a lead byte at the end of the address (index.html\\x81) is refused, and named",
     Address("index.html\ufffd", "932", raw=b"index.html\x81", shown="index.html\u30fb"), refused("outside ASCII")),
    ("932: an address in Shift_JIS bytes is refused, shown as written",
     Address("表.html", "932", raw="表.html".encode("cp932")), refused("outside ASCII")),
    ("932: an address in UTF-8 bytes is refused, shown as written", Address("docs/übersicht.html", "932"),
     refused("outside ASCII")),
    # The programs this computer registers for kinds of content (HANDLER_CLASSES).
    ("a program named without a folder (viewer.exe \"%1\"), the disc's viewer.exe beside startup.exe",
     "notes.gif", handler_refused("notes.gif", ".gif", "not named by its full path")),
    ("rundll32.exe named without a folder, the disc's rundll32.exe beside startup.exe", "photo.bmp",
     handler_refused("photo.bmp", ".bmp", "not named by its full path")),
    ("mshta.exe named without a folder", "drawing.svg", handler_refused("drawing.svg", ".svg", "not named by its full path")),
    ("a program on the disc (E:\\viewer.exe)", "other.webp",
     handler_refused("other.webp", ".webp", "is on the disc")),
    ("a kind that runs the file itself (.jpg as exefile, a program named pe.jpg)", "pe.jpg",
     handler_refused("pe.jpg", ".jpg", "runs the file itself")),
    ("an unquoted %1 and a name with blanks (a --x=evil y.ogg)", "a%20--x=evil%20y.ogg",
     handler_refused("a --x=evil y.ogg", ".ogg", "without quotation marks")),
    ("an unquoted %1 and a name without a blank opens with the computer's program", "plain.ogg",
     handled("plain.ogg")),
    ("a quoted \"%1\" and a name with a blank opens with the computer's program", "a%20b.wav", handled("a b.wav")),
    # Chromium's convention: what follows --single-argument, to the end, is one argument (the
    # recorder's C runtime splits it; the command line is what the program gets).
    ("an unquoted %1 after --single-argument, last, opens a name with blanks", "a%20--x=evil%20y.oga",
     ("handler-line", '"%s" --single-argument E:\\a --x=evil y.oga' % HANDLER)),
    # A kind whose registered program is not there.
    ("a file whose program is missing", "notes.rtf",
     ("failure", "Could not open the disc's content:\n\nE:\\notes.rtf\n\nThe file, or the program set to "
                 "open it, was not found. (error 2)")),
]


class Suite:
    """One worker of the suite: a disc folder, a recording browser and a prefix (a copy of template)
    under work, and a display of its own."""

    def __init__(self, args, work, template):
        self.work = os.path.abspath(work)
        self.disc = os.path.join(self.work, "disc")
        shutil.rmtree(self.disc, ignore_errors=True)
        for folder in ("docs", "Tools", "Диск", "中文", "表", "folder.html"):
            os.makedirs(os.path.join(self.disc, folder))
        shutil.copyfile(args.zomet, os.path.join(self.disc, "Zomet.exe"))
        shutil.copyfile(args.companion, os.path.join(self.disc, "startup.exe"))
        for trap in ("setup.exe", os.path.join("Tools", "RUN.BAT")):
            shutil.copyfile(args.trap, os.path.join(self.disc, trap))
        for name, script in SCRIPT_MARKERS.items():
            with open(os.path.join(self.disc, name), "w", newline="") as f:
                f.write(script)
        for name in PAGES + LOOK_ALIKES + ["a.%s" % kind for kind in OTHER_KINDS] + ["pkg.msi"]:
            os.makedirs(os.path.dirname(os.path.join(self.disc, name)), exist_ok=True)
            with open(os.path.join(self.disc, name), "w", encoding="utf-8") as f:
                f.write("<p>%s</p>\n" % name)
        for name in PE_AS_CONTENT + ["pe.jpg", "viewer.exe", "rundll32.exe", "mshta.exe"]:
            shutil.copyfile(args.trap, os.path.join(self.disc, name))
        for name in HANDLED:
            with open(os.path.join(self.disc, name), "w", encoding="utf-8") as f:
                f.write("%s\n" % name)
        # The host programs mark files of their own when they run.
        self.host_marks = [os.path.join(self.work, "host-ran-" + name) for name in HOST_AS_CONTENT]
        with open(os.path.join(self.disc, "script.html"), "w") as f:
            f.write("#!/bin/sh\n: >'%s'\n" % self.host_marks[0])
        with open(os.path.join(self.disc, "elf.html"), "wb") as f:
            f.write(elf_program(self.host_marks[1]))
        for name in HOST_AS_CONTENT:
            os.chmod(os.path.join(self.disc, name), 0o755)
        os.symlink(os.path.join(self.disc, "index.html"), os.path.join(self.disc, "link.html"))
        os.symlink(os.path.join(self.disc, "docs"), os.path.join(self.disc, "linked"))
        # No DLL of the disc may be loaded into any program in any row (planted_dlls).
        planted_dlls.plant(self.disc, args.trap)
        self.browser = recording_browser.RecordingBrowser(os.path.join(self.work, "browser"))
        self.prefix = winebox.Prefix(os.path.join(self.work, "prefix"), template)
        # Pages and the other kinds open in the browser; .rtf files open with a program that is not
        # there, so that Windows fails to open one.
        self.prefix.set_classes({**{kind: "htmlfile" for kind in [".html", ".htm"] + BROWSER_KINDS},
                                 ".rtf": "ZometSuite.Missing",
                                 r"ZometSuite.Missing\shell\open\command": r'C:\missing\viewer.exe "%1"',
                                 **HANDLER_CLASSES})
        self.prefix.set_cdrom_drives({"E": (self.disc, LABEL)})
        self.records = [self.prefix.unix_path(r) for r in (TRAP_RECORD, SCRIPT_RECORD)]
        self.code_page_envs = {}
        # The program off the disc that C:\trap\tool would have found.
        tool = self.prefix.unix_path(r"C:\trap\tool.exe")
        os.makedirs(os.path.dirname(tool), exist_ok=True)
        shutil.copyfile(args.trap, tool)
        # The computer's own program, and the copy of the disc (Zomet, startup.exe, a viewer.exe).
        os.makedirs(os.path.dirname(self.prefix.unix_path(HANDLER)), exist_ok=True)
        shutil.copyfile(args.trap, self.prefix.unix_path(HANDLER))
        self.copy = self.prefix.unix_path(DISC_COPY)
        os.makedirs(self.copy, exist_ok=True)
        shutil.copyfile(args.zomet, os.path.join(self.copy, "Zomet.exe"))
        shutil.copyfile(args.companion, os.path.join(self.copy, "startup.exe"))
        shutil.copyfile(args.trap, os.path.join(self.copy, "viewer.exe"))
        self.display = winebox.Display()

    def close(self):
        self.prefix.kill_server()
        self.display.close()

    def code_page(self):
        """The prefix's ANSI code page, as its programs get it."""
        r = subprocess.run(["wine", "reg", "query", r"HKLM\System\CurrentControlSet\Control\Nls\CodePage",
                            "/v", "ACP"], env=self.prefix.env, capture_output=True, text=True)
        return r.stdout.split()[-1] if r.returncode == 0 and r.stdout.split() else None

    def run(self, display, address, program=r"E:\Zomet.exe"):
        # Written as UTF-8, unless the row gives the bytes: the rows outside ASCII are
        # percent-encoded, but for a few.
        raw = getattr(address, "raw", None)
        raw = address.encode("utf-8") if raw is None else raw
        for folder in (self.disc, self.copy):
            with open(os.path.join(folder, "Zomet.ini"), "wb") as f:
                f.write(b"OriginalURL=" + raw + b"\r\nVOLUME_ID=" + LABEL.encode() + b"\r\n")
        self.browser.clear()
        for record in self.records + self.host_marks:
            if os.path.exists(record):
                os.remove(record)
        planted_dlls.clear(self.prefix)
        code_page = getattr(address, "code_page", "1252")
        if code_page not in self.code_page_envs:
            self.code_page_envs[code_page] = code_page_env(self.prefix, os.path.dirname(self.work), code_page)
        result = winebox.run_program(
            self.prefix, display, program, [], cwd=self.disc,
            extra_env=dict(self.code_page_envs[code_page], PATH=self.browser.path_env(), STARTUP_RECORD=TRAP_RECORD),
            shots=None)
        # ShellExecute hands the address on to winebrowser, which may still be running: the wine
        # server ends once every program of the prefix has ended.
        subprocess.run(["wineserver", "-w"], env=self.prefix.env, timeout=120)
        return result, self.browser.opened()

    def showed_nothing(self, result, opened):
        """True for a run that ended by itself with no box, no browser and no program of the disc run
        (whatever its exit status: startup.exe started by hand gives its own after the box)."""
        return (not result.boxes and not opened and not result.timed_out
                and not any(os.path.exists(record) for record in self.records + self.host_marks))

    def check(self, address, result, opened, wanted):
        faults = []
        if result.timed_out:
            faults.append("did not end")
        # The trap and the computer's own program record alike: each start names its program.
        starts = read_record(self.records[0], encoding="utf-8", errors="replace")
        handler = [start for start in starts if start.get("module", "").lower() == HANDLER.lower()]
        for start in starts:
            if start not in handler:
                faults.append("a program of the disc ran (%s)" % start.get("module"))
        if os.path.exists(self.records[1]):
            faults.append("a program of the disc ran (%s)" % os.path.basename(self.records[1]))
        kind, value = wanted[:2]
        for mark in self.host_marks:
            if os.path.exists(mark):
                faults.append("a host program of the disc ran (%s)" % os.path.basename(mark)[len("host-ran-"):])
        loaded = planted_dlls.loaded(self.prefix)
        if loaded:
            faults.append("a DLL of the disc was loaded: %s" % "; ".join(loaded))
        if kind == "handler-line":
            if opened or result.boxes:
                faults.append("the browser was given %r, boxes %r" % (opened, [(b.title, b.text) for b in result.boxes]))
            if [start["cmdline"] for start in handler] != [value]:
                faults.append("the computer's program got the command line %r, expected once %r"
                              % ([start["cmdline"] for start in handler], value))
            return faults
        if kind == "handler":
            if opened or result.boxes:
                faults.append("the browser was given %r, boxes %r" % (opened, [(b.title, b.text) for b in result.boxes]))
            if [start["argv"][1:] for start in handler] != [value]:
                faults.append("the computer's program got %r, expected once %r"
                              % ([start["argv"][1:] for start in handler], value))
            return faults
        if handler:
            faults.append("the computer's program got %r" % [start["argv"][1:] for start in handler])
        got_boxes = [(b.title, b.text) for b in result.boxes]
        if kind in ("refused", "failure"):
            if opened:
                faults.append("the browser was given %r" % opened)
            text = (got_boxes[0][1] or "") if len(got_boxes) == 1 and got_boxes[0][0] == TITLE else None
            if kind == "refused":
                # The box gives the address as Zomet.ini holds it, then why.
                shown = getattr(address, "shown", None)
                start = REFUSED + (address if shown is None else shown) + "\n\n"
                good = text is not None and text.startswith(start) and value in text[len(start):]
            else:
                start = value
                good = text is not None and text.startswith(start) and all(word in text for word in wanted[2:])
            if not good:
                # The exit status and Wine's own lines tell a program that never ran from one that
                # ended without its box.
                faults.append("boxes %r (exit status %r, stderr %r), expected one titled %r starting %r%s" % (
                    got_boxes, result.exit_code, result.stderr[-300:], TITLE, start,
                    " with %r after it" % (value if kind == "refused" else wanted[2:])
                    if kind == "refused" or wanted[2:] else ""))
            return faults
        if got_boxes:
            faults.append("boxes %r, expected none" % got_boxes)
        if len(opened) != 1 or len(opened[0][1]) != 1:
            return faults + ["the browser was started %r, expected once with one address" % opened]
        # The browser is started in a folder off the disc, so that the disc can be ejected.
        folder = os.path.realpath(opened[0][0])
        if folder == os.path.realpath(self.disc) or folder.startswith(os.path.realpath(self.disc) + os.sep):
            faults.append("the browser was started in %s, a folder of the disc" % opened[0][0])
        got = opened[0][1][0]
        if kind == "address":
            if got != value:
                faults.append("the browser got %r, expected %r" % (got, value))
        else:
            parsed = urllib.parse.urlsplit(got)
            path = urllib.parse.unquote(parsed.path)
            want = os.path.realpath(os.path.join(self.disc, value))
            if parsed.scheme != "file" or os.path.realpath(path) != want:
                faults.append("the browser got %r, expected a file: address of %s" % (got, want))
        return faults



# Zomet's boxes for steps no row of this suite is about: seen only as Wine's failures under load.
WINE_GLITCHES = ("Could not launch startup.exe!", "Could not locate the disc with volume id")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zomet", required=True)
    ap.add_argument("--companion", required=True)
    ap.add_argument("--trap", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()

    missing = winebox.missing_tools()
    if missing:
        # Never a silent skip: without these tools nothing here can be shown to work.
        print("companion_suite: missing tools: %s (run scripts/install-deps)" % " ".join(missing))
        return 1

    began = time.monotonic()
    # A locale whose Windows code page is 1252, as on most of Western Europe's and America's
    # machines, so that the rows outside it show what such a machine does.
    os.environ.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
    # (row, address, what happens, the program started): every row of CASES through Zomet.exe, and
    # startup.exe started by hand, without Zomet's command line: it says how it is meant to be started.
    rows = [(row, address, wanted, r"E:\Zomet.exe") for row, address, wanted in CASES]
    rows.append(("every planted DLL name is one Wine loads from a program's folder (the control program on E:)",
                 None, ("control",), None))
    # From the copy of the disc on the hard disk: startup.exe's own folder is C:\disccopy.
    rows += [
        ("from a copy of the disc: a program named without a folder is the copy's viewer.exe", "notes.gif",
         handler_refused("notes.gif", ".gif", "not named by its full path"), DISC_COPY + r"\Zomet.exe"),
        ("from a copy of the disc: a program in startup.exe's own folder (C:\\disccopy\\viewer.exe)", "copy.m4a",
         handler_refused("copy.m4a", ".m4a", "in startup.exe's own folder"), DISC_COPY + r"\Zomet.exe"),
        ("from a copy of the disc, a page opens", "index.html", page("index.html"), DISC_COPY + r"\Zomet.exe"),
    ]
    rows.append(("started by hand, without arguments", "index.html",
                 ("failure", "This program opens a disc's content. Zomet.exe starts it as\n\nstartup.exe -url "
                             "\"ADDRESS\" -drive \"E:\\\""), r"E:\startup.exe"))
    workers = suite_rows.workers_wanted(rows)
    # Every worker's prefix is a copy of one made once for this build's suites.
    template = winebox.Prefix(os.path.join(os.path.dirname(os.path.abspath(args.work)), "wine-template"))

    setup_faults = []

    def make_worker(index):
        suite = Suite(args, os.path.join(args.work, "worker-%d" % index), template)
        suite.index = index
        code_page = suite.code_page()
        if code_page != "1252":
            setup_faults.append("worker %d: the prefix's ANSI code page is %r, expected 1252" % (index, code_page))
        return suite

    def run_row(suite, row):
        name, address, wanted, program = row
        t = time.monotonic()
        notes = []
        if wanted[0] == "control":
            planted_dlls.clear(suite.prefix)
            result = winebox.run_program(suite.prefix, suite.display, "E:\\" + planted_dlls.LOADER,
                                         [n + ".dll" for n in planted_dlls.NAMES], cwd=suite.work, extra_env={},
                                         shots=None)
            faults = planted_dlls.control_faults(suite.prefix, "E:")
            if result.timed_out or result.exit_code != 0:
                faults.append("the control program ended with %s" % result.exit_code)
            return notes, faults, time.monotonic() - t, suite.index
        try:
            result, opened = suite.run(suite.display, address, program)
        except (winebox.WineError, subprocess.TimeoutExpired) as e:
            # A run that cannot be read may leave a box open: its programs end with the server.
            suite.prefix.kill_server()
            return notes, ["the run could not be read: %s" % e], time.monotonic() - t, suite.index
        checked = address if program.endswith("Zomet.exe") else ""
        faults = suite.check(checked, result, opened, wanted)
        # On a loaded machine Wine's message box has been seen, once in a few runs, to return at
        # once without a window (as it does without a display): the run then shows nothing at
        # all. Such a run is tried once more, and said; the second run must show the box.
        if faults and wanted[0] in ("refused", "failure") and suite.showed_nothing(result, opened):
            notes.append("(no box, no browser, exit status %s, on worker %d: tried once more)"
                         % (result.exit_code, suite.index))
            result, opened = suite.run(suite.display, address, program)
            faults = suite.check(checked, result, opened, wanted)
        # Under a heavy load Wine has been seen, about once in four suites of a hundred rows, to
        # fail Zomet's own steps that every other row takes (the drive's label unread, startup.exe
        # not started) though nothing of the row differs: such a run is tried once more, and said;
        # the row fails when the second run fails too.
        elif faults and any(GLITCH in box.text for box in result.boxes for GLITCH in WINE_GLITCHES):
            notes.append("(Zomet's box %r on worker %d: tried once more)"
                         % ([box.text for box in result.boxes], suite.index))
            result, opened = suite.run(suite.display, address, program)
            faults = suite.check(checked, result, opened, wanted)
        return notes, faults, time.monotonic() - t, suite.index

    failed = 0
    print("%d rows on %d workers" % (len(rows), workers))
    for row, (notes, faults, seconds, worker) in suite_rows.run_rows(rows, make_worker, run_row, workers):
        for note in notes:
            print("       " + note)
        failed += bool(faults)
        print("%-4s %s (%.1f s, worker %d)" % ("FAIL" if faults else "ok", row[0], seconds, worker))
        for fault in faults:
            print("       " + fault)
    for fault in setup_faults:
        print("FAIL " + fault)
    ran = len(rows)
    print("%d passed, %d failed (%.1f s)" % (ran - failed, failed, time.monotonic() - began))
    return 1 if failed or setup_faults or ran == 0 else 0

if __name__ == "__main__":
    sys.exit(main())
