#!/usr/bin/env python3
"""Zomet.exe under Wine, run as a user's machine runs it.

    zomet_suite.py --zomet Zomet.exe --startup startup.exe --work DIR [--docs DIR] [--only TEXT]

Each row of CASES places Zomet.exe (with the recording startup.exe beside it, unless the row says
otherwise) on a labelled CD-ROM drive or in a hard-disk folder, writes its .ini files, runs it with
the row's arguments and checks: the exit status; every message box, title and text, seen on the
display and closed with Return (a row that expects no box fails if one shows); standard error; and
whether startup.exe ran, with what command line, from which file, in which current directory, with
which inherited variable. The drives are the same for every row, so the wine server starts once.

--docs DIR copies the screenshots of the rows that name a picture into DIR (the README's pictures).
"""
import argparse
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "disc-kit"))
import winebox  # noqa: E402

INHERITED = "zomet suite; a=b %PATH% x"
RECORD = r"C:\suite-record.txt"
WORK_DIR = r"C:\Work Dir"

# CD-ROM drives: D holds another disc, E and G both carry Zomet's label (the first in letter order
# must win), F a third label. C: is the prefix's hard disk.
DRIVES = {
    "d": ("disc-audio", "AUDIO_CD"),
    "e": ("disc-zomet", "ZOMET_DISC"),
    "f": ("disc-other", "OTHER_DISC"),
    "g": ("disc-twin", "ZOMET_DISC"),
}
# Where Zomet.exe lies; True: startup.exe beside it. C:\Disc.exe is a trap for a command line whose
# unquoted program path is split at its first blank: it records too, and must never run.
LOCATIONS = {
    "E:": True,
    "F:": True,
    r"C:\Disc Copy": True,
    r"C:\Disc 100%d %s": True,
    r"C:\No Companion": False,
}
TRAP = r"C:\Disc.exe"

HELP_TEXT = ".exe version\t4.0.0.4\n\n-ini\tspecify a Zomet.ini file"
LAUNCH_TEXT = "Could not launch startup.exe!"
LOOKUP_OWN_CDROM = "The volume id of the current cdrom disc does not match with the volume id from zomet.ini"
LOOKUP_NO_CDROM = "Could not locate a disc with the given volume id. (zomet.ini)"


def ini(url, volume):
    return "[launcher]\r\nOriginalURL=%s\r\nVOLUME_ID=%s\r\n" % (url, volume)


def config_box(status, text):
    return ("Zomet", "Reading Zomet.ini failed!\nError 0x%X\n%s\n" % (status, text))


def lookup_box(volume, status, text):
    # No title is passed, so the system's default title shows.
    return ("Error", 'Could not locate the disc with volume id "%s"\n\nError %X\n%s' % (volume, status, text))


def started(cmdline, module, url):
    return {"cmdline": cmdline, "module": module, "url": url}


def case(name, where="E:", args=(), files=None, cwd=WORK_DIR, companion_exit=7, exit=0, boxes=(), stderr="",
         start=None, doc=None):
    if files is None:
        files = {"Zomet.ini": ini("index.html", "zomet_disc")}
    return dict(name=name, where=where, args=list(args), files=files, cwd=cwd, companion_exit=companion_exit,
                exit=exit, boxes=list(boxes), stderr=stderr, start=start, doc=doc)


PERCENT_URL = "page%20one.html?q=100%25&f=%s%n%d"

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
]


class Suite:
    def __init__(self, args):
        self.zomet = os.path.abspath(args.zomet)
        self.startup = os.path.abspath(args.startup)
        self.work = os.path.abspath(args.work)
        self.shots = os.path.join(self.work, "shots")
        shutil.rmtree(self.shots, ignore_errors=True)
        os.makedirs(self.shots)
        self.prefix = winebox.Prefix(os.path.join(self.work, "prefix"))
        self.prefix.set_cdrom_drives(
            {letter: (os.path.join(self.work, folder), label) for letter, (folder, label) in DRIVES.items()})
        for where, companion in LOCATIONS.items():
            folder = self.prefix.unix_path(where)
            os.makedirs(folder, exist_ok=True)
            shutil.copyfile(self.zomet, os.path.join(folder, "Zomet.exe"))
            if companion:
                shutil.copyfile(self.startup, os.path.join(folder, "startup.exe"))
        shutil.copyfile(self.startup, self.prefix.unix_path(TRAP))
        os.makedirs(self.prefix.unix_path(WORK_DIR), exist_ok=True)

    def run(self, row, display):
        folder = self.prefix.unix_path(row["where"])
        for name in os.listdir(folder):
            if name.lower().endswith(".ini"):
                os.remove(os.path.join(folder, name))
        for name, text in row["files"].items():
            with open(os.path.join(folder, name), "w", newline="") as f:
                f.write(text)
        record = self.prefix.unix_path(RECORD)
        if os.path.exists(record):
            os.remove(record)
        slug = "".join(c if c.isalnum() else "-" for c in row["name"].lower()).strip("-")[:48]
        result = winebox.run_program(
            self.prefix, display, row["where"].rstrip("\\") + "\\Zomet.exe", row["args"],
            cwd=self.prefix.unix_path(row["cwd"]),
            extra_env={"STARTUP_RECORD": RECORD, "STARTUP_EXIT_CODE": str(row["companion_exit"]),
                       "ZOMET_SUITE_INHERITED": INHERITED},
            shots=os.path.join(self.shots, slug))
        faults = []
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
            wanted = {"cmdline": expected["cmdline"], "module": expected["module"], "cwd": row["cwd"],
                      "inherited": INHERITED}
            for key, value in wanted.items():
                if s.get(key) != value:
                    faults.append("startup.exe saw %s %r, expected %r" % (key, s.get(key), value))
            # Read back as the C runtime splits it, the address is still the configured one (the
            # unquoted program path before it may fall apart into several arguments).
            argv = s["argv"]
            at = argv.index("-url") + 1 if "-url" in argv else len(argv)
            if at >= len(argv) or argv[at] != expected["url"]:
                faults.append("startup.exe's arguments %r do not carry -url %r" % (argv, expected["url"]))
        return faults, result


def read_record(path):
    if not os.path.exists(path):
        return []
    starts = []
    current = None
    for line in open(path, encoding="latin-1").read().split("\n"):
        if line == "start":
            current = {"argv": []}
        elif line == "end" and current is not None:
            starts.append(current)
            current = None
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            if key == "argv":
                current["argv"].append(value)
            else:
                current[key] = value
    return starts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zomet", required=True)
    ap.add_argument("--startup", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--docs")
    ap.add_argument("--only", help="run only the rows whose name holds this text")
    args = ap.parse_args()

    missing = winebox.missing_tools()
    if missing:
        # Never a silent skip: without these tools nothing here can be shown to work.
        print("zomet_suite: missing tools: %s (run scripts/install-deps)" % " ".join(missing))
        return 1

    began = time.monotonic()
    suite = Suite(args)
    display = winebox.Display()
    failed = []
    try:
        suite.prefix.start_server()
        print("setup %.1f s (display %s)" % (time.monotonic() - began, display.name))
        for row in CASES:
            if args.only and args.only not in row["name"]:
                continue
            t = time.monotonic()
            faults, result = suite.run(row, display)
            status = "FAIL" if faults else "ok"
            print("%-4s %s (%.1f s)" % (status, row["name"], time.monotonic() - t))
            for fault in faults:
                print("       " + fault)
            if faults:
                failed.append(row["name"])
            if args.docs and row["doc"] and not faults:
                for i, box in enumerate(result.boxes):
                    suffix = "" if len(result.boxes) == 1 else "-%d" % (i + 1)
                    shutil.copyfile(box.screenshot, os.path.join(args.docs, row["doc"] + suffix + ".png"))
    finally:
        suite.prefix.kill_server()
        display.close()
    ran = sum(1 for row in CASES if not args.only or args.only in row["name"])
    print("%d passed, %d failed (%.1f s)" % (ran - len(failed), len(failed), time.monotonic() - began))
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
