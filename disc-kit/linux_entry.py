"""The disc's way in on Linux: what the image builder adds to an assembled disc folder so that a
Linux machine of either architecture, or one where nothing on the disc can run, reaches the
content.

write_linux_entry(staging, korvan_aarch64, reading) puts into the folder, beside the korvan already there:
  korvan-aarch64  the launcher for 64-bit ARM machines;
  autorun.sh      the desktop's autorun program, from autorun.sh.in: it starts the korvan for
                  `uname -m` and, where none runs, opens the content address itself, with the
                  same opener (KORVAN_BROWSER, or the first of the desktop's openers); the
                  address and, when it is a file of the disc, disc-check's korvan.target are
                  written into it;
  autoopen        unless the folder has its own: when the address names a file of the disc, that
                  relative path, for desktops that open a medium's file without running anything;
  README.txt      the one command a user types where no desktop offers to run autorun.sh.
The address is the one korvan hands to the browser, as disc-check (the launchers' own readers)
reads the disc's Korvan.cfg: reading is disc-check's report of the publisher's folder, which the
builder runs once and hands over; nothing here reads Korvan.cfg itself. It returns that address.
Raises LinuxEntryError, with the reason, when the folder already holds one of those files or
korvan cannot read its Korvan.cfg.
"""
import os
import re
import shutil
from pathlib import Path

KIT = Path(__file__).resolve().parent
TEMPLATE = KIT / "autorun.sh.in"
WRITTEN = ("korvan-aarch64", "autorun.sh", "README.txt")
SCHEME = re.compile(rb"[A-Za-z][A-Za-z0-9+.-]*:")

README = """\
This disc opens its content on Windows and on Linux.

Linux: if your desktop does not offer to run the disc's autorun program when the disc is
inserted, type this in a terminal:

    sh /media/$USER/{label}/autorun.sh

(/media/$USER/{label} is where most desktops mount this disc; if yours mounts it elsewhere, use
that folder.) It starts the disc's launcher, or, where that cannot run, opens the disc's content
with your desktop's default application.
"""


class LinuxEntryError(Exception):
    pass


def shell_quoted(value):
    """value as one word of a POSIX shell: inside single quotes nothing is special, and a single
    quote is closed, escaped and reopened."""
    return b"'" + value.replace(b"'", b"'\\''") + b"'"


def disc_file(staging, address):
    """True when address is a relative path to a regular, non-executable file inside the folder
    (what a desktop accepts in autoopen)."""
    if not address or SCHEME.match(address) or address.startswith(b"/") or b"\r" in address:
        return False
    if b".." in address.split(b"/"):
        return False
    root = os.path.realpath(staging)
    path = os.path.realpath(os.path.join(os.fsencode(root), address))
    if os.path.commonpath([os.fsencode(root), path]) != os.fsencode(root):
        return False
    return os.path.isfile(path) and not os.stat(path).st_mode & 0o111


def write_linux_entry(staging, korvan_aarch64, reading):
    staging = Path(staging)
    present = [name for name in WRITTEN if os.path.lexists(staging / name)]
    if present:
        raise LinuxEntryError(f"the disc folder holds {', '.join(present)}, which the builder writes "
                              f"itself: remove {'it' if len(present) == 1 else 'them'} from the folder")
    if reading.get("korvan.status") == b"-2" or "korvan.url" not in reading:
        raise LinuxEntryError(f"korvan cannot read the disc's Korvan.cfg: "
                              f"{reading.get('korvan.message', b'').decode('latin-1')}")
    address = reading["korvan.url"]
    label = reading.get("zomet.VOLUME_ID", b"").decode("latin-1") or "LABEL"

    shutil.copyfile(korvan_aarch64, staging / "korvan-aarch64")
    # Whether the address is a file of the disc is korvan's rule, which disc-check applies.
    target = reading.get("korvan.target", b"") if reading.get("korvan.kind") == b"file" else b""
    template = TEMPLATE.read_bytes()
    for field in (b"@ADDRESS@", b"@TARGET@"):
        if template.count(field) != 1:
            raise LinuxEntryError(f"{TEMPLATE}: expected one {field.decode()}")
    (staging / "autorun.sh").write_bytes(
        template.replace(b"@ADDRESS@", shell_quoted(address)).replace(b"@TARGET@", shell_quoted(target)))
    for name in ("korvan-aarch64", "autorun.sh"):
        (staging / name).chmod(0o755)
    # A publisher's own autoopen (an autostart file of its own choosing) goes on the disc as it is.
    if os.path.lexists(staging / "autoopen"):
        print("make-disc-image: the disc folder's own autoopen is kept; none is written from the address")
    elif disc_file(staging, address):
        (staging / "autoopen").write_bytes(address + b"\n")
        (staging / "autoopen").chmod(0o644)
    (staging / "README.txt").write_text(README.format(label=label))
    (staging / "README.txt").chmod(0o644)
    return address
