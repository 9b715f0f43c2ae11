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
given. The verdict is what was seen: a launcher reached the content when it ended well, showed no
box, and the browser was given a web address or a file that is there on the disc. With --pictures,
a headless Firefox saves a picture of each page the browser was given (windows.png, linux.png)
and Wine's boxes are saved beside them.

Prints what each launcher did and a one-line verdict; exits 0 only when both reached the content,
1 when either did not (with the reason), 2 when the disc cannot be tried at all.
"""
import argparse
import os
import re
import shutil
import stat
import subprocess
import tempfile
import urllib.parse
from pathlib import Path

from . import PROJECT as ROOT
from . import disc_image, disccheck, recording_browser, winebox

PROG = "try-disc"
LETTER = "E"
TIMEOUT = 120


def say(text):
    print(f"{PROG}: {text}", flush=True)


def remove_tree(folder):
    """Removes an extracted tree, whose folders the image may have made read-only."""
    if not folder.exists():
        return
    for here, dirs, _ in os.walk(folder):
        for name in dirs:
            os.chmod(os.path.join(here, name), stat.S_IRWXU)
    os.chmod(folder, stat.S_IRWXU)
    shutil.rmtree(folder)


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


def browser_verdict(who, disc, starts, pictures):
    if not starts:
        return f"{who} started no browser"
    if len(starts) > 1:
        return f"{who} started the browser {len(starts)} times: {starts!r}"
    cwd, args = starts[0]
    if len(args) != 1:
        return f"{who} started the browser with {args!r}, not one address"
    say(f"{who}: the browser was given {args[0]!r}")
    page, why = given(disc, cwd, args[0])
    if page is not None and pictures is not None:
        picture(page, pictures / f"{who.split(':')[0].lower()}.png", who.split(":")[0])
    return why


def picture(page, out, who):
    """Saves what a browser shows of page (a file, or a web address) as the picture out."""
    if not isinstance(page, Path):
        say(f"{who}: no picture of {page} (a web address; try-disc does not go online)")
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
    say(f"{who}: picture of the page: {out}")


def try_windows(disc, work, browser, label, pictures):
    """Runs Zomet.exe from disc, the image's Joliet tree; returns None or why it did not reach the
    content."""
    prefix = winebox.Prefix(str(work / "prefix"))
    prefix.set_html_association()
    prefix.set_cdrom_drives({LETTER: (str(disc), label)})
    program = LETTER + r":\Zomet.exe"
    say(f'Windows: {program} under Wine, from CD-ROM drive {LETTER}: labelled "{label}"')
    display = winebox.Display()

    def show(box):
        say(f'Windows: box "{box.title}": ' + (box.text or "(text not traced)").replace("\n", " | "))

    try:
        shots = str(pictures / "windows-box") if pictures is not None else None
        run = winebox.run_program(prefix, display, program, [], cwd=str(disc),
                                  extra_env={"PATH": browser.path_env()}, shots=shots, timeout=TIMEOUT,
                                  on_box=show)
        # What startup.exe opened goes on through winebrowser, which may still be running.
        subprocess.run(["wineserver", "-w"], env=prefix.env)
    finally:
        prefix.kill_server()
        display.close()
    say(f"Windows: Zomet.exe exit status {run.exit_code}")
    if run.timed_out:
        return f"Zomet.exe did not end within {TIMEOUT} s"
    if run.boxes:
        return f"a box was shown: {run.boxes[0].title!r}: {run.boxes[0].text!r}"
    if run.exit_code != 0:
        return f"Zomet.exe ended with status {run.exit_code}"
    return browser_verdict("Windows: startup.exe", disc, browser.opened(), pictures)


def try_linux(disc, work, browser, pictures):
    """Runs the disc's autorun.sh (or, in a folder without one, its korvan) from disc, the Rock
    Ridge tree; returns None or why it did not reach the content."""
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
    env.pop("KORVAN_BROWSER", None)
    run = subprocess.run(command, cwd=str(cwd), env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, errors="replace", timeout=TIMEOUT)
    for line in (run.stdout + run.stderr).splitlines():
        say("Linux: | " + line)
    say(f"Linux: {who} exit status {run.returncode}")
    starts = browser.wait(10)
    if run.returncode != 0:
        return f"{who} ended with status {run.returncode}"
    return browser_verdict("Linux: korvan", disc, starts, pictures)


def copy_folder(folder, added, disc):
    """The disc of --folder: a copy of folder (symbolic links followed) with the added files."""
    remove_tree(disc)
    shutil.copytree(folder, disc)
    for extra in added:
        shutil.copy2(extra, disc / extra.name)


def main():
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
    a = ap.parse_args()
    if (a.image is None) == (a.folder is None):
        ap.error("give an IMAGE or --folder DIR")
    if (a.add or a.label) and a.folder is None:
        ap.error("--add and --label go with --folder")

    missing = [t for t in ("xorriso",) if shutil.which(t) is None] + winebox.missing_tools()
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
            windows_tree = linux_tree = work / "folder"
            copy_folder(a.folder, a.add, windows_tree)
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
                say(f"FAIL: {a.image} has no Joliet tree, so Windows would see no long names")
                return 1
            label = labels["joliet"]
            say(f'{a.image}: label "{label}"')
            windows_tree, linux_tree = work / "windows", work / "linux"
            remove_tree(windows_tree)
            disc_image.extract(a.image, windows_tree, joliet=True)
        faults["Windows"] = try_windows(windows_tree, work, browser, label, pictures)
        browser.clear()
        if a.image is not None:
            remove_tree(linux_tree)
            disc_image.extract(a.image, linux_tree, joliet=False)
        faults["Linux"] = try_linux(linux_tree, work, browser, pictures)
    except (OSError, disccheck.DiscCheckError, winebox.WineError, subprocess.SubprocessError) as e:
        say(f"the disc could not be tried: {e}")
        return 2
    failed = {who: why for who, why in faults.items() if why}
    if failed:
        say("FAIL: " + "; ".join(f"{who}: {why}" for who, why in failed.items()))
        return 1
    say("PASS: Zomet.exe and korvan both reached the disc's content")
    return 0
