#!/usr/bin/env python3
"""Zomet.exe under Wine, run as a user's machine runs it.

    zomet_suite.py --zomet Zomet.exe --startup startup.exe --work DIR [--docs DIR] [--only TEXT]

Each row of CASES places Zomet.exe (with the recording startup.exe beside it, unless the row says
otherwise) on a labelled CD-ROM drive or in a hard-disk folder, writes its .ini files, runs it with
the row's arguments and checks: the exit status; every message box, title and text, seen on the
display and closed with Return (a row that expects no box fails if one shows); standard error; and
whether startup.exe ran, with what command line, from which file, in which current directory, with
which inherited variables (one of them outside every ANSI code page, read back as UTF-16) and which
CD-ROM drives it saw; and that no DLL planted on drive E under a system DLL's name
(planted_dlls.py) was loaded. A row may run in code page 932 (code_pages.py), or have Zomet
started by the suite's starter (startup.c) with a command line of its own. The drives are the same
for every row, so the wine server starts once.

--docs DIR copies the screenshots of the rows that name a picture into DIR (the README's pictures).

--agreement DISC-CHECK runs the agreement rows instead: each Zomet.ini of AGREEMENT is read by
disc-check (built by the linux preset from Zomet's own reader) and by Zomet.exe from the labelled
CD-ROM drive E:, and the two must agree: disc-check's failure status and text are the box Zomet
shows, with its exit status; its OriginalURL is what startup.exe gets as -url, or its VOLUME_ID
is the one the disc-lookup box names.
"""
import argparse
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from disckit import disccheck, winebox
import planted_dlls
import suite_rows
from startup_record import read_record
from code_pages import code_page_env

INHERITED = "zomet suite; a=b %PATH% x"
# Cyrillic, Latin and CJK letters: no ANSI code page holds all three.
UNICODE = "\u0414\u0438\u0441\u043a-\u00e9-\u4e2d"
RECORD = r"C:\suite-record.txt"
WORK_DIR = r"C:\Work Dir"
# Current directories outside code page 1252: the narrow name of the first is "C:\???????", no
# folder; of the second "C:\Disc", another folder, which exists too.
OTHER_CURRENT_DIRECTORIES = ("C:\\\u0414\u043c\u0438\u0442\u0440\u0438\u0439", "C:\\\uff24isc Work",
                             "C:\\Disc Work")

# CD-ROM drives: B has no medium (its link leads nowhere), D holds another disc, E and G both carry
# Zomet's label (the first in letter order must win), F a third label. C: is the prefix's hard disk.
DRIVES = {
    "b": ("no-medium", None),
    "d": ("disc-audio", "AUDIO_CD"),
    "e": ("disc-zomet", "ZOMET_DISC"),
    "f": ("disc-other", "OTHER_DISC"),
    "g": ("disc-twin", "ZOMET_DISC"),
    # Labels of one double-byte character whose second byte is a capital's: 81 41 in 936 and 949,
    # A4 41 in 950. Each differs from the character whose second byte is the small letter (81 61,
    # A4 61) only by that byte, which no case folding may touch.
    "h": ("disc-dbcs-936", "\u4e04"),
    "i": ("disc-dbcs-949", "\uac02"),
    "j": ("disc-dbcs-950", "\u4e59"),
    "k": ("disc-dbcs-936-small", "\u4e64"),
    "l": ("disc-dbcs-949-small", "\uac35"),
    "m": ("disc-dbcs-950-small", "\u5140"),
}
# Drives K, L and M carry those characters: for each code page, the drive of each label as the
# ANSI calls give it. A label folded wrongly finds the earlier drive of the other.
DBCS_LABELS = {"936": (("h", b"\x81\x41"), ("k", b"\x81\x61")), "949": (("i", b"\x81\x41"), ("l", b"\x81\x61")),
               "950": (("j", b"\xa4\x41"), ("m", b"\xa4\x61"))}
# Where Zomet.exe lies; True: startup.exe beside it. C:\Disc.exe is a trap for a command line whose
# unquoted program path is split at its first blank: it records too, and must never run.
# A folder whose Zomet.exe has a path of 256 characters or more, which GetModuleFileNameA cannot
# hand over whole in Zomet's 256-character buffer.
SHORT_ENOUGH = "C:\\" + "\u4e2d" * 60 + "\\" + "\u4e2d" * 60
TOO_LONG_IN_BYTES = "C:\\" + "\u4e2d" * 62 + "\\" + "\u4e2d" * 62
assert len((SHORT_ENOUGH + "\\Zomet.exe").encode("cp936")) == 254
assert len(TOO_LONG_IN_BYTES + "\\Zomet.exe") == 138 and len((TOO_LONG_IN_BYTES + "\\Zomet.exe").encode("cp936")) == 262
# Code page 65001: 93 characters of 253 bytes, and 97 of 265 (中 takes three bytes).
SHORT_ENOUGH_UTF8 = "C:\\" + "\u4e2d" * 80
TOO_LONG_UTF8 = "C:\\" + "\u4e2d" * 84
assert len((SHORT_ENOUGH_UTF8 + "\\Zomet.exe").encode("utf-8")) == 253
assert len(TOO_LONG_UTF8 + "\\Zomet.exe") == 97 and len((TOO_LONG_UTF8 + "\\Zomet.exe").encode("utf-8")) == 265
LONG_FOLDER = "C:\\" + "\\".join(["Long folder name %02d %s" % (i, "x" * 40) for i in range(4)])
assert len(LONG_FOLDER + "\\Zomet.exe") >= 256
LOCATIONS = {
    "E:": True,
    "F:": True,
    r"C:\Disc Copy": True,
    r"C:\Disc 100%d %s": True,
    r"C:\No Companion": False,
    LONG_FOLDER: True,
    # Outside code page 1252, and inside it (the suite's prefix runs in a locale of code page 1252).
    "C:\\\u0414\u0438\u0441\u043a": True,
    "C:\\\uff24isc": True,
    "C:\\Disc": True,
    "C:\\Caf\u00e9": True,
    # Code page 932: a folder whose name's second byte is 0x5C (表 is 0x95 0x5C), and an ASCII one
    # that holds Zomet as 表.exe as well.
    "C:\\\u8868": True,
    r"C:\Disc Kanji": True,
    # Code page 936: 133 characters of 254 bytes, and 138 of 262 (中 takes two bytes; a folder's name
    # is at most 255 bytes of UTF-8 on the host, hence two folders).
    SHORT_ENOUGH: True,
    TOO_LONG_IN_BYTES: True,
    SHORT_ENOUGH_UTF8: True,
    TOO_LONG_UTF8: True,
}
# Other names of Zomet.exe in its folders.
RENAMED = {r"C:\Disc Kanji": ["\u8868.exe"]}
# The program that starts Zomet as a Run key or a CreateProcess without a command line does (the
# recorder as a starter, startup.c).
STARTER = r"C:\Starter\start.exe"
OUTSIDE_CODE_PAGE = ("Zomet", "Zomet cannot run from this folder: its name holds characters outside this Windows' "
                     "code page, so Zomet would look for its settings and startup.exe in another folder.\n\n"
                     "Run Zomet from the disc, or copy the disc's files to a folder whose name has only ASCII "
                     "letters and digits.")
TRAP = r"C:\Disc.exe"
TOO_LONG = ("Zomet", "Zomet cannot run from this folder: its name is too long. The path of Zomet.exe may take 255 "
            "bytes in this Windows' code page, where a character outside ASCII takes two or more.\n\nRun Zomet "
            "from the disc, or copy the disc's files to a folder with a shorter name.")
NOT_ABSOLUTE = ("Zomet", "Zomet cannot run from this folder: Windows gives its path without a drive letter or a "
                "server, so Zomet cannot tell where its settings and startup.exe lie.\n\nRun Zomet from the disc, "
                "or copy the disc's files to a folder on a drive of this computer.")
# A share: Wine maps \\server\share to the prefix's dosdevices/unc/server/share and gives Zomet's
# own name there as UNC\server\share\Zomet.exe, which names a folder below the current one. The
# current folder of that row holds such a folder, with a Zomet.ini and a startup.exe of its own.
SHARE = ("server", "share")
# The program that holds a file open without sharing (hold_file.c), and its signal files.
HOLDER = r"C:\hold_file.exe"
HELD, RELEASE = r"C:\held.txt", r"C:\release.txt"

HELP_TEXT = ".exe version\t4.0.0.4\n\n-ini\tspecify a Zomet.ini file"
LAUNCH_TEXT = "Could not launch startup.exe!"
LOOKUP_OWN_CDROM = "The volume id of the current cdrom disc does not match with the volume id from zomet.ini"
LOOKUP_NO_CDROM = "Could not locate a disc with the given volume id. (zomet.ini)"


def ini(url, volume):
    return "[launcher]\r\nOriginalURL=%s\r\nVOLUME_ID=%s\r\n" % (url, volume)


def utf16(text, codec):
    return ("\ufeff" + text).encode(codec)


def config_box(status, text):
    return ("Zomet", "Reading Zomet.ini failed!\nError 0x%X\n%s\n" % (status, text))


def lookup_box(volume, status, text):
    # No title is passed, so the system's default title shows.
    return ("Error", 'Could not locate the disc with volume id "%s"\n\nError %X\n%s' % (volume, status, text))


def started(cmdline, module, url):
    return {"cmdline": cmdline, "module": module, "url": url}


def case(name, where="E:", args=(), files=None, cwd=WORK_DIR, companion_exit=7, exit=0, boxes=(), stderr="",
         start=None, doc=None, folders=(), program="Zomet.exe", code_page="1252", start_as=None, program_path=None,
         hold=None, control=False):
    """files: {name: text (written as Latin-1) or bytes}, each name relative to Zomet's folder
    (..\\ allowed); folders: names of folders made there; program: Zomet's name there; code_page:
    the ANSI code page of the run; start_as: (program path, command line or None) that STARTER
    starts Zomet with, instead of Wine with the program and args; program_path: the path Wine is
    given for Zomet instead of where's; hold: a file relative to Zomet's folder that another program
    holds open without sharing during the run; control: the row runs the control program of the
    planted DLLs instead of Zomet."""
    if files is None:
        files = {"Zomet.ini": ini("index.html", "zomet_disc")}
    return dict(name=name, where=where, args=list(args), files=files, cwd=cwd, companion_exit=companion_exit,
                exit=exit, boxes=list(boxes), stderr=stderr, start=start, doc=doc, folders=list(folders),
                program=program, code_page=code_page, start_as=start_as, program_path=program_path, hold=hold,
                control=control)


PERCENT_URL = "page%20one.html?q=100%25&f=%s%n%d"
URL_255 = "https://example.test/" + "a" * (255 - len("https://example.test/"))
FORGED_URL = 'a" -drive "Z:\\" -x "'

CASES = [
    # Completed runs: Zomet exits 0 whatever startup.exe's exit code.
    case("root of the labelled CD-ROM drive (label matched without regard to case)",
         start=started(r'E:\startup.exe -url "index.html" -drive "E:\"', r"E:\startup.exe", "index.html")),
    case("hard-disk folder with a blank, first of two labelled CD-ROMs; C:\\Disc.exe must not run",
         where=r"C:\Disc Copy", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")}, companion_exit=255,
         start=started(r'C:\Disc Copy\startup.exe -url "index.html" -drive "E:\"', r"C:\Disc Copy\startup.exe",
                       "index.html")),
    case("hard-disk folder, label on a later CD-ROM, started from the disc's root",
         where=r"C:\Disc Copy", files={"Zomet.ini": ini("https://example.test/a b", "OTHER_DISC")}, cwd="E:\\",
         companion_exit=0,
         start=started(r'C:\Disc Copy\startup.exe -url "https://example.test/a b" -drive "F:\"',
                       r"C:\Disc Copy\startup.exe", "https://example.test/a b")),
    case("percent signs in the folder and the address",
         where=r"C:\Disc 100%d %s", files={"Zomet.ini": ini(PERCENT_URL, "ZOMET_DISC")}, companion_exit=1,
         start=started(r'C:\Disc 100%%d %%s\startup.exe -url "%s" -drive "E:\"' % PERCENT_URL,
                       r"C:\Disc 100%d %s\startup.exe", PERCENT_URL)),
    case("-ini with a bare name reads it beside Zomet.exe",
         args=["-ini", "alt.ini"],
         files={"Zomet.ini": ini("default.html", "ZOMET_DISC"), "alt.ini": ini("alt.html", "ZOMET_DISC")},
         start=started(r'E:\startup.exe -url "alt.html" -drive "E:\"', r"E:\startup.exe", "alt.html")),
    case("-ini with a quoted name holding blanks",
         args=["-ini", "my settings.ini"],
         files={"Zomet.ini": ini("default.html", "ZOMET_DISC"), "my settings.ini": ini("mine.html", "ZOMET_DISC")},
         start=started(r'E:\startup.exe -url "mine.html" -drive "E:\"', r"E:\startup.exe", "mine.html")),
    # Rejected command lines and the help request: exit 1, nothing started. Standard error is a
    # text-mode stream of the C runtime, so each line ends in CR LF.
    case("help request", args=["-?"], exit=1, boxes=[("Zomet.exe help", HELP_TEXT)], doc="zomet-help"),
    case("unknown parameter", args=["-x"], exit=1, stderr="Unknown Parameter: -x\r\n"),
    case("-ini as the last token", args=["-ini"], exit=1,
         stderr='Value missing for parameter "Zomet.ini filename -ini" (string expected)\r\n'),
    # Failure boxes.
    case("-ini with an absolute path lands below Zomet's folder",
         args=["-ini", r"E:\alt.ini"], files={"Zomet.ini": ini("index.html", "ZOMET_DISC"),
                                              "alt.ini": ini("alt.html", "ZOMET_DISC")},
         exit=1, boxes=[config_box(3, "File not found.")], doc="zomet-config-failure"),
    case("no Zomet.ini", files={}, exit=1, boxes=[config_box(3, "File not found.")]),
    case("Zomet.ini without the content address", files={"Zomet.ini": "VOLUME_ID=ZOMET_DISC\n"}, exit=1,
         boxes=[config_box(5, "Zomet.ini: Original URL is missing.")]),
    case("Zomet.ini without the volume label", files={"Zomet.ini": "OriginalURL=index.html\n"}, exit=1,
         boxes=[config_box(8, "Zomet.ini: Volume ID not specified.")]),
    case("own CD-ROM drive holds another disc: no other drive is tried",
         where="F:", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")},
         boxes=[lookup_box("ZOMET_DISC", 1, LOOKUP_OWN_CDROM)], doc="zomet-disc-lookup"),
    case("hard disk, no CD-ROM carries the label (a trailing blank counts)",
         where=r"C:\Disc Copy", files={"Zomet.ini": ini("index.html", "ZOMET_DISC ")},
         boxes=[lookup_box("ZOMET_DISC ", 2, LOOKUP_NO_CDROM)], doc="zomet-disc-not-found"),
    case("startup.exe missing", where=r"C:\No Companion", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")},
         exit=1, boxes=[("Zomet", LAUNCH_TEXT)], doc="zomet-launch-failure"),
    # What only a real Win32 implementation shows.
    case("hard disk, an empty CD-ROM drive before the labelled one is passed over without a dialog",
         where=r"C:\Disc Copy", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")},
         start=started(r'C:\Disc Copy\startup.exe -url "index.html" -drive "E:\"', r"C:\Disc Copy\startup.exe",
                       "index.html")),
    case("program path of 256 characters or more", where=LONG_FOLDER, exit=1, boxes=[TOO_LONG],
         doc="zomet-directory-too-long"),
    case("-ini ..\\other.ini reads the file in the folder above Zomet's",
         where=r"C:\Disc Copy", args=["-ini", r"..\other.ini"],
         files={"Zomet.ini": ini("default.html", "ZOMET_DISC"), r"..\other.ini": ini("above.html", "ZOMET_DISC")},
         start=started(r'C:\Disc Copy\startup.exe -url "above.html" -drive "E:\"', r"C:\Disc Copy\startup.exe",
                       "above.html")),
    case("an address of 255 characters is handed on whole", files={"Zomet.ini": ini(URL_255, "ZOMET_DISC")},
         start=started(r'E:\startup.exe -url "%s" -drive "E:\"' % URL_255, r"E:\startup.exe", URL_255)),
    case("an address of 256 characters is refused, not cut", files={"Zomet.ini": ini(URL_255 + "b", "ZOMET_DISC")},
         exit=1, boxes=[config_box(9, "Zomet.ini: OriginalURL= is longer than 255 characters.")],
         doc="zomet-config-long-url"),
    case("a long address whose cut-off tail reads VOLUME_ID= is refused",
         files={"Zomet.ini": "OriginalURL=%sVOLUME_ID=ZOMET_DISC\r\n" % ("u" * 243)}, exit=1,
         boxes=[config_box(9, "Zomet.ini: OriginalURL= is longer than 255 characters.")]),
    case("a volume label of 256 characters is refused, not cut",
         files={"Zomet.ini": ini("index.html", "Z" * 256)}, exit=1,
         boxes=[config_box(10, "Zomet.ini: VOLUME_ID= is longer than 255 characters.")],
         doc="zomet-config-long-label"),
    case("a quotation mark in the address is refused: it would forge -drive",
         files={"Zomet.ini": ini(FORGED_URL, "ZOMET_DISC")}, exit=1,
         boxes=[config_box(11, "Zomet.ini: OriginalURL= holds a quotation mark (write it as %22).")],
         doc="zomet-config-quotation-mark"),
    case("a UTF-8 byte-order mark before the first key is skipped",
         files={"Zomet.ini": b"\xef\xbb\xbfOriginalURL=bom.html\r\nVOLUME_ID=ZOMET_DISC\r\n"},
         start=started(r'E:\startup.exe -url "bom.html" -drive "E:\"', r"E:\startup.exe", "bom.html")),
    case("a UTF-16 file (little-endian) is refused with its own box",
         files={"Zomet.ini": utf16(ini("index.html", "ZOMET_DISC"), "utf-16-le")}, exit=1,
         boxes=[config_box(12, "Zomet.ini is saved as UTF-16; save it as ANSI or UTF-8.")],
         doc="zomet-config-utf16"),
    case("a UTF-16 file (big-endian) is refused with its own box",
         files={"Zomet.ini": utf16(ini("index.html", "ZOMET_DISC"), "utf-16-be")}, exit=1,
         boxes=[config_box(12, "Zomet.ini is saved as UTF-16; save it as ANSI or UTF-8.")]),
    case("-ini NUL is refused like a missing file", args=["-ini", "NUL"], exit=1,
         boxes=[config_box(3, "File not found.")]),
    case("-ini CON is refused like a missing file", args=["-ini", "CON"], exit=1,
         boxes=[config_box(3, "File not found.")]),
    case("a folder named Zomet.ini is refused like a missing file", files={}, folders=["Zomet.ini"], exit=1,
         boxes=[config_box(3, "File not found.")]),
    # Names outside the ANSI code page (1252 here). The current directory is given to
    # CreateProcessA only when its narrow name is its name; else startup.exe inherits it.
    case("a current directory named outside the code page (narrow: C:\\???????)",
         cwd=OTHER_CURRENT_DIRECTORIES[0],
         start=started(r'E:\startup.exe -url "index.html" -drive "E:\"', r"E:\startup.exe", "index.html")),
    case("a current directory with a full-width letter, never its look-alike C:\\Disc Work",
         cwd=OTHER_CURRENT_DIRECTORIES[1],
         start=started(r'E:\startup.exe -url "index.html" -drive "E:\"', r"E:\startup.exe", "index.html")),
    # Zomet's own folder: one whose narrow name is not its own is refused, with cause and cure.
    case("Zomet in a folder named outside the code page: the box says why and what to do",
         where="C:\\\u0414\u0438\u0441\u043a", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")}, exit=1,
         boxes=[OUTSIDE_CODE_PAGE]),
    case("Zomet in C:\\\uff24isc never reads C:\\Disc's settings nor starts its startup.exe",
         where="C:\\\uff24isc",
         files={"Zomet.ini": ini("index.html", "ZOMET_DISC"), "..\\Disc\\Zomet.ini": ini("other.html", "ZOMET_DISC")},
         exit=1, boxes=[OUTSIDE_CODE_PAGE]),
    # Started as a Run key or a CreateProcess without a command line starts it: its own path unquoted.
    # (Without a command line Wine quotes the path itself, which Windows does not.)
    case("started without a command line, its path holding a blank",
         where=r"C:\Disc Copy", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")},
         start_as=(r"C:\Disc Copy\Zomet.exe", None),
         start=started(r'C:\Disc Copy\startup.exe -url "index.html" -drive "E:\"', r"C:\Disc Copy\startup.exe",
                       "index.html")),
    case("started by its own path unquoted, then -ini",
         where=r"C:\Disc Copy",
         files={"Zomet.ini": ini("default.html", "ZOMET_DISC"), "alt.ini": ini("alt.html", "ZOMET_DISC")},
         start_as=(r"C:\Disc Copy\Zomet.exe", r"C:\Disc Copy\Zomet.exe -ini alt.ini"),
         start=started(r'C:\Disc Copy\startup.exe -url "alt.html" -drive "E:\"', r"C:\Disc Copy\startup.exe",
                       "alt.html")),
    # Started as \\?\F:\Zomet.exe: its own drive is F, which holds another disc. (Wine gives the
    # module's name without the prefix; launcher-win's main_flow_test has the name with it.)
    case("started as \\\\?\\F:\\Zomet.exe: its own CD-ROM drive is F, not the first labelled one",
         where="F:", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")},
         start_as=(r"\\?\F:\Zomet.exe", r'"\\?\F:\Zomet.exe"'),
         boxes=[lookup_box("ZOMET_DISC", 1, LOOKUP_OWN_CDROM)]),
    # Code page 932 (Japanese Windows).
    case("932: Zomet named \u8868.exe in an ASCII folder runs (the second byte of \u8868 is 0x5C)",
         where=r"C:\Disc Kanji", program="\u8868.exe", code_page="932",
         files={"Zomet.ini": ini("index.html", "ZOMET_DISC")},
         start=started(r'C:\Disc Kanji\startup.exe -url "index.html" -drive "E:\"', r"C:\Disc Kanji\startup.exe",
                       "index.html")),
    case("932: Zomet in a folder named \u8868 runs",
         where="C:\\\u8868", code_page="932", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")},
         start=started('C:\\\u8868\\startup.exe -url "index.html" -drive "E:\\"'.encode("cp932").decode("latin-1"),
                       "C:\\\u8868\\startup.exe".encode("cp932").decode("latin-1"), "index.html")),
    case("every planted DLL name is one Wine loads from a program's folder (the control program on E:)",
         control=True),
    case("started from \\\\server\\share (UNC\\server\\share\\Zomet.exe): no file of the current folder is used",
         where=WORK_DIR, program_path="\\\\%s\\%s\\Zomet.exe" % SHARE,
         files={"UNC\\%s\\%s\\Zomet.ini" % SHARE: ini("index.html", "ZOMET_DISC")}, exit=1, boxes=[NOT_ABSOLUTE],
         doc="zomet-directory-not-full-path"),
    case("936: the path of Zomet.exe in 254 bytes (133 characters) runs",
         where=SHORT_ENOUGH, code_page="936", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")},
         start=started((SHORT_ENOUGH + '\\startup.exe -url "index.html" -drive "E:\\"').encode("cp936").decode("latin-1"),
                       (SHORT_ENOUGH + "\\startup.exe").encode("cp936").decode("latin-1"), "index.html")),
    case("936: the path of Zomet.exe in 262 bytes (138 characters) is too long, and the box says so",
         where=TOO_LONG_IN_BYTES, code_page="936", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")}, exit=1,
         boxes=[TOO_LONG]),
    case("65001: the path of Zomet.exe in 253 bytes (93 characters) runs",
         where=SHORT_ENOUGH_UTF8, code_page="65001", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")},
         start=started((SHORT_ENOUGH_UTF8 + '\\startup.exe -url "index.html" -drive "E:\\"').encode("utf-8").decode("latin-1"),
                       (SHORT_ENOUGH_UTF8 + "\\startup.exe").encode("utf-8").decode("latin-1"), "index.html")),
    case("65001: the path of Zomet.exe in 265 bytes (97 characters) is too long, and the box says so",
         where=TOO_LONG_UTF8, code_page="65001", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")}, exit=1,
         boxes=[TOO_LONG]),
    case("a Zomet.ini that another program holds open without sharing is in use, not missing",
         hold="Zomet.ini", exit=1, boxes=[config_box(16, "Zomet.ini is in use by another program.")]),
] + [
    row
    for code_page, labels in sorted(DBCS_LABELS.items())
    for letter, label in labels
    for row in (
        case("%s: the double-byte label %s is found on drive %s, the one that carries it"
             % (code_page, label.hex(" "), letter.upper()),
             where=r"C:\Disc Copy", code_page=code_page,
             files={"Zomet.ini": b"OriginalURL=index.html\r\nVOLUME_ID=" + label + b"\r\n"},
             start=started(r'C:\Disc Copy\startup.exe -url "index.html" -drive "%s:\"' % letter.upper(),
                           r"C:\Disc Copy\startup.exe", "index.html")),
    )
] + [
    case("Zomet in a folder named inside the code page (C:\\Caf\u00e9) runs",
         where="C:\\Caf\u00e9", files={"Zomet.ini": ini("index.html", "ZOMET_DISC")},
         start=started('C:\\Caf\u00e9\\startup.exe -url "index.html" -drive "E:\\"', "C:\\Caf\u00e9\\startup.exe",
                       "index.html")),
]


# Zomet.ini files on which disc-check and Zomet.exe must agree (ASCII, so that no code page stands
# between a box's text and disc-check's bytes).
AGREEMENT = [
    ("CR LF line ends", b"OriginalURL=crlf.html\r\nVOLUME_ID=ZOMET_DISC\r\n"),
    ("LF line ends, label in lower case", b"OriginalURL=lf.html\nVOLUME_ID=zomet_disc\n"),
    ("last line without a line end", b"VOLUME_ID=ZOMET_DISC\r\nOriginalURL=last.html"),
    ("Ctrl-Z ends the text", b"OriginalURL=z.html\r\n\x1aVOLUME_ID=ZOMET_DISC\r\n"),
    ("Ctrl-Z inside a value", b"VOLUME_ID=ZOMET_DISC\r\nOriginalURL=a\x1ab.html\r\n"),
    ("a CR inside a line", b"OriginalURL=a\rb.html\r\nVOLUME_ID=ZOMET_DISC\r\n"),
    ("last key wins, any letter case",
     b"OriginalURL=first.html\r\nVOLUME_ID=OTHER\r\noriginalurl=second.html\r\nvolume_id=ZOMET_DISC\r\n"),
    ("a later empty value empties the key", b"OriginalURL=a.html\r\nVOLUME_ID=ZOMET_DISC\r\nOriginalURL=\r\n"),
    ("blanks after = belong to the value", b"OriginalURL= spaced.html \r\nVOLUME_ID=ZOMET_DISC\r\n"),
    ("a blank before the key matches nothing", b" OriginalURL=x.html\r\nVOLUME_ID=ZOMET_DISC\r\n"),
    ("a long comment line", b";" + b"c" * 600 + b"\r\nOriginalURL=after.html\r\nVOLUME_ID=ZOMET_DISC\r\n"),
    ("a long line's tail is no line of its own",
     b"VOLUME_ID=ZOMET_DISC\r\n; " + b"x" * 253 + b"VOLUME_ID=TAIL\r\nOriginalURL=t.html\r\n"),
    ("an address of 255 characters", b"OriginalURL=" + b"a" * 255 + b"\r\nVOLUME_ID=ZOMET_DISC\r\n"),
    ("an address of 256 characters", b"OriginalURL=" + b"a" * 256 + b"\r\nVOLUME_ID=ZOMET_DISC\r\n"),
    ("a label of 256 characters", b"OriginalURL=a.html\r\nVOLUME_ID=" + b"Z" * 256 + b"\r\n"),
    ("a quotation mark in the address", b'OriginalURL=a" -drive "Z:\\"\r\nVOLUME_ID=ZOMET_DISC\r\n'),
    ("a UTF-8 byte-order mark", b"\xef\xbb\xbfOriginalURL=bom.html\r\nVOLUME_ID=ZOMET_DISC\r\n"),
    ("a UTF-16 file", utf16("OriginalURL=a.html\r\nVOLUME_ID=ZOMET_DISC\r\n", "utf-16-le")),
    ("an empty file", b""),
    ("no label", b"OriginalURL=a.html\r\n"),
    ("a label with a trailing blank", b"OriginalURL=a.html\r\nVOLUME_ID=ZOMET_DISC \r\n"),
]


def same_label(a, b):
    """Zomet's label rule: the same length, equal but for the case of a to z."""
    fold = bytes.maketrans(b"abcdefghijklmnopqrstuvwxyz", b"ABCDEFGHIJKLMNOPQRSTUVWXYZ")
    return len(a) == len(b) and a.translate(fold) == b.translate(fold)


def agreement_row(name, text, report):
    """The Wine row that disc-check's report of `text` predicts for Zomet.exe on E:."""
    status = int(report["zomet.status"])
    files = {"Zomet.ini": text}
    if status != 0:
        return case(name, files=files, exit=int(report["zomet.exit"]),
                    boxes=[config_box(status, report["zomet.message"].decode("latin-1"))])
    url = report["zomet.OriginalURL"].decode("latin-1")
    volume = report["zomet.VOLUME_ID"]
    if not same_label(volume, DRIVES["e"][1].encode()):
        return case(name, files=files, boxes=[lookup_box(volume.decode("latin-1"), 1, LOOKUP_OWN_CDROM)])
    return case(name, files=files, start=started(r'E:\startup.exe -url "%s" -drive "E:\"' % url, r"E:\startup.exe", url))


def agreement_rows(disc_check, work):
    rows = []
    for name, text in AGREEMENT:
        folder = tempfile.mkdtemp(prefix="agreement-", dir=work)
        with open(os.path.join(folder, "Zomet.ini"), "wb") as f:
            f.write(text)
        rows.append(agreement_row("disc-check and Zomet.exe agree: " + name, text, disccheck.check(folder, disc_check)))
        shutil.rmtree(folder)
    return rows


class Suite:
    """One worker of the suite: a prefix (a copy of template) with its drives and folders under work,
    and a display of its own."""

    def __init__(self, args, work, template):
        self.zomet = os.path.abspath(args.zomet)
        self.startup = os.path.abspath(args.startup)
        self.work = os.path.abspath(work)
        self.shots = os.path.join(self.work, "shots")
        shutil.rmtree(self.shots, ignore_errors=True)
        os.makedirs(self.shots)
        self.prefix = winebox.Prefix(os.path.join(self.work, "prefix"), template)
        self.prefix.set_cdrom_drives(
            {letter: (os.path.join(self.work, folder), label) for letter, (folder, label) in DRIVES.items()})
        for where, companion in LOCATIONS.items():
            folder = self.prefix.unix_path(where)
            os.makedirs(folder, exist_ok=True)
            shutil.copyfile(self.zomet, os.path.join(folder, "Zomet.exe"))
            if companion:
                shutil.copyfile(self.startup, os.path.join(folder, "startup.exe"))
            for name in RENAMED.get(where, []):
                shutil.copyfile(self.zomet, os.path.join(folder, name))
        shutil.copyfile(self.startup, self.prefix.unix_path(TRAP))
        # Zomet on a share, and the folder below the current one that its name as Wine gives it
        # names, with a startup.exe of its own.
        share = os.path.join(self.prefix.path, "dosdevices", "unc", *SHARE)
        os.makedirs(share, exist_ok=True)
        shutil.copyfile(self.zomet, os.path.join(share, "Zomet.exe"))
        below = self.prefix.unix_path(WORK_DIR + "\\UNC\\%s\\%s" % SHARE)
        os.makedirs(below, exist_ok=True)
        shutil.copyfile(self.startup, os.path.join(below, "startup.exe"))
        shutil.copyfile(os.path.join(os.path.dirname(self.startup), "hold_file.exe"), self.prefix.unix_path(HOLDER))
        starter = self.prefix.unix_path(STARTER)
        os.makedirs(os.path.dirname(starter), exist_ok=True)
        shutil.copyfile(self.startup, starter)
        # No DLL of the disc may be loaded into Zomet or what it starts, in any row (planted_dlls).
        planted_dlls.plant(self.prefix.unix_path("E:"), self.startup)
        self.code_page_envs = {}
        for directory in (WORK_DIR,) + OTHER_CURRENT_DIRECTORIES:
            os.makedirs(self.prefix.unix_path(directory), exist_ok=True)
        self.prefix.start_server()
        self.display = winebox.Display()

    def close(self):
        self.prefix.kill_server()
        self.display.close()

    def run(self, row, display):
        folder = self.prefix.unix_path(row["where"])
        for name in os.listdir(folder):
            if name.lower().endswith(".ini"):
                path = os.path.join(folder, name)
                if os.path.isdir(path):
                    os.rmdir(path)
                else:
                    os.remove(path)
        for name in row["folders"]:
            os.mkdir(os.path.join(folder, name))
        written = []
        for name, text in row["files"].items():
            path = os.path.normpath(os.path.join(folder, *name.split("\\")))
            with open(path, "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode("latin-1"))
            written.append(path)
        try:
            return self.run_zomet(row, display)
        finally:
            for path in written:
                if os.path.exists(path):
                    os.remove(path)

    def run_zomet(self, row, display):
        record = self.prefix.unix_path(RECORD)
        if os.path.exists(record):
            os.remove(record)
        planted_dlls.clear(self.prefix)
        slug = "".join(c if c.isalnum() else "-" for c in row["name"].lower()).strip("-")[:48]
        if row["code_page"] not in self.code_page_envs:
            self.code_page_envs[row["code_page"]] = code_page_env(self.prefix, os.path.dirname(self.work), row["code_page"])
        env = dict(self.code_page_envs[row["code_page"]], STARTUP_RECORD=RECORD,
                   STARTUP_EXIT_CODE=str(row["companion_exit"]), ZOMET_SUITE_INHERITED=INHERITED,
                   ZOMET_SUITE_UNICODE=UNICODE)
        program, args = row["where"].rstrip("\\") + "\\" + row["program"], row["args"]
        if row["program_path"] is not None:
            program = row["program_path"]
        if row["control"]:
            return self.run_control(display)
        if row["hold"] is not None:
            with self.holding(row["where"].rstrip("\\") + "\\" + row["hold"], env):
                return self.check_run(row, display, program, args, env, slug, record)
        return self.check_run(row, display, program, args, env, slug, record)

    def run_control(self, display):
        """The control program of the planted DLLs, on E: beside them, loading each name."""
        names = [name + ".dll" for name in planted_dlls.NAMES]
        result = winebox.run_program(self.prefix, display, "E:\\" + planted_dlls.LOADER, names,
                                     cwd=self.prefix.unix_path(WORK_DIR), extra_env={}, shots=None)
        faults = planted_dlls.control_faults(self.prefix, "E:")
        if result.timed_out or result.exit_code != 0:
            faults.append("the control program ended with %s%s" % (result.exit_code, " (timed out)" if result.timed_out else ""))
        return faults, result

    @contextlib.contextmanager
    def holding(self, windows_path, env):
        """While the block runs, hold_file.exe holds windows_path open without sharing (started in
        this worker's wine server, ended however the block ends)."""
        held, release = self.prefix.unix_path(HELD), self.prefix.unix_path(RELEASE)
        for path in (held, release):
            if os.path.exists(path):
                os.remove(path)
        holder = subprocess.Popen(["wine", HOLDER, windows_path, HELD, RELEASE], env=dict(self.prefix.env, **env),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        try:
            deadline = time.monotonic() + 30
            while not os.path.exists(held):
                if holder.poll() is not None or time.monotonic() > deadline:
                    raise winebox.WineError("hold_file.exe did not hold %s (status %s)" % (windows_path, holder.poll()))
                time.sleep(0.05)
            yield
        finally:
            open(release, "w").close()
            try:
                holder.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(holder.pid, signal.SIGKILL)
                holder.wait()
                print("       (hold_file.exe did not end when released: killed)")

    def check_run(self, row, display, program, args, env, slug, record):
        if row["start_as"] is not None:
            env["ZOMET_SUITE_START"] = row["start_as"][0]
            if row["start_as"][1] is not None:
                env["ZOMET_SUITE_START_LINE"] = row["start_as"][1]
            program, args = STARTER, []
        result = winebox.run_program(self.prefix, display, program, args, cwd=self.prefix.unix_path(row["cwd"]),
                                     extra_env=env, shots=os.path.join(self.shots, slug))
        faults = []
        loaded = planted_dlls.loaded(self.prefix)
        if loaded:
            faults.append("a DLL of the disc was loaded: %s" % "; ".join(loaded))
        if result.timed_out:
            faults.append("did not end (a box nobody saw, or a hang)")
        if result.exit_code != row["exit"]:
            faults.append("exit status %s, expected %s" % (result.exit_code, row["exit"]))
        got_boxes = [(b.title, b.text) for b in result.boxes]
        if got_boxes != row["boxes"]:
            faults.append("boxes %r, expected %r" % (got_boxes, row["boxes"]))
        if result.stderr != row["stderr"]:
            faults.append("standard error %r, expected %r" % (result.stderr, row["stderr"]))
        starts = read_record(record)
        expected = row["start"]
        if expected is None:
            if starts:
                faults.append("something was started: %r" % starts)
        elif len(starts) != 1:
            faults.append("%d starts recorded, expected 1: %r" % (len(starts), starts))
        else:
            s = starts[0]
            # The current directory as the wide call gives it: the narrow one of a folder named
            # outside the code page is '?' or a look-alike.
            wanted = {"cmdline": expected["cmdline"], "module": expected["module"],
                      "cwdw": row["cwd"].encode("utf-8").decode("latin-1"),
                      "inherited": INHERITED, "unicode": UNICODE.encode("utf-8").decode("latin-1")}
            for key, value in wanted.items():
                if s.get(key) != value:
                    faults.append("startup.exe saw %s %r, expected %r" % (key, s.get(key), value))
            # The drive without a medium is there as a CD-ROM drive in the run the row saw. (Wine
            # answers its volume query with an empty label rather than a failure, so whether it
            # can be read is not asserted.)
            cdroms = sorted(entry[0] for entry in s.get("cdroms", "").split())
            if cdroms != sorted(letter.upper() for letter in DRIVES):
                faults.append("startup.exe saw the CD-ROM drives %r, expected %r" % (cdroms, sorted(DRIVES)))
            # Read back as the C runtime splits it, the address is still the configured one (the
            # unquoted program path before it may fall apart into several arguments).
            argv = s["argv"]
            at = argv.index("-url") + 1 if "-url" in argv else len(argv)
            if at >= len(argv) or argv[at] != expected["url"]:
                faults.append("startup.exe's arguments %r do not carry -url %r" % (argv, expected["url"]))
        return faults, result



def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zomet", required=True)
    ap.add_argument("--startup", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--docs")
    ap.add_argument("--only", help="run only the rows whose name holds this text")
    ap.add_argument("--agreement", metavar="DISC-CHECK", help="run the agreement rows with this disc-check")
    args = ap.parse_args()

    missing = winebox.missing_tools()
    if missing:
        # Never a silent skip: without these tools nothing here can be shown to work.
        print("zomet_suite: missing tools: %s (run scripts/install-deps)" % " ".join(missing))
        return 1

    # A locale of code page 1252, for the rows with names outside it.
    os.environ.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
    rows = CASES
    if args.agreement:
        try:
            os.makedirs(args.work, exist_ok=True)
            rows = agreement_rows(args.agreement, args.work)
        except disccheck.DiscCheckError as e:
            # Never a silent skip: without disc-check there is nothing to agree with.
            print("zomet_suite: %s" % e)
            return 1

    began = time.monotonic()
    rows = [row for row in rows if not args.only or args.only in row["name"]]
    workers = suite_rows.workers_wanted(rows)
    # Every worker's prefix is a copy of one made once for this build's suites.
    template = winebox.Prefix(os.path.join(os.path.dirname(os.path.abspath(args.work)), "wine-template"))
    failed = []

    # Each worker must show a box before it runs rows: Wine's box has been seen to return at once,
    # without a window, in every run of one worker of a loaded machine. Such a worker gets a new
    # display and wine server once; a worker that still shows none ends the suite, with Wine's errors.
    probe = next(row for row in CASES if row["name"] == "help request")

    def make_worker(index):
        suite = Suite(args, os.path.join(args.work, "worker-%d" % index), template)
        suite.index = index
        for attempt in range(2):
            faults, result = suite.run(probe, suite.display)
            if result.boxes:
                return suite
            print("       (worker %d showed no box (exit status %s, Wine's errors %r)%s)" % (
                index, result.exit_code, result.wine_errors[-5:], "" if attempt else ": a new display and server"))
            suite.display.close()
            suite.prefix.kill_server()
            suite.display = winebox.Display()
            suite.prefix.start_server()
        suite.close()
        raise winebox.WineError("worker %d shows no message box on display %s" % (index, suite.display.name))

    def run_row(suite, row):
        t = time.monotonic()
        notes = []
        for attempt in range(2):
            try:
                faults, result = suite.run(row, suite.display)
            except winebox.WineError as e:
                faults, result = ["the run could not be read: %s" % e], None
            # On a loaded machine Wine's message box has been seen to return at once without a
            # window (as it does without a display): such a run, which shows no box where the row
            # expects one, is tried once more, and said; the second run must show the box.
            if attempt or not faults or result is None or result.boxes or not row["boxes"] or result.timed_out:
                break
            notes.append("(no box where one was expected, on worker %d: tried once more)" % suite.index)
        return notes, faults, result, time.monotonic() - t, suite.index

    print("%d rows on %d workers" % (len(rows), workers))
    for row, (notes, faults, result, seconds, worker) in suite_rows.run_rows(rows, make_worker, run_row, workers):
        for note in notes:
            print("       " + note)
        status = "FAIL" if faults else "ok"
        print("%-4s %s (%.1f s, worker %d)" % (status, row["name"], seconds, worker))
        for fault in faults:
            print("       " + fault)
        if faults:
            failed.append(row["name"])
        if args.docs and row["doc"] and not faults and result is not None:
            for i, box in enumerate(result.boxes):
                suffix = "" if len(result.boxes) == 1 else "-%d" % (i + 1)
                shutil.copyfile(box.screenshot, os.path.join(args.docs, row["doc"] + suffix + ".png"))
    ran = len(rows)
    print("%d passed, %d failed (%.1f s)" % (ran - len(failed), len(failed), time.monotonic() - began))
    return 1 if failed or ran == 0 else 0

if __name__ == "__main__":
    sys.exit(main())
