"""The kit's own files: the one table of them (their names, modes, and what the rules say of a
publisher's file of the same name), the entries they take in the listing before they are written
(planned) and once they are (written), and the bytes the kit writes of its own: the programs copied
from the build, and the publisher's autorun.inf with CR LF line ends. The Linux way in
(linux_entry) writes the rest of them."""
from __future__ import annotations

import os
import re
import shutil
import stat
from dataclasses import dataclass
from operator import attrgetter
from pathlib import Path

from . import disc_folder
from .problems import DiscError, fold


@dataclass(frozen=True)
class KitFile:
    """One of the kit's own files in the disc's root, and what the rules say of a publisher's file
    of its name, which it would take the place of."""
    name: str
    program: bool  # executable on the disc
    # For a program the build copies from where it was built: the option that names it, the system
    # it is for ("Windows" or "Linux") and the CMake preset that builds it. None for the files the
    # kit writes (the Linux way in).
    option: str | None = None
    # What the rules say of a publisher's file of the name: "the disc folder holds NAME, which the
    # builder DOES; CURE".
    does: str = "writes itself"
    cure: str = "remove it from the folder"
    system: str | None = None
    preset: str | None = None

    @property
    def dest(self):
        """The attribute of the build's options that names the program (--korvan-aarch64: korvan_aarch64)."""
        return self.option[2:].replace("-", "_")


# The kit's own files: the one list of them. The instructions for Linux users are README.txt, or
# README-LINUX.txt beside a README.txt of the folder's own, which is kept (linux_readme); autoopen
# is written only where linux_entry has one to write and the folder has none of its own. The
# publisher's autorun.inf goes on the disc as the kit's copy with CR LF line ends.
README, README_BESIDE, AUTOOPEN = "README.txt", "README-LINUX.txt", "autoopen"
KIT_FILES = (
    KitFile("korvan", True, "--korvan", "puts on the disc itself (the build --korvan names)", system="Linux",
            preset="linux"),
    KitFile("Zomet.exe", False, "--zomet", "puts on the disc itself (the build --zomet names)", system="Windows",
            preset="windows-i686"),
    KitFile("startup.exe", False, "--startup",
            "puts on the disc itself (the default companion, or the program --startup names)",
            "for a companion of your own, remove it from the folder and give it as --startup FILE",
            system="Windows", preset="windows-i686"),
    KitFile("korvan-aarch64", True, "--korvan-aarch64", system="Linux", preset="linux-aarch64"),
    KitFile("autorun.sh", True),
    KitFile(README, False),
    KitFile(README_BESIDE, False, does="writes itself (the instructions for Linux users, beside the folder's own "
                                       "README.txt)"),
    KitFile(AUTOOPEN, False),
)
KIT = {kit_file.name: kit_file for kit_file in KIT_FILES}
PROGRAMS = tuple(k for k in KIT_FILES if k.option is not None)  # copied from the build
# The default startup.exe's FileDescription (COMPANION_DESCRIPTION in companion-win/CMakeLists.txt).
DEFAULT_COMPANION = "Disc content opener"
MAGIC = {"Windows": b"MZ", "Linux": b"\x7fELF"}


def require_program(kit_file, path):
    """path, checked to be a program for kit_file's system; raises DiscError naming the cure."""
    path = Path(path)
    if not path.is_file():
        raise DiscError(f"{kit_file.name} not found: {path} (build it first: cmake --preset {kit_file.preset} && "
                        f"cmake --build --preset {kit_file.preset})")
    magic = MAGIC[kit_file.system]
    with path.open("rb") as f:
        if f.read(len(magic)) != magic:
            raise DiscError(f"{kit_file.name} {path} is not a {kit_file.system} program")
    return path


def programs(options):
    """({name: path} of the programs the build copies, as options name them; [what is wrong with the
    others, one line each])."""
    found, problems = {}, []
    for kit_file in PROGRAMS:
        try:
            found[kit_file.name] = require_program(kit_file, getattr(options, kit_file.dest))
        except DiscError as e:
            problems.append(str(e))
    return found, problems


def write_copies(kit, listing, programs):
    """Writes into the kit's folder the programs copied from the build and the disc's autorun.inf
    with its LF line ends made CR LF (autorun_crlf); the Linux way in (linux_entry) writes the rest."""
    kit.mkdir()
    for kit_file in PROGRAMS:
        shutil.copyfile(programs[kit_file.name], kit / kit_file.name)
        (kit / kit_file.name).chmod(kit_mode(kit_file.name))
    name = listing.autorun_inf()
    if name is not None:
        (kit / name).write_bytes(autorun_crlf(listing.texts[name])[0])


def linux_readme(listing):
    """The name of the kit's instructions for Linux users: README.txt, unless the folder holds one
    of its own (in any letter case, as Windows would see it: it is kept as it is), then
    README-LINUX.txt."""
    own = any(fold(n) == fold(README) and not e.kit for n, e in listing.children("").items())
    return README_BESIDE if own else README


# How Windows reads autorun.inf: after a byte-order mark as UTF-16 (either byte order) or UTF-8,
# else in the ANSI code page of the user's Windows, which the rules take to be windows-1252.
AUTORUN_MARKS = ((b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be"), (b"\xef\xbb\xbf", "utf-8"))
ANSI = "cp1252"


def autorun_encoding(data):
    """(byte-order mark, encoding) of autorun.inf's bytes as Windows reads them; the mark is b""
    for ANSI text."""
    return next(((mark, code) for mark, code in AUTORUN_MARKS if data.startswith(mark)), (b"", ANSI))


def autorun_crlf(data):
    """(autorun.inf's bytes with each LF line end made CR LF in the file's own encoding, how many
    were made): Windows reads it with CR LF ends; every other byte stays as it is."""
    mark, code = autorun_encoding(data)
    if not code.startswith("utf-16"):
        return re.subn(rb"(?<!\r)\n", b"\r\n", data)
    if len(data) % 2:
        return data, 0  # not whole UTF-16: the rules refuse it
    text, made = re.subn("(?<!\r)\n", "\r\n", data[len(mark):].decode(code, "surrogatepass"))
    return (mark + text.encode(code, "surrogatepass"), made) if made else (data, 0)


def kit_mode(name):
    """The mode the disc gives the kit's file of this name (the CR LF copy of autorun.inf: a file's)."""
    return disc_folder.PROGRAM_MODE if name in KIT and KIT[name].program else disc_folder.FILE_MODE


def planned_kit(listing, autoopen=False, sizes=None):
    """The kit's entries the builder will write for this listing, before it writes them (no size,
    no time): the programs, the Linux way in (autoopen only when autoopen is true: linux_entry
    writes one only where it has one to write, and none beside the folder's own) and the CR LF
    copy of a publisher's autorun.inf. sizes: {name: bytes} of those the builder knows before it
    writes them (the programs), for the estimate of the image."""
    names = [k.name for k in KIT_FILES if k.name not in (README, README_BESIDE, AUTOOPEN)]
    names.append(linux_readme(listing))
    if autoopen and listing.get(AUTOOPEN) is None:
        names.append(AUTOOPEN)
    if listing.autorun_inf():
        names.append(listing.autorun_inf())
    sizes = sizes or {}
    return [disc_folder.Entry(n, None, disc_folder.FILE, sizes.get(n), kit_mode(n), None, kit=True) for n in names]


def kit_entries(kit_folder):
    """The entries of the files in the kit's folder, as they are there."""
    entries = []
    with os.scandir(kit_folder) as scan:
        for item in sorted(scan, key=attrgetter("name")):
            info = item.stat(follow_symlinks=False)
            entries.append(disc_folder.Entry(item.name, str(Path(kit_folder) / item.name), disc_folder.FILE,
                                             info.st_size, kit_mode(item.name), info.st_mtime_ns, kit=True,
                                             source_mode=stat.S_IMODE(info.st_mode)))
    return entries
