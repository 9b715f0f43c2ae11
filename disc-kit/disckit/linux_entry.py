"""The disc's way in on Linux: what the image builder adds to an assembled disc folder so that a
Linux machine of either architecture, or one where nothing on the disc can run, reaches the
content.

write_linux_entry(kit, listing, reading, autoopen) puts into the kit's folder, beside the korvans
already there (kit_files), what goes on the disc with them (listing is the disc's listing,
disc_folder's, which says what the publisher's folder holds):
  autorun.sh      the desktop's autorun program, from autorun.sh.in: it starts the korvan for
                  `uname -m` and, where none runs, opens the content address itself, with the
                  same opener (KORVAN_BROWSER, or the first of the desktop's openers); the
                  address and, when it is a file of the disc, disc-check's korvan.target are
                  written into it;
  autoopen        unless the folder has its own: autoopen, the file of the disc korvan's address
                  names (disc_rules.autoopen, from disc-check's korvan.target), for desktops that
                  open a medium's file without running anything;
  README.txt      the one command a user types where no desktop offers to run autorun.sh; named
                  README-LINUX.txt where the folder has a README.txt of its own, which is kept
                  (kit_files.linux_readme).
The address is the one korvan hands to the browser, as disc-check (the launchers' own readers)
reads the disc's Korvan.cfg: reading is disc-check's report of the publisher's folder, which the
builder runs once and hands over; nothing here reads Korvan.cfg itself.
A folder that already holds one of those files is refused by the rules (disc_rules), before
this is asked. Raises LinuxEntryError, with the reason, when korvan cannot read its Korvan.cfg.
"""
import re
from pathlib import Path

from . import disccheck, kit_files
from .problems import DiscError, shown

KIT = Path(__file__).resolve().parent
TEMPLATE = KIT / "autorun.sh.in"

README = """\
This disc opens its content on Windows and on Linux.

Linux: if your desktop does not offer to run the disc's autorun program when the disc is
inserted, type this in a terminal:

    sh /media/$USER/{label}/autorun.sh

(/media/$USER/{label} is where most desktops mount this disc; if yours mounts it elsewhere, use
that folder.) It starts the disc's launcher, or, where that cannot run, opens the disc's content
with your desktop's default application.
"""


class LinuxEntryError(DiscError):
    pass


PRINTABLE = re.compile(rb"[\x20-\x7e]+")


def shell_quoted(value):
    """value as one word of a POSIX shell, in ASCII only: printable ASCII inside single quotes
    (where nothing is special; a single quote is closed, escaped and reopened), every other byte
    as an octal escape of printf, whose output the shell takes as it stands ("$(printf '\\303')"):
    a shell that reads its script in the user's locale (yash) cannot read a byte that the locale
    does not hold. The value holds no line feed (the rules refuse control characters in an
    address)."""
    parts = []
    at = 0
    for match in PRINTABLE.finditer(value):
        if match.start() > at:
            parts.append(escaped(value[at:match.start()]))
        parts.append(b"'" + match.group().replace(b"'", b"'\\''") + b"'")
        at = match.end()
    if at < len(value):
        parts.append(escaped(value[at:]))
    return b"".join(parts) or b"''"


def escaped(data):
    return b"\"$(printf '" + b"".join(b"\\%03o" % byte for byte in data) + b"')\""


FIELD = re.compile(rb"@([A-Z]+)@")


def filled(template, values):
    """The template's text with each @NAME@ replaced by values[NAME], in one pass: a value is
    never searched again, so an address that holds "@TARGET@" stays that text. Each field must
    stand in the template exactly once, and no other @NAME@ may."""
    text = template.read_bytes()
    names = FIELD.findall(text)
    if sorted(names) != sorted(values):
        raise LinuxEntryError(f"{template}: expected one each of "
                              f"{', '.join('@' + n.decode() + '@' for n in values)}, found "
                              f"{', '.join('@' + n.decode() + '@' for n in names) or 'none'}")
    return FIELD.sub(lambda match: values[match.group(1)], text)


def write_linux_entry(kit, listing, reading, autoopen=None):
    """Writes autorun.sh, the instructions for Linux users and, when autoopen names a file, autoopen
    into the kit's folder kit, beside the programs kit_files.write_copies put there."""
    staging = Path(kit)
    if reading.get("korvan.status") == disccheck.KORVAN_UNREADABLE or "korvan.url" not in reading:
        raise LinuxEntryError(f"korvan cannot read the disc's Korvan.cfg: "
                              f"{shown(reading.get('korvan.message', b''))}")
    address = reading["korvan.url"]
    label = reading.get("zomet.VOLUME_ID", b"").decode("ascii", "replace") or "LABEL"
    # Whether the address is a file of the disc is korvan's rule, which disc-check applies.
    target = reading.get("korvan.target", b"") if reading.get("korvan.kind") == b"file" else b""
    written = {"autorun.sh": filled(TEMPLATE, {b"ADDRESS": shell_quoted(address), b"TARGET": shell_quoted(target),
                                          b"BYTES": str(len(address) + len(target)).encode()}),
               kit_files.linux_readme(listing): README.format(label=label).encode()}
    # A publisher's own autoopen (an autostart file of its own choosing) goes on the disc as it is.
    if autoopen is not None and listing.get(kit_files.AUTOOPEN) is None:
        written[kit_files.AUTOOPEN] = autoopen + b"\n"
    for name, data in written.items():
        (staging / name).write_bytes(data)
        (staging / name).chmod(kit_files.kit_mode(name))

