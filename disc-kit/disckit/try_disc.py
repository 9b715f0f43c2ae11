"""Runs a disc image (or a disc's folder) as its users would, with nothing but the disc, and says
whether both launchers reached the disc's content.

    try-disc IMAGE [--work DIR] [--pictures DIR]
    try-disc --folder DIR [--add FILE]... [--label LABEL] [--work DIR] [--pictures DIR]

Windows: the image's Joliet tree (what Windows reads) becomes CD-ROM drive E: under Wine, carrying
the image's own Joliet label, and E:\\Zomet.exe runs as AutoPlay would start it. Every box is
printed and closed; whatever the disc's startup.exe opens, Wine hands to xdg-open.
Linux: the image's Rock Ridge tree (names and modes as Linux reads them), and its autorun.sh runs
as a desktop would start it.
With --folder the disc is a copy of DIR and each --add FILE (a build's Zomet.exe, startup.exe,
korvan), as drive E: labelled LABEL (default: the VOLUME_ID disc-check reads from its Zomet.ini);
on Linux its autorun.sh runs, or its korvan where it has no autorun.sh.
In both, a recording xdg-open first on PATH stands in for the user's browser and shows what it was
given; in the Wine prefix every kind of file the default startup.exe opens (disc-check's
companion.extensions) goes to it, as on a user's Windows each has a program that opens it.
The verdict is what was seen: a launcher reached the content when it ended well, showed no box,
the browser was given a web address or a file that is there on the disc, and nothing else was
started: every program each run starts is recorded (strace), and on Windows only Wine's own
programs, E:\\Zomet.exe, E:\\startup.exe and the recording browser may start, on Linux no file of
the disc but autorun.sh and korvan. The Windows tree has no execute bits (nothing on a Windows
disc has one), so that no file of it can run on this machine.
With --pictures, a headless Firefox saves a picture of each page the browser was given, named for
the launcher that opened it (zomet-opens.png, korvan-opens.png; both are Firefox on this machine),
and Wine's boxes are saved beside them (windows-box-N.png).
With --folder, a symbolic link that leads out of the folder, nowhere or into a loop is refused as
the image builder refuses it, and what the builder leaves out stays off the copy.

Prints what each launcher did and a one-line verdict; exits 0 only when both reached the content,
1 when either did not (with the reason), 2 when the disc cannot be tried at all.
"""
import argparse
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import urllib.parse
from pathlib import Path

from . import PROJECT as ROOT
from . import (disc_folder, disc_image, disc_rules, disccheck, outcome, page_links, proof_sheet, recording_browser,
               winebox)
from .problems import DiscError

PROG = "try-disc"
LETTER = "E"
TIMEOUT = 120
# What each side says when the record of the programs it started holds nothing else.
WINDOWS_ONLY = ("nothing was started but Wine's own programs, E:\\Zomet.exe, E:\\startup.exe and the "
                "recording browser")
LINUX_ONLY = "no file of the disc was started but autorun.sh and korvan"


class Tried:
    """What the run saw, for --json (one object on standard output, the lines then on standard
    error) and --proof: each side's verdict, what its browser was given, the programs seen to start,
    the pictures."""

    def __init__(self):
        self.json = False
        self.sides = {}
        self.pictures = []  # (path, what it shows)
        self.verdict = None  # the last line, PASS: or FAIL: ...

    def side(self, name):
        return self.sides.setdefault(name, {"reached": False, "reason": None, "given": None, "started": []})


TRIED = Tried()


def say(text):
    print(f"{PROG}: {text}", flush=True, file=sys.stderr if TRIED.json else sys.stdout)


def verdict(text):
    """The run's verdict line, said last (after the proof sheet is written, with --proof)."""
    TRIED.verdict = text


def started_programs(starts):
    """The programs of a record of starts (Starts.started), each once, for the record."""
    return sorted({path if path is not None else "(a program started by its file descriptor)" for path, _ in starts})


def remove_tree(folder):
    """Removes an extracted tree, whose folders the image may have made read-only."""
    if not folder.exists():
        return
    for here, dirs, _ in os.walk(folder):
        for name in dirs:
            os.chmod(os.path.join(here, name), stat.S_IRWXU)
    os.chmod(folder, stat.S_IRWXU)
    shutil.rmtree(folder)


def without_execute(tree):
    """Clears every execute bit of the files of tree, the disc as Windows reads it, and checks that
    none is left: Wine runs a file of this machine that it is handed when the file may be run
    (an execute bit and a #! line or an ELF header), whatever its name; no file of a Windows disc
    has a mode at all. A symbolic link there is an error (a Joliet tree has none)."""
    for here, dirs, files in os.walk(tree):
        for name in dirs + files:
            path = os.path.join(here, name)
            if os.path.islink(path):
                raise OSError(f"{path}: a symbolic link in the disc as Windows reads it")
            if name in files:
                os.chmod(path, 0o444)
            if stat.S_IMODE(os.lstat(path).st_mode) & 0o111 and name in files:
                raise OSError(f"{path}: still executable")


class Starts:
    """Every program that a command and all it starts run, as the kernel ran them: strace follows
    each process it forks and records each execve (successful or not), one file a process."""

    def __init__(self, folder):
        self.folder = Path(folder)

    def wrapper(self):
        """The command that runs another under the record (an empty record first)."""
        remove_tree(self.folder)
        self.folder.mkdir(parents=True)
        # -xx: every string in hexadecimal, so that any byte of a path reads back; -s: whole arguments.
        return ["strace", "--seccomp-bpf", "-f", "-ff", "-qq", "-xx", "-s", "4096", "-e", "trace=execve,execveat",
                "-e", "signal=none", "-o", str(self.folder / "process")]

    def started(self):
        """[(path, [arguments])] of every program a process of the run was turned into, in no
        particular order; path None for one started by its file descriptor (fexecve)."""
        starts = []
        for record in sorted(self.folder.iterdir()):
            for line in record.read_text("ascii", "replace").splitlines():
                call = EXEC_CALL.match(line)
                if call is None or call.group("result") != "0":
                    continue
                strings = [bytes.fromhex(x.replace("\\x", "")).decode("utf-8", "surrogateescape")
                           for x in STRING.findall(call.group("args"))]
                by_descriptor = call.group("call") == "execveat" and not call.group("args").startswith("AT_FDCWD")
                if by_descriptor or not strings:
                    starts.append((None, strings))
                else:
                    starts.append((strings[0], strings[1:]))
        if not starts:
            # At least the command itself starts: an empty record means strace could not follow it.
            raise OSError(f"no program start was recorded in {self.folder}: strace could not follow the run "
                          f"(is ptrace allowed here?)")
        return starts


EXEC_CALL = re.compile(r"^(?P<call>execve|execveat)\((?P<args>.*)\) = (?P<result>-?\d+)")
STRING = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')


def resolved(path, cwds):
    """The real path of a program started as path: an absolute one as it is; a relative one from the
    first of cwds where it is there (the folder each run started in, then the disc's root)."""
    if os.path.isabs(path):
        return os.path.realpath(path)
    for cwd in cwds:
        if os.path.exists(os.path.join(cwd, path)):
            return os.path.realpath(os.path.join(cwd, path))
    return None


def inside(path, folder):
    root = os.path.realpath(folder)
    return os.path.commonpath([path, root]) == root


def windows_starts(starts, disc, browser):
    """Why the Windows run started something it should not, or None. Wine's own programs, the
    recording browser, and under Wine the disc's Zomet.exe and startup.exe and Wine's programs in
    C:\\windows; nothing else, on this machine or under Wine (a program by a path of this
    machine, Z:\\..., another file of the disc)."""
    wine = {os.path.realpath(shutil.which("wine")), os.path.dirname(os.path.realpath(shutil.which("wineserver")))}
    programs = []
    for path, args in starts:
        real = resolved(path, [str(disc)]) if path is not None else None
        if real is None:
            return f"a program was started by a descriptor or a path try-disc cannot follow: {path!r} {args!r}"
        if real == os.path.realpath(browser.program):
            continue
        if real not in wine and os.path.dirname(real) not in wine:
            what = "a file of the disc" if inside(real, disc) else "a program of this machine"
            return f"{what} was started on this machine: {real}"
        if not os.path.basename(real).startswith("wine") or os.path.basename(real).startswith("wineserver"):
            continue
        # A Windows program: Wine's loader is started with its path, after the loader's own (the
        # preloader is given the loader first).
        program = next((a for a in args[1:] if not (a.startswith("/") and os.path.dirname(os.path.realpath(a))
                                                    in wine)), None)
        if program is None:
            continue
        known = program.lower() in (LETTER.lower() + r":\zomet.exe", LETTER.lower() + r":\startup.exe") or \
            re.match(r"(?i)c:\\windows\\", program)
        if not known and program.lower().startswith(LETTER.lower() + ":"):
            return f"a file of the disc other than Zomet.exe and startup.exe was started as a program under Wine: " \
                   f"{program}"
        if not known:
            return f"a program that is neither the disc's nor Wine's own was started under Wine: {program}"
        if not program.lower().startswith("c:") and program not in programs:
            programs.append(program)
    say("Windows: started under Wine: " + ", ".join(programs))
    return None


def linux_starts(starts, disc, cwd, browser, launchers):
    """Why the Linux run started a file of the disc besides its launchers, or None. The programs of
    this machine that autorun.sh uses (sh, uname, findmnt, ...) may start."""
    for path, args in starts:
        real = resolved(path, [str(cwd), str(disc)]) if path is not None else None
        if real is None:
            return f"a program was started by a descriptor or a path try-disc cannot follow: {path!r} {args!r}"
        if real == os.path.realpath(browser.program):
            continue
        if inside(real, disc) and real not in {os.path.realpath(p) for p in launchers}:
            return f"a file of the disc was started besides autorun.sh and korvan: {real}"
    return None


def give_handlers(prefix, extensions):
    """Has every file of the given extensions open in the browser (htmlfile: winebrowser, which hands
    it to xdg-open), in both registry views: on a user's Windows each kind the companion opens has
    a program that opens it, where this prefix would have none and Wine would try to run the file
    (error 193)."""
    prefix.set_html_association(more=["." + extension for extension in extensions])


def given(disc, cwd, address):
    """What the browser was given, as it sees it: (a web address, None) or (the file, None) when
    it names one that is there on the disc, or (None, why not)."""
    if re.match(r"(?i)https?://", address):
        return address, None
    path = urllib.parse.unquote(urllib.parse.urlsplit(address).path) if address.lower().startswith("file://") \
        else os.path.join(cwd, address)
    real, root = os.path.realpath(path), os.path.realpath(disc)
    if os.path.commonpath([real, root]) != root:
        return None, f"the browser was given {address!r}, which is not on the disc"
    if not os.path.isfile(real):
        return None, f"the browser was given {address!r}, which names no file of the disc"
    return Path(real), None


# The names a browser opens a file by as a page (of HTML, or of XHTML), whatever it holds.
PAGE_NAMES = {".html": page_links.HTML, ".htm": page_links.HTML, ".xhtml": page_links.XHTML,
              ".xht": page_links.XHTML}
# An HTTP type map: a web server's list of a page's variants (one "URI: NAME" a variant, with its
# language and type), which the server reads to choose one; a browser shows its text.
TYPE_MAP = re.compile(r"\s*URI:[ \t]*\S", re.IGNORECASE)
# How many meta refreshes a start page may lead on by before its picture is taken.
REFRESHES = 10


def not_a_page(page):
    """Why the file, which a browser opens by its name as a page, holds none, or None (a name of
    another kind: the browser shows what it holds by that name)."""
    kind = PAGE_NAMES.get(page.suffix.lower())
    if kind is None:
        return None
    text = page_links.page_text(page.read_bytes(), kind)[0]
    if TYPE_MAP.match(text):
        return (f"{page.name} is an HTTP type map (a web server's list of the page's variants, 'URI: ...'), not a "
                f"page: the browser shows its text")
    if not text.strip():
        return f"{page.name} is empty: the browser shows a blank page"
    if not text.lstrip().startswith("<"):
        return f"{page.name} holds no HTML (it does not begin with markup): the browser shows its bytes as text"
    return None


def shown_page(disc, page, side):
    """(the page the browser shows once the start page's meta refreshes have led on: a file of
    the disc, or a web address; None) or (None, why the start page, or one it leads on to, is
    no page or not on the disc)."""
    for _ in range(REFRESHES + 1):
        if not isinstance(page, Path):
            return page, None
        why = not_a_page(page)
        if why:
            return None, why
        kind = PAGE_NAMES.get(page.suffix.lower())
        address = page_links.page_refresh(page.read_bytes(), kind) if kind else None
        if not address:
            return page, None
        target = urllib.parse.urljoin(page.as_uri(), address.strip())
        say(f"{side}: {page.name} leads on to {address!r} (a meta refresh)")
        page, why = given(disc, "/", target)
        if why:
            return None, f"the start page leads on to {address!r} (a meta refresh): {why}"
    return None, f"the start page leads on by more than {REFRESHES} meta refreshes"


def browser_verdict(who, disc, starts, pictures, picture_name):
    side, launcher = who.split(": ")
    if not starts:
        return f"{launcher} started no browser"
    if len(starts) > 1:
        return f"{launcher} started the browser {len(starts)} times: {starts!r}"
    cwd, args = starts[0]
    if len(args) != 1:
        return f"{launcher} started the browser with {args!r}, not one address"
    say(f"{who}: the browser was given {args[0]!r}")
    TRIED.side(side)["given"] = args[0]
    page, why = given(disc, cwd, args[0])
    if page is not None:
        page, why = shown_page(disc, page, side)
    if page is not None and pictures is not None:
        picture(page, pictures / picture_name, side, launcher)
    return why


def picture(page, out, side, launcher):
    """Saves what Firefox on this machine shows of page (a file, or a web address) as the picture
    out, named for the launcher that opened it: it is not a picture of either system's browser."""
    if not isinstance(page, Path):
        say(f"{side}: no picture of {page} (a web address; try-disc does not go online)")
        return
    if out.exists():
        out.unlink()
    # A profile of its own each time: nothing of the user's Firefox is read or changed.
    with tempfile.TemporaryDirectory(prefix="try-disc-firefox-") as profile:
        run = subprocess.run([shutil.which("firefox"), "--headless", "--no-remote", "--profile", profile,
                              "--window-size=1024,768", "--screenshot", str(out), page.as_uri()],
                             capture_output=True, text=True, errors="replace", timeout=TIMEOUT,
                             env=dict(os.environ, MOZ_HEADLESS="1"))
    if run.returncode != 0 or not out.is_file():
        raise OSError(f"Firefox made no picture of {page}: {(run.stderr or run.stdout).strip()[-300:]}")
    say(f"{side}: picture of what {launcher} opened, as Firefox renders it: {out}")
    TRIED.pictures.append((out, f"{side}: what {launcher} opened, as Firefox renders it"))


def try_windows(disc, work, browser, label, pictures, extensions):
    """Runs Zomet.exe from disc, the image's Joliet tree; returns None or why it did not reach the
    content or started what it should not."""
    prefix = winebox.Prefix(str(work / "prefix"))
    give_handlers(prefix, extensions)
    prefix.set_cdrom_drives({LETTER: (str(disc), label)})
    program = LETTER + r":\Zomet.exe"
    say(f'Windows: {program} under Wine, from CD-ROM drive {LETTER}: labelled "{label}"')
    display = winebox.Display()
    starts = Starts(work / "windows-starts")

    def show(box):
        say(f'Windows: box "{box.title}": ' + (box.text or "(text not traced)").replace("\n", " | "))

    try:
        env = {"PATH": browser.path_env()}
        # Wine's own session (its server and services) is started first, outside the record: under
        # strace it would take ten seconds more. Every process of the run is then a process that
        # Zomet.exe's Wine forks, and the record holds it.
        prefix.start_server()
        # (Not through pipes: the session's processes would hold them open until the server ends.)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=dict(prefix.env, DISPLAY=display.name, **env),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=TIMEOUT)
        shots = str(pictures / "windows-box") if pictures is not None else None
        run = winebox.run_program(prefix, display, program, [], cwd=str(disc), extra_env=env, shots=shots,
                                  timeout=TIMEOUT, on_box=show, wrapper=starts.wrapper())
    finally:
        prefix.kill_server()
        display.close()
    say(f"Windows: Zomet.exe exit status {run.exit_code}")
    if run.timed_out:
        return f"Zomet.exe did not end within {TIMEOUT} s"
    # What was started comes first: a program of the disc that ran says more than what it showed.
    seen = starts.started()
    TRIED.side("Windows")["started"] = started_programs(seen)
    why = windows_starts(seen, disc, browser)
    if why:
        return why
    say("Windows: " + WINDOWS_ONLY)
    if run.boxes:
        return f"a box was shown: {run.boxes[0].title!r}: {run.boxes[0].text!r}"
    if run.exit_code != 0:
        return f"Zomet.exe ended with status {run.exit_code}"
    return browser_verdict("Windows: startup.exe", disc, browser.opened(), pictures, "zomet-opens.png")


def try_linux(disc, work, browser, pictures):
    """Runs the disc's autorun.sh (or, in a folder without one, its korvan) from disc, the Rock
    Ridge tree; returns None or why it did not reach the content or started what it should not."""
    autorun = disc / "autorun.sh"
    if autorun.is_file():
        if not os.access(autorun, os.X_OK):
            return "the disc's autorun.sh is not executable"
        say("Linux: the disc's autorun.sh, as a desktop starts it")
        command, cwd, who = [str(autorun)], work, "autorun.sh"
    elif (disc / "korvan").is_file():
        say("Linux: the disc's korvan in the disc's root (the disc has no autorun.sh)")
        command, cwd, who = ["./korvan", "/dev/cdrom", "./Korvan.cfg", "xdg-open"], disc, "korvan"
    else:
        return "the disc holds neither autorun.sh nor korvan"
    env = dict(os.environ, PATH=browser.path_env())
    # The user's choices of a browser would pass the recording one by; a desktop that starts
    # autorun.sh has a display (the recording browser needs none).
    for variable in ("KORVAN_BROWSER", "BROWSER"):
        env.pop(variable, None)
    if not env.get("DISPLAY") and not env.get("WAYLAND_DISPLAY"):
        env["DISPLAY"] = ":0"
    starts = Starts(work / "linux-starts")
    run = subprocess.run(starts.wrapper() + command, cwd=str(cwd), env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, errors="replace", timeout=TIMEOUT)
    for line in (run.stdout + run.stderr).splitlines():
        say("Linux: | " + line)
    say(f"Linux: {who} exit status {run.returncode}")
    opened = browser.wait(10)
    seen = starts.started()
    TRIED.side("Linux")["started"] = started_programs(seen)
    why = linux_starts(seen, disc, cwd, browser, [autorun, disc / "korvan"])
    if why:
        return why
    say("Linux: " + LINUX_ONLY)
    if run.returncode != 0:
        return f"{who} ended with status {run.returncode}"
    return browser_verdict("Linux: korvan", disc, opened, pictures, "korvan-opens.png")


def copy_folder(folder, added, windows, linux):
    """The disc of --folder, from the builder's listing of folder: the Windows tree without execute
    bits, the Linux tree with the folder's modes, each with the added files. Returns the problems
    of links the builder refuses (leading out of the folder, nowhere or into a loop), with no copy
    made; what the builder leaves out stays off."""
    listing = disc_folder.walk(folder)
    problems = [problem for entry in listing.entries for problem in disc_rules.link(entry)]
    if problems:
        return problems
    for tree, keep_modes in ((windows, False), (linux, True)):
        remove_tree(tree)
        tree.mkdir(parents=True)
        for entry in listing.entries:
            target = tree / entry.path
            if entry.kind == disc_folder.DIR:
                target.mkdir()
                continue
            shutil.copyfile(entry.source, target)
            os.chmod(target, stat.S_IMODE(entry.source_mode) if keep_modes else 0o444)
        for extra in added:
            shutil.copyfile(extra, tree / extra.name)
            os.chmod(tree / extra.name, stat.S_IMODE(extra.stat().st_mode) if keep_modes else 0o444)
    without_execute(windows)
    return []


def main():
    """try-disc: the run, then its verdict as JSON (--json) and on the proof sheet (--proof)."""
    a = arguments()
    TRIED.json = a.json
    status = run(a)
    word = {0: "pass", 1: "fail"}.get(status, "untried")
    if a.proof is not None:
        try:
            sheet = proof_sheet.read(a.proof)
            sheet["tried"] = {"verdict": word, "windows": TRIED.side("Windows"), "linux": TRIED.side("Linux"),
                              "pictures": [proof_sheet.picture(path, shows) for path, shows in TRIED.pictures]}
            proof_sheet.write(a.proof, sheet)
            say(f"the verdict and the pictures added to {a.proof}")
        except (OSError, ValueError) as e:
            say(f"{a.proof}: the verdict could not be added to the proof sheet: {e}")
            status = 2
    if a.json:
        data = {"tool": PROG, "version": outcome.VERSION, "status": status, "problems": [], "warnings": [],
                "verdict": word, "pictures": [{"path": str(path), "shows": shows} for path, shows in TRIED.pictures]}
        for name, side in TRIED.sides.items():
            data[name.lower()] = side
        if status != 0:
            data["problems"] = [{"path": str(a.image or a.folder), "message": side["reason"]}
                                for side in TRIED.sides.values() if side["reason"]] or \
                [{"path": str(a.image or a.folder), "message": "the disc could not be tried"}]
        sys.stdout.write(json.dumps(data, indent=2) + "\n")  # ASCII: an address that is no UTF-8 stays writable
    if TRIED.verdict is not None:
        say(TRIED.verdict)
    return status


def arguments():
    ap = argparse.ArgumentParser(prog=PROG, description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    ap.add_argument("image", type=Path, nargs="?", help="the disc image to try")
    ap.add_argument("--folder", type=Path, help="try a disc's folder instead of an image")
    ap.add_argument("--add", type=Path, action="append", default=[],
                    help="with --folder: a file for the disc's root (Zomet.exe, startup.exe, korvan of a build)")
    ap.add_argument("--label", help="with --folder: the disc's label (default: its Zomet.ini's VOLUME_ID)")
    ap.add_argument("--work", type=Path, default=ROOT / "build/try-disc",
                    help="folder for the extracted trees and the Wine prefix (kept for the next run)")
    ap.add_argument("--pictures", type=Path, help="save a picture of each page the browser was given here")
    ap.add_argument("--disc-check", type=Path, default=disccheck.DEFAULT,
                    help="with --folder and no --label: the disc-check program that reads its Zomet.ini")
    ap.add_argument("--json", action="store_true",
                    help="print one JSON object on standard output (docs/kit-output.schema.json); the lines go to "
                         "standard error")
    ap.add_argument("--proof", type=Path, metavar="IMAGE.proof.html",
                    help="add the verdict and the pictures to the proof sheet make-disc-image wrote")
    a = ap.parse_args()
    if (a.image is None) == (a.folder is None):
        ap.error("give an IMAGE or --folder DIR")
    if (a.add or a.label) and a.folder is None:
        ap.error("--add and --label go with --folder")
    if a.proof is not None and not a.proof.is_file():
        ap.error(f"--proof {a.proof}: no such file (make-disc-image writes IMAGE.proof.html beside the image)")
    return a


def run(a):
    """The disc tried: 0 when both launchers reached the content, 1 when either did not, 2 when it
    could not be tried."""

    missing = [t for t in ("xorriso", "strace") if shutil.which(t) is None] + winebox.missing_tools()
    if a.pictures is not None and shutil.which("firefox") is None:
        missing.append("firefox")
    if missing:
        say(f"missing tools: {' '.join(missing)} (run scripts/install-deps)")
        return 2
    work = a.work.resolve()
    work.mkdir(parents=True, exist_ok=True)
    pictures = a.pictures.resolve() if a.pictures is not None else None
    if pictures is not None:
        pictures.mkdir(parents=True, exist_ok=True)
    faults = {}
    try:
        browser = recording_browser.RecordingBrowser(work / "browser")
        if a.folder is not None:
            if not a.folder.is_dir():
                say(f"{a.folder}: no such folder")
                return 2
            windows_tree, linux_tree = work / "folder-windows", work / "folder"
            refused = copy_folder(a.folder, a.add, windows_tree, linux_tree)
            if refused:
                for problem in refused:
                    say(f"{a.folder}/{problem}")
                verdict("FAIL: " + "; ".join(map(str, refused)) + " (the image builder refuses it too)")
                return 1
            label = a.label or disccheck.check(windows_tree, a.disc_check).get("zomet.VOLUME_ID", b"").decode(
                "ascii", "replace")
            if not label:
                say("no --label, and the folder's Zomet.ini gives no VOLUME_ID")
                return 2
            say(f'{a.folder}: a copy as the disc, label "{label}"')
        else:
            if not a.image.is_file():
                say(f"{a.image}: no such image")
                return 2
            labels = disc_image.labels(a.image)
            if "joliet" not in labels:
                verdict(f"FAIL: {a.image} has no Joliet tree, so Windows would see no long names")
                return 1
            label = labels["joliet"]
            say(f'{a.image}: label "{label}"')
            windows_tree, linux_tree = work / "windows", work / "linux"
            remove_tree(windows_tree)
            disc_image.extract(a.image, windows_tree, joliet=True)
            without_execute(windows_tree)
        extensions = disccheck.check(windows_tree, a.disc_check)["companion.extensions"].decode("ascii").split()
        faults["Windows"] = try_windows(windows_tree, work, browser, label, pictures, extensions)
        browser.clear()
        if a.image is not None:
            remove_tree(linux_tree)
            disc_image.extract(a.image, linux_tree, joliet=False)
        faults["Linux"] = try_linux(linux_tree, work, browser, pictures)
    except (OSError, DiscError, subprocess.SubprocessError) as e:
        say(f"the disc could not be tried: {e}")
        return 2
    for who, why in faults.items():
        TRIED.side(who).update(reached=not why, reason=why or None)
    failed = {who: why for who, why in faults.items() if why}
    if failed:
        verdict("FAIL: " + "; ".join(f"{who}: {why}" for who, why in failed.items()))
        return 1
    verdict("PASS: Zomet.exe and korvan both reached the disc's content, and no other file of the disc was started")
    return 0
