"""Running Windows programs under Wine the way a user's machine would: in a prefix of our own, with
CD-ROM drives made from folders, on an X display of our own, with every message box seen, read,
photographed and closed.

Used by try-disc (an image or a disc's folder as a labelled CD-ROM drive), by the Wine suites of
Zomet.exe and of the default startup.exe, and by the benchmark.

How Wine is driven, and why:
- A drive letter is a symlink dosdevices/x: to a folder. Its type comes from HKLM\\Software\\Wine\\Drives,
  written in the 64-bit view (/reg:64): in a prefix that also runs 32-bit programs the default would be
  the 32-bit view, which the mount manager never reads. A CD-ROM's volume label is the first line of
  the folder's .windows-label. Types and labels are read when the wine server starts, so the server is
  restarted after every change of the drives, and only then.
- Message boxes need an X display; without one MessageBoxA returns at once, which must never pass for
  a box that was shown. We start our own Xvfb (it picks a free display number itself) and tell Wine
  not to expect a window manager (X11 Driver Managed=N), so that Wine draws the title bars itself and
  a screenshot shows the title.
- A box's title is the X window's name; its text comes from the msgbox debug channel on standard error
  (traced as the box initialises, before it is mapped, so it is there once the window is visible).
"""
import ctypes
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

from .problems import DiscError

WINE_TRACE = re.compile(r"^[0-9a-f]{4}:(trace|fixme|err|warn):")
WINE_ERROR = re.compile(r"^[0-9a-f]{4}:err:")
MSGBOX_TRACE = re.compile(r"^[0-9a-f]{4}:trace:msgbox:MSGBOX_OnInit (L\".*)$")
REQUIRED_TOOLS = ("wine", "wineserver", "wineboot", "Xvfb", "xdotool", "xwininfo", "import")


class WineError(DiscError):
    pass


# How long a tool of Wine's or of the display's may take: a call that takes longer is stuck, and
# the run says so in one line. Making a prefix (wineboot -i) takes about 20 s, a box's picture or a
# window search well under a second.
TOOL_WAIT = 60
PREFIX_WAIT = 300


def tool(cmd, wait=TOOL_WAIT, **kwargs):
    """subprocess.run(cmd, **kwargs), ended after wait seconds with a WineError naming the tool."""
    try:
        return subprocess.run(cmd, timeout=wait, **kwargs)
    except subprocess.TimeoutExpired:
        raise WineError(f"{cmd[0]} gave no answer within {wait} s: stopped ({' '.join(cmd[1:3])} ...)") from None


def missing_tools():
    return [t for t in REQUIRED_TOOLS if shutil.which(t) is None]


def decode_debugstr(text):
    """The text of a Wine debug string L"..."; fails on one that Wine cut short (it appends ...)."""
    if not text.startswith('L"'):
        raise WineError("not a wide debug string: %r" % text)
    out = []
    i = 2
    while i < len(text):
        c = text[i]
        if c == '"':
            if text[i + 1 :].strip():
                raise WineError("message box text was cut by the debug channel: %r" % text)
            return "".join(out)
        if c == "\\":
            e = text[i + 1]
            if e in "nrt":
                out.append({"n": "\n", "r": "\r", "t": "\t"}[e])
                i += 2
            elif e in '\\"':
                out.append(e)
                i += 2
            elif e == "x":
                m = re.match(r"[0-9a-fA-F]{2,4}", text[i + 2 :])
                out.append(chr(int(m.group(0), 16)))
                i += 2 + len(m.group(0))
            elif re.match(r"[0-9a-fA-F]{4}", text[i + 1 :]):
                # A wide character outside printable ASCII: a backslash and four hex digits.
                out.append(chr(int(text[i + 1 : i + 5], 16)))
                i += 5
            elif e.isdigit():
                m = re.match(r"[0-7]{1,3}", text[i + 1 :])
                out.append(chr(int(m.group(0), 8)))
                i += 1 + len(m.group(0))
            else:
                raise WineError("unknown escape in %r" % text)
        else:
            out.append(c)
            i += 1
    raise WineError("unterminated debug string: %r" % text)


def _end_with_parent():
    # An Xvfb outlives a test killed by its timeout unless the kernel ends it with us.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Display:
    """An Xvfb of our own on a free display number."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            start_new_session=True,
            preexec_fn=_end_with_parent,
        )
        os.close(write_end)
        with os.fdopen(read_end) as f:
            ready = select.select([f], [], [], TOOL_WAIT)[0]
            number = f.readline().strip() if ready else ""
        if not number:
            self.proc.kill()
            self.proc.wait(TOOL_WAIT)
            raise WineError("Xvfb did not start" + ("" if ready else f" within {TOOL_WAIT} s"))
        self.name = ":" + number
        # The root window is "visible" too and matches every search: keep it out.
        out = tool(["xwininfo", "-root"], env=dict(os.environ, DISPLAY=self.name), capture_output=True,
                   text=True, check=True).stdout
        self.root = str(int(re.search(r"Window id: (0x[0-9a-f]+)", out).group(1), 16))

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(TOOL_WAIT)

    def xdotool(self, *args):
        r = tool(["xdotool", *args], env=dict(os.environ, DISPLAY=self.name), capture_output=True, text=True)
        return r.returncode, r.stdout

    def visible_windows(self):
        # '.*' also matches windows with an empty name; --maxdepth 1: top-level windows only.
        _, out = self.xdotool("search", "--onlyvisible", "--maxdepth", "1", "--name", ".*")
        return [w for w in out.split() if w != self.root]

    def window_name(self, wid):
        _, out = self.xdotool("getwindowname", wid)
        return out.rstrip("\n")

    def screenshot(self, wid, path):
        tool(
            ["import", "-window", wid, "-strip", path],
            env=dict(os.environ, DISPLAY=self.name),
            check=True,
            capture_output=True,
        )

    def press(self, wid, key):
        """Presses key in the window until it goes away (the first press can arrive before Wine has
        taken the focus); fails after a few seconds."""
        for _ in range(20):
            self.xdotool("windowfocus", wid, "key", key)
            for _ in range(10):
                if wid not in self.visible_windows():
                    return
                time.sleep(0.05)
        raise WineError("window %s did not close on %s" % (wid, key))


# Files of a made prefix that Wine only reads (nearly all of its size): a copy of the prefix shares
# them by hard links, so that a prefix for each of several workers is a copy of the rest, not a new
# prefix.
SHARED_SUFFIXES = (".dll", ".exe", ".drv", ".sys", ".ocx", ".cpl", ".acm", ".tlb", ".nls", ".ttf", ".ax",
                   ".ds", ".vxd", ".com", ".mui", ".dll16", ".exe16")


def _copy_prefix(template, path):
    """Copies the made prefix template to path: folders and links as they are, the files Wine only
    reads as hard links, every other file (the registry, win.ini, ...) as a copy of its own."""
    partial = path + ".part"
    shutil.rmtree(partial, ignore_errors=True)
    for folder, dirs, files in os.walk(template):
        target = os.path.join(partial, os.path.relpath(folder, template))
        os.makedirs(target, exist_ok=True)
        for name in dirs + files:
            source, copy = os.path.join(folder, name), os.path.join(target, name)
            if os.path.islink(source):
                os.symlink(os.readlink(source), copy)
            elif name in files:
                if name.lower().endswith(SHARED_SUFFIXES):
                    os.link(source, copy)
                else:
                    shutil.copy2(source, copy)
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(folder, d))]
    os.rename(partial, path)


class Prefix:
    """A Wine prefix of our own, made once and reused. With template (a Prefix made before), a new
    prefix is a copy of it (_copy_prefix) rather than made anew; the template must not be used to
    run programs while copies are made of it."""

    def __init__(self, path, template=None):
        self.path = os.path.abspath(path)
        self.env = dict(os.environ)
        self.env.update(
            WINEPREFIX=self.path,
            WINEDEBUG="-all",
            # No Mono or Gecko installers: nothing here needs them, and they would ask for a download.
            WINEDLLOVERRIDES="mscoree,mshtml=",
        )
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        with open(self.path + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if template is not None and not os.path.exists(os.path.join(self.path, "system.reg")):
                shutil.rmtree(self.path, ignore_errors=True)
                _copy_prefix(template.path, self.path)
            if not os.path.exists(os.path.join(self.path, "system.reg")):
                # It takes about 20 s, once: say so rather than wait in silence.
                sys.stderr.write("making a Wine prefix in %s (the first run only; about 20 s)\n" % self.path)
                sys.stderr.flush()
                self.run_quiet(["wineboot", "-i"])
                self.run_quiet(["wineserver", "-w"])
                self.reg_add(r"HKCU\Software\Wine\X11 Driver", "Managed", "N")
                self.run_quiet(["wineserver", "-w"])

    def run_quiet(self, cmd):
        r = tool(cmd, PREFIX_WAIT, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            raise WineError("%s failed (%d): %s" % (" ".join(cmd), r.returncode, r.stderr[-2000:]))

    def reg_add(self, key, name, value):
        self.run_quiet(["wine", "reg", "add", key, "/v", name, "/d", value, "/f", "/reg:64"])

    def set_classes(self, classes):
        """Sets the default value of each key of classes ({key below HKEY_CLASSES_ROOT: value}) in
        both registry views, for 32- and 64-bit programs: one import a view, however many keys (each
        start of Wine's reg takes seconds). Done again only when classes differ from the last call's."""
        stamp = os.path.join(self.path, "classes")
        text = "".join('[HKEY_CLASSES_ROOT\\%s]\r\n@="%s"\r\n\r\n' % (key, value.replace("\\", "\\\\").replace('"', '\\"'))
                       for key, value in sorted(classes.items()))
        if os.path.exists(stamp) and open(stamp, encoding="utf-8").read() == text:
            return
        folder = os.path.join(self.path, "drive_c")
        with open(os.path.join(folder, "classes.reg"), "w", encoding="utf-8", newline="") as f:
            f.write("REGEDIT4\r\n\r\n" + text)
        for view in ("/reg:64", "/reg:32"):
            r = subprocess.run(["wine", "reg", "import", "classes.reg", view], cwd=folder, env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace",
                               timeout=120)
            if r.returncode != 0:
                raise WineError("wine reg import %s failed (%d): %s" % (view, r.returncode, r.stderr[-2000:]))
        self.run_quiet(["wineserver", "-w"])
        with open(stamp, "w", encoding="utf-8") as f:
            f.write(text)

    def set_html_association(self, more=()):
        """Has .html and .htm files (and the extensions of more) open in the browser, as on a user's
        machine. Wine maps them to htmlfile (winebrowser, which hands the address to xdg-open) only
        through its HTML engine, which these prefixes leave out."""
        self.set_classes({extension: "htmlfile" for extension in (".html", ".htm", *more)})

    def unix_path(self, windows_path):
        """The host path of C:\\... in this prefix (other letters resolve through dosdevices)."""
        drive, rest = windows_path[0].lower(), windows_path[2:].lstrip("\\")
        base = os.path.realpath(os.path.join(self.path, "dosdevices", drive + ":"))
        return os.path.join(base, *[p for p in rest.split("\\") if p])

    def set_cdrom_drives(self, drives):
        """drives: {letter: (folder, label)}. Makes each letter a CD-ROM drive showing folder with that
        label; a label of None makes a drive without a medium (its folder must not exist, so the
        drive's link leads nowhere and every volume query fails). Restarts the wine server only
        when the drives differ from the last call's."""
        dosdevices = os.path.join(self.path, "dosdevices")
        layout = []
        for letter, (folder, label) in sorted(drives.items()):
            folder = os.path.abspath(folder)
            if label is None:
                if os.path.lexists(folder):
                    raise WineError("%s must not exist: it stands for the medium of an empty drive" % folder)
            else:
                os.makedirs(folder, exist_ok=True)
                label_file = os.path.join(folder, ".windows-label")
                if not os.path.exists(label_file) or open(label_file).read() != label + "\n":
                    with open(label_file, "w") as f:
                        f.write(label + "\n")
            link = os.path.join(dosdevices, letter.lower() + ":")
            if os.path.islink(link) and os.readlink(link) != folder:
                os.remove(link)
            if not os.path.islink(link):
                os.symlink(folder, link)
            layout.append("%s=%s|%s" % (letter.lower(), folder, label))
        stamp = os.path.join(self.path, "cdrom-drives")
        text = "\n".join(layout) + "\n"
        if os.path.exists(stamp) and open(stamp).read() == text:
            return False
        for letter in sorted(drives):
            self.reg_add(r"HKLM\Software\Wine\Drives", letter.lower() + ":", "cdrom")
        self.kill_server()
        with open(stamp, "w") as f:
            f.write(text)
        return True

    def start_server(self):
        """Keeps the wine server up between runs, so that each run starts in well under a second; it
        still ends by itself a minute after the last run, should kill_server never come."""
        tool(["wineserver", "-p60"], env=self.env, check=True)

    def kill_server(self):
        tool(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        tool(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)


class Box:
    def __init__(self, title, text, screenshot):
        self.title, self.text, self.screenshot = title, text, screenshot

    def __repr__(self):
        return "Box(title=%r, text=%r)" % (self.title, self.text)


class Run:
    def __init__(self, exit_code, boxes, stderr, timed_out, wine_errors=()):
        self.exit_code, self.boxes, self.stderr, self.timed_out = exit_code, boxes, stderr, timed_out
        self.wine_errors = list(wine_errors)  # Wine's own err: lines, which stderr leaves out


def run_program(prefix, display, windows_program, args, cwd, extra_env, shots, key="Return", timeout=30,
                on_box=None, wrapper=()):
    """Runs windows_program (a Windows path in the prefix) with args under Wine, from the host folder
    cwd, on display. Every window that becomes visible is taken as a message box: its title is read,
    a PNG of it is saved as shots-N.png (when shots is not None), on_box(box) is called, and key closes
    it. Returns a Run with the exit code, the boxes in order (with their texts from the msgbox
    channel), and standard error without Wine's own debug lines. wrapper: a command that runs Wine
    (try-disc's recorder of every program started), whose exit code is then the run's."""
    env = dict(prefix.env, DISPLAY=display.name, WINEDEBUG="-all,trace+msgbox")
    env.update(extra_env)
    err_path = os.path.join(prefix.path + "-stderr.txt")
    boxes = []
    seen = set()
    timed_out = False
    with open(err_path, "wb") as err:
        proc = subprocess.Popen(
            [*wrapper, "wine", windows_program, *args],
            cwd=cwd,
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=None if on_box else subprocess.DEVNULL,
            stderr=err,
            start_new_session=True,
        )
        deadline = time.monotonic() + timeout
        while proc.poll() is None:
            if time.monotonic() > deadline:
                timed_out = True
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(TOOL_WAIT)
                break
            for wid in display.visible_windows():
                if wid in seen:
                    continue
                seen.add(wid)
                time.sleep(0.3)  # let Wine paint it before the picture is taken
                title = display.window_name(wid)
                shot = None
                if shots is not None:
                    shot = "%s-%d.png" % (shots, len(boxes) + 1)
                    display.screenshot(wid, shot)
                texts = msgbox_texts(open(err_path, "rb").read())
                box = Box(title, texts[len(boxes)] if len(texts) > len(boxes) else None, shot)
                boxes.append(box)
                if on_box:
                    on_box(box)
                display.press(wid, key)
            time.sleep(0.05)
    raw = open(err_path, "rb").read()
    texts = msgbox_texts(raw)
    for i, box in enumerate(boxes):
        box.text = texts[i] if i < len(texts) else None
    # A box traced but never seen on the display would mean MessageBoxA did not really show it.
    for text in texts[len(boxes) :]:
        boxes.append(Box(None, text, None))
    stderr = "".join(
        line for line in raw.decode("latin-1").splitlines(keepends=True) if not WINE_TRACE.match(line)
    )
    errors = [line for line in raw.decode("latin-1").splitlines() if WINE_ERROR.match(line)]
    return Run(proc.returncode, boxes, stderr, timed_out, errors)


def msgbox_texts(raw):
    texts = []
    for line in raw.decode("latin-1").splitlines():
        m = MSGBOX_TRACE.match(line)
        if m:
            texts.append(decode_debugstr(m.group(1)))
    return texts
