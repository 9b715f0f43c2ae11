"""The listing of a disc: one walk of the publisher's folder (os.scandir, no copy) that says, for
every entry that goes on the disc, its path on the disc, where its bytes come from, its kind, size,
the mode the disc gives it and its modification time; and, for every entry that stays off, why.
The kit's own files (the launchers, the companion, the Linux way in, the CR LF copy of
autorun.inf) join the listing as entries marked as the kit's, read from a small folder of the
kit's own files. The rules (disc_rules) judge the listing; the builder writes exactly the listing
and compares the image with it. After the walk nothing looks at the publisher's folder again but
the writer, which reads the entries' bytes.

    listing = walk(folder)                       # raises DiscFolderError when folder is none
    listing = listing.with_kit(planned_kit(listing))   # for the rules, before the kit is made
    listing = listing.with_kit(kit_entries(kit_folder))            # once the kit folder is written
"""
from __future__ import annotations

import os
import stat
from dataclasses import dataclass, field
from pathlib import Path

import page_links

# Kinds of entry. A symbolic link whose target lies inside the folder is listed as what it leads
# to (Windows sees no links on a disc: the target's content goes there); one that leads nowhere is
# DANGLING, one that leads to a folder that holds it (or to itself) is LOOP, one whose target lies
# outside the folder is OUTSIDE (and is not followed).
FILE, DIR, OTHER, DANGLING, LOOP, OUTSIDE = "file", "dir", "other", "dangling", "loop", "outside"

# Why an entry stays off the disc; the builder names every one on its "left out" line.
HIDDEN = "a dot-file or an editor's leftover"
LITTER = "a file the operating system left"

# What Finder, Explorer and macOS archives leave in a folder (matched in any letter case), besides
# dot-files such as .DS_Store and ._NAME, which are HIDDEN anyway.
LITTER_NAMES = {"thumbs.db", "desktop.ini", "__macosx", "ehthumbs.db"}
# Desktops that follow the freedesktop.org autostart convention look for these in a medium's root.
AUTOSTART = {".autorun", ".autoopen", "autorun", "autoopen"}
AUTOSTART_PROGRAMS = {".autorun", "autorun"}

# Rock Ridge keeps the modes the listing gives: everything readable by every user of the machine
# the disc is put into, and executable what the desktop and the user run.
DIR_MODE, FILE_MODE, PROGRAM_MODE = 0o755, 0o644, 0o755

# The kit's own files, by their names in the disc's root. The builder copies the launchers and the
# companion; linux_entry writes the Linux way in (autoopen only where it has one to write); the
# publisher's autorun.inf goes on the disc as the kit's copy with CR LF line ends.
PROGRAMS = ("korvan", "Zomet.exe", "startup.exe")
LINUX_ENTRY = ("korvan-aarch64", "autorun.sh", "README.txt", "autoopen")
AUTORUN_INF = "autorun.inf"
KIT_PROGRAMS = {"korvan", "korvan-aarch64", "autorun.sh"}


# Pages and style sheets, whose links the rules follow (disc_links).
LINKING = (".html", ".htm", ".css")


def read_by_rules(path):
    """The files whose bytes the walk keeps for the rules (disc_rules reads no file itself):
    autorun.inf in the root, whatever the case of its name (Windows opens it so). Of the pages and
    style sheets (LINKING) it keeps only the addresses they refer to (page_links)."""
    return path.lower() == AUTORUN_INF


class DiscFolderError(Exception):
    pass


@dataclass(frozen=True)
class Entry:
    path: str  # on the disc, '/'-joined, below the root: "docs/index.html"
    source: Path | None  # where the writer reads it: the publisher's folder or the kit's; None if planned
    kind: str  # FILE, DIR, OTHER, DANGLING or LOOP
    size: int | None  # bytes of a file (what it leads to, for a link); None for a planned kit file
    mode: int  # permission bits the disc gives it
    mtime_ns: int | None  # the source's modification time; None for a planned kit file
    kit: bool = False  # one of the kit's own files
    link: str | None = None  # the text of the symbolic link it is reached through, if any
    resolved: str | None = None  # for a link: the real path it leads to (os.path.realpath)
    source_mode: int | None = None  # permission bits of the source (what it leads to); None if not known


@dataclass(frozen=True)
class LeftOut:
    path: str  # the path it would have on the disc
    why: str  # HIDDEN or LITTER


@dataclass
class Listing:
    root: Path  # the publisher's folder as given
    entries: list[Entry]  # by path: a folder before what it holds, names in code-point order
    left_out: list[LeftOut] = field(default_factory=list)
    texts: dict[str, bytes] = field(default_factory=dict)  # bytes of the files read_by_rules names
    links: dict[str, list[str]] = field(default_factory=dict)  # each page's and style sheet's addresses
    replaced: list[Entry] = field(default_factory=list)  # the publisher's entries a kit file took the place of
    _index: dict | None = field(default=None, init=False, repr=False, compare=False)

    @property
    def links_followed(self):
        """How many symbolic links of the folder the listing follows to content inside it."""
        return sum(1 for e in self.entries if e.link is not None and e.kind in (FILE, DIR))

    def autorun_inf(self):
        """The path of the root's autorun.inf, in whatever case its name is written, or None."""
        return next((p for p in self.texts if p.lower() == AUTORUN_INF), None)

    def get(self, path):
        """The entry at path on the disc, or None."""
        return self._paths().get(path)

    def children(self, folder):
        """{name: entry} of what the folder at path folder ("" for the root) holds on the disc."""
        return self._folders().get(folder, {})

    def with_kit(self, kit):
        """This listing with the kit's entries, each in place of a publisher's entry of its path."""
        kit = sorted(kit, key=_order)
        taken = {e.path for e in kit}
        kept = [e for e in self.entries if e.path not in taken]
        replaced = [e for e in self.entries if e.path in taken and not e.kit]
        if any("/" in e.path for e in kit):
            return Listing(self.root, sorted(kept + kit, key=_order), self.left_out, self.texts, self.links,
                           replaced)
        # The kit's files are in the root (the usual case): each goes just before the first entry
        # that comes after it, so the publisher's entries need no new sort.
        entries, k = [], 0
        for e in kept:
            top = e.path.partition("/")[0]
            while k < len(kit) and (kit[k].path < top or (kit[k].path == top and top != e.path)):
                entries.append(kit[k])
                k += 1
            entries.append(e)
        entries += kit[k:]
        return Listing(self.root, entries, self.left_out, self.texts, self.links, replaced)

    def _paths(self):
        if self._index is None:
            paths = {e.path: e for e in self.entries}
            folders = {}
            for e in self.entries:
                parent, _, name = e.path.rpartition("/")
                folders.setdefault(parent, {})[name] = e
            self._index = {"paths": paths, "folders": folders}
        return self._index["paths"]

    def _folders(self):
        self._paths()
        return self._index["folders"]


def _order(entry):
    return entry.path.split("/")


def left_out(name, top):
    """Why an entry called name (in the root when top) stays off the disc, or None."""
    if name.lower() in LITTER_NAMES:
        return LITTER
    if top and name in AUTOSTART:
        return None
    if name.startswith(".") or name.endswith("~") or (name.startswith("#") and name.endswith("#")):
        return HIDDEN
    return None


def disc_mode(path, kind):
    if kind == DIR:
        return DIR_MODE
    return PROGRAM_MODE if path in AUTOSTART_PROGRAMS else FILE_MODE


def walk(folder, reads=read_by_rules):
    """The listing of the publisher's folder. A symbolic link whose target lies inside the folder
    is followed; one that leads nowhere, into a loop or out of the folder is listed with its kind,
    not followed. Raises DiscFolderError when folder is not a folder, OSError when a folder cannot
    be read."""
    root = Path(folder)
    try:
        top = os.stat(root)
    except OSError:
        top = None
    if top is None or not stat.S_ISDIR(top.st_mode):
        raise DiscFolderError(f"{root}: no such folder")
    entries, dropped, texts, pages = [], [], {}, []
    inside = os.path.realpath(root)

    def visit(directory, prefix, chain):
        with os.scandir(directory) as scan:
            found = sorted(scan, key=lambda e: e.name)
        for item in found:
            path = prefix + item.name
            why = left_out(item.name, not prefix)
            if why:
                dropped.append(LeftOut(path, why))
                continue
            info = item.stat(follow_symlinks=False)
            link = resolved = None
            kind = None
            if stat.S_ISLNK(info.st_mode):
                link, resolved = os.readlink(item.path), os.path.realpath(item.path)
                try:
                    info = os.stat(item.path)
                except FileNotFoundError:
                    kind = DANGLING
                except OSError:
                    kind = LOOP
                if kind is None and os.path.commonpath([inside, resolved]) != inside:
                    kind = OUTSIDE
            if kind is None:
                if stat.S_ISDIR(info.st_mode):
                    kind = LOOP if (info.st_dev, info.st_ino) in chain else DIR
                elif stat.S_ISREG(info.st_mode):
                    kind = FILE
                else:
                    kind = OTHER
            known = kind in (FILE, DIR, OTHER)
            entries.append(Entry(path, Path(item.path), kind, info.st_size if kind == FILE else None,
                                 disc_mode(path, kind), info.st_mtime_ns if known else None,
                                 link=link, resolved=resolved,
                                 source_mode=stat.S_IMODE(info.st_mode) if known else None))
            if kind == FILE and reads(path):
                texts[path] = Path(item.path).read_bytes()
            if kind == FILE and path.lower().endswith(LINKING):
                pages.append((path, item.path))
            if kind == DIR:
                visit(item.path, path + "/", chain | {(info.st_dev, info.st_ino)})

    visit(root, "", frozenset({(top.st_dev, top.st_ino)}))
    return Listing(root, entries, dropped, texts, page_links.read(pages))


def kit_mode(name):
    return PROGRAM_MODE if name in KIT_PROGRAMS else FILE_MODE


def planned_kit(listing, autoopen=False, sizes=None):
    """The kit's entries the builder will write for this listing, before it writes them (no size,
    no time): the programs, the Linux way in (autoopen only when autoopen is true: linux_entry
    writes one only where it has one to write, and none beside the folder's own) and the CR LF
    copy of a publisher's autorun.inf. sizes: {name: bytes} of those the builder knows before it
    writes them (the programs), for the estimate of the image."""
    names = list(PROGRAMS) + [n for n in LINUX_ENTRY if n != "autoopen"]
    if autoopen and listing.get("autoopen") is None:
        names.append("autoopen")
    if listing.autorun_inf():
        names.append(listing.autorun_inf())
    sizes = sizes or {}
    return [Entry(n, None, FILE, sizes.get(n), kit_mode(n), None, kit=True) for n in names]


def kit_entries(kit_folder):
    """The entries of the files in the kit's folder, as they are there."""
    entries = []
    with os.scandir(kit_folder) as scan:
        for item in sorted(scan, key=lambda e: e.name):
            info = item.stat(follow_symlinks=False)
            entries.append(Entry(item.name, Path(item.path), FILE, info.st_size, kit_mode(item.name),
                                 info.st_mtime_ns, kit=True, source_mode=stat.S_IMODE(info.st_mode)))
    return entries
