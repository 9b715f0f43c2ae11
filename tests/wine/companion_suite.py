#!/usr/bin/env python3
"""The default startup.exe under Wine, started by Zomet.exe from a labelled CD-ROM drive as on a
user's machine.

    companion_suite.py --zomet Zomet.exe --companion startup.exe --trap PROGRAM --work DIR

Each row writes the disc's Zomet.ini with a content address and runs Zomet.exe, which starts the
companion with its exact command line. Wine hands whatever the companion opens to winebrowser,
which calls xdg-open: a recording xdg-open first on PATH shows what the user's browser would have
been given. Each row checks that address (or that the browser got nothing), every message box
(title and text), and that the disc's setup.exe (the trap PROGRAM, which records its own start)
never ran.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "disc-kit"))
import recording_browser  # noqa: E402
import winebox  # noqa: E402

LABEL = "COMPANION_DISC"
TRAP_RECORD = r"C:\trap-record.txt"
TITLE = "startup.exe"


def page(*parts):
    return ("page", os.path.join(*parts))


CASES = [
    # (row, content address, what the browser gets: a page of the disc or an address, the boxes)
    ("a page at the disc's root", "index.html", page("index.html"), []),
    ("a page in a folder, with a blank and forward slashes", "docs/guide page.html",
     page("docs", "guide page.html"), []),
    ("a rooted path with backslashes", "\\docs\\guide page.html", page("docs", "guide page.html"), []),
    ("a web address, unchanged", "https://example.test/100%25/a%20b?q=a%2Fb&r=1#top",
     ("address", "https://example.test/100%25/a%20b?q=a%2Fb&r=1#top"), []),
    # The browser's side (winebrowser here) writes the scheme in small letters.
    ("http in capitals is a web address too", "HTTP://example.test/setup.exe",
     ("address", "http://example.test/setup.exe"), []),
    ("a program on the disc is refused", "setup.exe", None,
     [(TITLE, "The disc's content address names a program, which this disc does not run:\n\nE:\\setup.exe")]),
    ("a batch file, with its name in capitals and a trailing dot", "Tools/RUN.BAT.", None,
     [(TITLE, "The disc's content address names a program, which this disc does not run:\n\n"
              "E:\\Tools\\RUN.BAT.")]),
    ("a page that is not on the disc", "missing.html", None,
     [(TITLE, "Could not open the disc's content:\n\nE:\\missing.html\n\nThe file was not found. (error 2)")]),
]


class Suite:
    def __init__(self, args):
        self.work = os.path.abspath(args.work)
        self.disc = os.path.join(self.work, "disc")
        shutil.rmtree(self.disc, ignore_errors=True)
        os.makedirs(os.path.join(self.disc, "docs"))
        os.makedirs(os.path.join(self.disc, "Tools"))
        shutil.copyfile(args.zomet, os.path.join(self.disc, "Zomet.exe"))
        shutil.copyfile(args.companion, os.path.join(self.disc, "startup.exe"))
        shutil.copyfile(args.trap, os.path.join(self.disc, "setup.exe"))
        shutil.copyfile(args.trap, os.path.join(self.disc, "Tools", "RUN.BAT"))
        for name in ("index.html", os.path.join("docs", "guide page.html")):
            with open(os.path.join(self.disc, name), "w") as f:
                f.write("<p>%s</p>\n" % name)
        self.browser = recording_browser.RecordingBrowser(os.path.join(self.work, "browser"))
        self.prefix = winebox.Prefix(os.path.join(self.work, "prefix"))
        self.prefix.set_html_association()
        self.prefix.set_cdrom_drives({"E": (self.disc, LABEL)})
        self.trap_record = self.prefix.unix_path(TRAP_RECORD)

    def run(self, display, address, program=r"E:\Zomet.exe"):
        with open(os.path.join(self.disc, "Zomet.ini"), "w", newline="") as f:
            f.write("OriginalURL=%s\r\nVOLUME_ID=%s\r\n" % (address, LABEL))
        self.browser.clear()
        if os.path.exists(self.trap_record):
            os.remove(self.trap_record)
        result = winebox.run_program(
            self.prefix, display, program, [], cwd=self.disc,
            extra_env={"PATH": self.browser.path_env(), "STARTUP_RECORD": TRAP_RECORD}, shots=None)
        # ShellExecute hands the address on to winebrowser, which may still be running: the wine
        # server ends once every program of the prefix has ended.
        subprocess.run(["wineserver", "-w"], env=self.prefix.env)
        return result, self.browser.opened()

    def check(self, row, result, opened, wanted, boxes):
        faults = []
        if result.timed_out:
            faults.append("did not end")
        got_boxes = [(b.title, b.text) for b in result.boxes]
        if got_boxes != boxes:
            faults.append("boxes %r, expected %r" % (got_boxes, boxes))
        if os.path.exists(self.trap_record):
            faults.append("a program of the disc ran")
        if wanted is None:
            if opened:
                faults.append("the browser was given %r" % opened)
            return faults
        if len(opened) != 1 or len(opened[0][1]) != 1:
            return faults + ["the browser was started %r, expected once with one address" % opened]
        got = opened[0][1][0]
        kind, value = wanted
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
    suite = Suite(args)
    display = winebox.Display()
    failed = 0
    ran = 0
    try:
        for row, address, wanted, boxes in CASES:
            t = time.monotonic()
            result, opened = suite.run(display, address)
            faults = suite.check(row, result, opened, wanted, boxes)
            ran += 1
            failed += bool(faults)
            print("%-4s %s (%.1f s)" % ("FAIL" if faults else "ok", row, time.monotonic() - t))
            for fault in faults:
                print("       " + fault)
        # Started by hand, without Zomet's command line: it says how it is meant to be started.
        result, opened = suite.run(display, "index.html", program=r"E:\startup.exe")
        faults = suite.check("started by hand", result, opened, None, [
            (TITLE, "This program opens a disc's content. Zomet.exe starts it as\n\n"
                    "startup.exe -url \"ADDRESS\" -drive \"E:\\\"")])
        ran += 1
        failed += bool(faults)
        print("%-4s %s" % ("FAIL" if faults else "ok", "started by hand, without arguments"))
        for fault in faults:
            print("       " + fault)
    finally:
        suite.prefix.kill_server()
        display.close()
    print("%d passed, %d failed (%.1f s)" % (ran - failed, failed, time.monotonic() - began))
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
