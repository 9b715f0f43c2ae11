"""The listing of a disc: one walk of the publisher's folder (os.scandir, no copy) that says, for
every entry that goes on the disc, its path on the disc, where its bytes come from, its kind, size,
the mode the disc gives it and its modification time; and, for every entry that stays off, why.
The kit's own files (kit_files) join the listing as entries marked as the kit's. The rules (disc_rules) judge the listing; the builder writes exactly the listing
and compares the image with it. After the walk nothing looks at the publisher's folder again but
the writer, which reads the entries' bytes. A large folder is listed by a few processes at once
(the lstat of every entry is most of the walk's time); the listing is the same.

    listing = walk(folder)                       # raises DiscFolderError when folder is none
    listing = walk(folder, keep=[".git"])        # what left_out names, put on the disc all the same
    listing = listing.with_kit(kit_files.planned_kit(listing))  # for the rules, before the kit is made
    listing = listing.with_kit(kit_files.kit_entries(kit_folder))  # once the kit folder is written

The listing reads no page: which addresses the pages link is page_links', handed to the rules
beside the listing.
"""
from __future__ import annotations

import gc
import multiprocessing
import os
import signal
import stat
import sys
import time
from array import array
from concurrent.futures import ProcessPoolExecutor, TimeoutError as FutureTimeout
from concurrent.futures.process import BrokenProcessPool
from dataclasses import dataclass, field
from pathlib import Path

from .problems import DiscError, fold

# Kinds of entry. A symbolic link whose target lies inside the folder is listed as what it leads
# to (Windows sees no links on a disc: the target's content goes there); one that leads nowhere is
# DANGLING, one that leads to a folder that holds it (or to itself) is LOOP, one whose target lies
# outside the folder is OUTSIDE (and is not followed).
FILE, DIR, OTHER, DANGLING, LOOP, OUTSIDE = "file", "dir", "other", "dangling", "loop", "outside"

# Why an entry stays off the disc; the builder names every one on its "left out" line. Nothing else
# is left out: a page's own name may begin with a dot (operator/.html), and a page may link it.
LITTER = "what another system or tool keeps in a folder"
LEFTOVER = "an editor's leftover"

# The litter and the folders of other systems and tools, matched in any letter case: version
# control (.git, .svn, .hg), Finder and macOS volumes (.DS_Store, ._NAME, .Trashes, .fseventsd,
# .Spotlight-V100), macOS archives (__MACOSX), Explorer (Thumbs.db, ehthumbs.db, desktop.ini).
LITTER_NAMES = {fold(name) for name in (".git", ".svn", ".hg", ".DS_Store", ".Trashes", ".fseventsd",
                                         ".Spotlight-V100", "__MACOSX", "Thumbs.db", "ehthumbs.db", "desktop.ini")}
APPLE_DOUBLE = "._"
# Editors' leftovers: backups (NAME~), Emacs' autosaves and locks (#NAME#, .#NAME), Vim's swap
# files (.NAME.swp, .swo, .swn).
VIM_SWAP = (".swp", ".swo", ".swn")
# Desktops that follow the freedesktop.org autostart convention run these from a medium's root.
AUTOSTART_PROGRAMS = {".autorun", "autorun"}

# Rock Ridge keeps the modes the listing gives: everything readable by every user of the machine
# the disc is put into, and executable what the desktop and the user run.
DIR_MODE, FILE_MODE, PROGRAM_MODE = 0o755, 0o644, 0o755



AUTORUN_INF = "autorun.inf"


def read_by_rules(path):
    """The files of the root whose bytes the walk keeps for the rules (disc_rules reads no file
    itself): autorun.inf, whatever the case of its name (Windows opens it so)."""
    return fold(path) == fold(AUTORUN_INF)


class DiscFolderError(DiscError):
    """The folder is not there, or its walk could not go on."""


ENTRY_FIELDS = ("path", "source", "kind", "size", "mode", "mtime_ns", "kit", "link", "resolved", "source_mode")


class Entry:
    """One entry of the disc. A plain class with slots rather than a dataclass: the walk makes one
    for every file of the folder (100,000 and more), and a frozen dataclass costs several times as
    much to make. Entries compare and hash by their fields; nothing changes one once it is made."""
    __slots__ = ENTRY_FIELDS
    path: str  # on the disc, '/'-joined, below the root: "docs/index.html"
    source: str | None  # where the writer reads it: in the publisher's folder or the kit's; None if planned
    kind: str  # FILE, DIR, OTHER, DANGLING, LOOP or OUTSIDE
    size: int | None  # bytes of a file (what it leads to, for a link); None for a planned kit file
    mode: int  # permission bits the disc gives it
    mtime_ns: int | None  # the source's modification time; None for a planned kit file
    kit: bool  # one of the kit's own files
    link: str | None  # the text of the symbolic link it is reached through, if any
    resolved: str | None  # for a link: the real path it leads to (os.path.realpath)
    source_mode: int | None  # permission bits of the source (what it leads to); None if not known

    def __init__(self, path, source, kind, size, mode, mtime_ns, kit=False, link=None, resolved=None,
                 source_mode=None):
        self.path = path
        self.source = source
        self.kind = kind
        self.size = size
        self.mode = mode
        self.mtime_ns = mtime_ns
        self.kit = kit
        self.link = link
        self.resolved = resolved
        self.source_mode = source_mode

    def _fields(self):
        return (self.path, self.source, self.kind, self.size, self.mode, self.mtime_ns, self.kit, self.link,
                self.resolved, self.source_mode)

    def __eq__(self, other):
        if other.__class__ is not self.__class__:
            return NotImplemented
        return self._fields() == other._fields()

    def __hash__(self):
        return hash(self._fields())

    def __repr__(self):
        return "Entry(" + ", ".join(f"{name}={value!r}" for name, value in zip(ENTRY_FIELDS, self._fields())) + ")"


@dataclass(frozen=True)
class LeftOut:
    path: str  # the path it would have on the disc
    why: str  # LITTER or LEFTOVER
    files: int | None = None  # for a folder, the files it holds at any depth; None for a file


@dataclass
class Listing:
    root: Path  # the publisher's folder as given
    entries: list[Entry]  # by path: a folder before what it holds, names in code-point order
    left_out: list[LeftOut] = field(default_factory=list)
    texts: dict[str, bytes] = field(default_factory=dict)  # bytes of the files read_by_rules names
    replaced: list[Entry] = field(default_factory=list)  # the publisher's entries a kit file took the place of
    # The paths of the entries left_out names that walk's keep put on the disc all the same.
    kept: list[str] = field(default_factory=list)
    # (st_dev, st_ino) of every file of the publisher's that has other hard links (st_nlink > 1):
    # the writer stores the data of one file once, whatever the number of its names.
    hard: dict[str, tuple[int, int]] = field(default_factory=dict)
    _index: dict | None = field(default=None, init=False, repr=False, compare=False)

    @property
    def links_followed(self):
        """How many symbolic links of the folder the listing follows to content inside it."""
        return sum(1 for e in self.entries if e.link is not None and e.kind in (FILE, DIR))

    def autorun_inf(self):
        """The path of the root's autorun.inf, in whatever case its name is written, or None."""
        return next((p for p in self.texts if read_by_rules(p)), None)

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
        if any("/" in e.path for e in kit):
            kept = [e for e in self.entries if e.path not in taken]
            replaced = [e for e in self.entries if e.path in taken and not e.kit]
            return Listing(self.root, sorted(kept + kit, key=_order), self.left_out, self.texts, replaced,
                           self.kept, {p: ids for p, ids in self.hard.items() if p not in taken})
        # The kit's files are in the root (the usual case): the entries stay in their order, in one
        # run for each name of the root (it and what it holds), and each kit file goes before the
        # first run whose name comes after it, or in place of the run's first entry where it takes
        # that one's path. The index of the paths is this one's, changed where the kit is.
        entries, replaced, k = [], [], 0
        tops = [i for i, e in enumerate(self.entries) if "/" not in e.path]
        for start, end in zip(tops, tops[1:] + [len(self.entries)]):
            head = self.entries[start]
            while k < len(kit) and kit[k].path <= head.path:
                entries.append(kit[k])
                k += 1
            if head.path in taken:
                if not head.kit:
                    replaced.append(head)
                start += 1
            entries += self.entries[start:end]
        entries += kit[k:]
        listing = Listing(self.root, entries, self.left_out, self.texts, replaced, self.kept,
                          {p: ids for p, ids in self.hard.items() if p not in taken} if self.hard else {})
        paths = dict(self._paths())
        for path in taken:
            paths.pop(path, None)
        paths.update((e.path, e) for e in kit)
        listing._index = {"paths": paths}
        if "folders" in self._index:
            folders = dict(self._index["folders"])
            root = {name: e for name, e in folders.get("", {}).items() if name not in taken}
            root.update((e.path, e) for e in kit)
            folders[""] = root
            listing._index["folders"] = folders
        return listing

    def _paths(self):
        if self._index is None:
            self._index = {"paths": {e.path: e for e in self.entries}}
        return self._index["paths"]

    def _folders(self):
        self._paths()
        if "folders" not in self._index:
            folders = {}
            for e in self.entries:
                parent, _, name = e.path.rpartition("/")
                folders.setdefault(parent, {})[name] = e
            self._index["folders"] = folders
        return self._index["folders"]


def _order(entry):
    return entry.path.split("/")


def left_out(name):
    """Why an entry called name stays off the disc, or None: litter is litter wherever a copy put
    it, in the root or below."""
    if fold(name) in LITTER_NAMES or name.startswith(APPLE_DOUBLE):
        return LITTER
    if name.endswith("~") or (name.startswith("#") and name.endswith("#") and len(name) > 1) or \
            name.startswith(".#") or (name.startswith(".") and name.endswith(VIM_SWAP) and len(name) > 5):
        return LEFTOVER
    return None


def keeps(keep, path, name):
    """Whether keep (names and paths below the root, folded) puts the entry at path on the disc
    although left_out names it: by its name, or by its path, in any letter case."""
    return fold(name) in keep or fold(path) in keep


def files_in(source):
    """How many files a folder left out holds at any depth (links not followed), or None when
    source is no folder. What cannot be read is not counted."""
    try:
        if not stat.S_ISDIR(os.lstat(source).st_mode):
            return None
    except OSError:
        return None
    return sum(len(files) for _, _, files in os.walk(source))


def disc_mode(path, kind):
    """The mode the disc gives an entry of the publisher's: a folder's, a program's for the
    autostart programs of the root (AUTOSTART_PROGRAMS: a path of the root is its name), else a
    file's."""
    if kind == DIR:
        return DIR_MODE
    return PROGRAM_MODE if path in AUTOSTART_PROGRAMS else FILE_MODE


def _head(folder):
    """What the sources of the entries of folder (a path as pathlib writes it) begin with: it and a
    '/', nothing for the current folder; so that a source is the string of the Path it names."""
    if folder == ".":
        return ""
    return folder if folder.endswith("/") else folder + "/"


# One lstat a file (a system call each, and the costliest part of the walk) is most of the time
# the walk takes at a folder of many small files. Past SERIAL_ENTRIES entries listed, the walk
# lists the folders in a pool of up to WORKERS processes instead, each folder as soon as its
# parent is listed; a folder of more than SPLIT entries has its lstats shared among them in
# pieces of CHUNK names. Below, starting the pool would cost more than it saves.
SERIAL_ENTRIES = 5000
WORKERS = 4
SPLIT = 4096
CHUNK = 1024
# How long, in seconds, the walk waits for one listing of the pool's: a worker that dies ends the
# walk at once (BrokenProcessPool), one that does not answer after this.
LISTING_WAIT = 300
ENDING_WAIT = 5  # for a worker to end once it is told to
# While the pool works, the walk lets the pool's threads in this process (they hand the folders
# out and take the listings back) run this often, in seconds, rather than every 5 ms: else the
# walk waits for listings that are done.
SWITCH_INTERVAL = 0.0005
# The st_mode a folder's listing gives a name that lstat did not look at (it stays off the disc),
# and one that it could not (the OSError comes with the listing): modes of no kind of file.
NOT_LOOKED_AT, NOT_READ = 0, stat.S_IFMT(0o170000)


def _names(folder):
    """The names in folder, in code-point order."""
    with os.scandir(folder) as scan:
        return sorted([item.name for item in scan])


def _looked_at(folder, names, top):
    """The lstat of each of names in folder (top: the root), in this process or in one of the
    pool's: an array of st_mode, st_size, st_mtime_ns a name (st_mode NOT_LOOKED_AT for a name
    left out, NOT_READ for one lstat failed on), the OSErrors of those, (st_dev, st_ino) of
    each folder among them, both in the names' order, and (name, st_dev, st_ino) of each file among
    them with other hard links."""
    values, errors, folders, shared, head = array("q"), [], [], [], _head(folder)
    put, lstat, is_dir = values.extend, os.lstat, stat.S_ISDIR
    for name in names:
        if left_out(name):
            put((NOT_LOOKED_AT, 0, 0))
            continue
        try:
            info = lstat(head + name)
        except OSError as e:
            errors.append(e)
            put((NOT_READ, 0, 0))
            continue
        put((info.st_mode, info.st_size, info.st_mtime_ns))
        if is_dir(info.st_mode):
            folders.append((info.st_dev, info.st_ino))
        elif info.st_nlink > 1 and stat.S_ISREG(info.st_mode):
            shared.append((name, info.st_dev, info.st_ino))
    return values, errors, folders, shared


def _listed(folder):
    """A folder below the root, listed by one of the pool's processes: (names, their lstats), the
    lstats None when the folder is large enough to share them out; or the OSError that its
    listing raised, for the walk to raise when it comes to the folder."""
    try:
        names = _names(folder)
        return names, _looked_at(folder, names, False) if len(names) <= SPLIT else None
    except OSError as e:
        return e


class _Folder:
    """A folder of the walk's (its path, what its entries' sources begin with), listed already,
    being listed by the pool, or to list."""
    __slots__ = ("path", "head", "top", "listing", "future")

    def __init__(self, path, top=False):
        self.path, self.head, self.top, self.listing, self.future = path, _head(path), top, None, None


class _Lister:
    """The listings of the folders the walk comes to, in this process until the walk has listed
    SERIAL_ENTRIES entries, and from then on ahead of the walk by the pool."""

    def __init__(self):
        self.pool, self.waiting, self.count, self.interval = None, [], 0, None

    def ahead(self, path):
        """A folder the walk will come to (unless it is found a loop), listed ahead when the pool is
        there."""
        folder = _Folder(path)
        if self.pool is not None:
            folder.future = self._submit(_listed, path)
        else:
            self.waiting.append(folder)
        return folder

    def _submit(self, function, *args):
        try:
            return self.pool.submit(function, *args)
        except BrokenProcessPool:
            raise self._died(args[0]) from None

    def _died(self, folder):
        return DiscFolderError(f"a process that lists the folder's files died (near {folder}); the walk stopped: "
                               "run the build again (if this repeats, the machine may be short of memory)")

    def _result(self, future, folder):
        """What future gives, waited for at most LISTING_WAIT seconds."""
        try:
            return future.result(timeout=LISTING_WAIT)
        except BrokenProcessPool:
            raise self._died(folder) from None
        except FutureTimeout:
            raise DiscFolderError(f"{folder}: listing it took more than {LISTING_WAIT} s; the walk stopped "
                                  "(is the folder on a drive that does not answer?)") from None

    def listing(self, folder):
        """(names, (lstats, their errors, (st_dev, st_ino) of the folders among them)) of folder;
        raises the OSError its listing raised."""
        if folder.listing is not None:
            return folder.listing
        if folder.future is not None:
            got = self._result(folder.future, folder.path)
            if isinstance(got, OSError):
                raise got
            names, stats = got
        else:
            names, stats = _names(folder.path), None
            self.count += len(names)
            if self.pool is None and self.count > SERIAL_ENTRIES and (os.cpu_count() or 1) > 1:
                self._start()
        if stats is None:
            if self.pool is not None and len(names) > SPLIT:
                stats = array("q"), [], [], []
                parts = [self._submit(_looked_at, folder.path, names[i:i + CHUNK], folder.top)
                         for i in range(0, len(names), CHUNK)]
                for part in parts:
                    for whole, piece in zip(stats, self._result(part, folder.path)):
                        whole += piece
            else:
                stats = _looked_at(folder.path, names, folder.top)
        folder.listing = names, stats
        folder.future = None
        return folder.listing

    def _start(self):
        # fork: the processes need nothing but this module, and start at once (all of them, at the
        # first submit). A Ctrl-C on the terminal reaches them too: they leave it to the walk.
        self.before = set(multiprocessing.active_children())
        self.pool = ProcessPoolExecutor(min(WORKERS, os.cpu_count()), mp_context=multiprocessing.get_context("fork"),
                                        initializer=signal.signal, initargs=(signal.SIGINT, signal.SIG_IGN))
        self.interval = sys.getswitchinterval()
        sys.setswitchinterval(min(self.interval, SWITCH_INTERVAL))
        for folder in self.waiting:
            if folder.listing is None:
                folder.future = self._submit(_listed, folder.path)
        self.waiting = []

    def close(self):
        if self.pool is not None:
            # Told to end (what was not started is dropped), each worker ends once the folder at hand
            # is listed: it is waited for, ENDING_WAIT at the most, and only one still listing then
            # (a folder that does not answer) is ended. An idle worker is never killed: it holds the
            # pool's queue lock while it waits, and the others could then never read that they are
            # to end, nor the pool's own thread end, which the interpreter waits for at its exit.
            workers = set(multiprocessing.active_children()) - self.before  # the pool's: started by the walk
            self.pool.shutdown(wait=False, cancel_futures=True)
            deadline = time.monotonic() + ENDING_WAIT
            for worker in workers:
                worker.join(timeout=max(0.0, deadline - time.monotonic()))
            for worker in workers:
                if worker.is_alive():
                    worker.kill()
                    worker.join(timeout=ENDING_WAIT)
            sys.setswitchinterval(self.interval)


def walk(folder, keep=(), progress=None):
    """The listing of the publisher's folder. A symbolic link whose target lies inside the folder
    is followed; one that leads nowhere, into a loop or out of the folder is listed with its kind,
    not followed. keep: names, or paths below the folder ('/'-joined), of entries that left_out
    names and that go on the disc all the same (listing.kept), in any letter case. progress(entries
    listed so far), when given, is called at every folder. Raises DiscFolderError when folder is not
    a folder, OSError when a folder cannot be read."""
    root = Path(folder)
    try:
        top = os.stat(root)
    except OSError:
        top = None
    if top is None or not stat.S_ISDIR(top.st_mode):
        raise DiscFolderError(f"{root}: no such folder")
    entries, dropped, texts, kept, hard = [], [], {}, [], {}
    keep = {fold(k.strip("/")) for k in keep}
    inside = os.path.realpath(root)
    lister = _Lister()
    # Once an entry, so looked up once here.
    add = entries.append
    is_lnk, is_dir, is_reg = stat.S_ISLNK, stat.S_ISDIR, stat.S_ISREG

    def visit(here, prefix, chain):
        head = here.head
        if progress is not None:
            progress(len(entries))
        names, (values, errors, folders, shared) = lister.listing(here)
        errors = iter(errors)
        if shared:
            hard.update((prefix + name, (dev, ino)) for name, dev, ino in shared)
        # Each folder in it, to be listed ahead while the walk goes through the entries before it.
        below = iter([(lister.ahead(head + name), ids)
                      for name, ids in zip([n for n, m in zip(names, values[0::3]) if is_dir(m)], folders)])
        at_top = not prefix
        looked = iter(values)
        for name, mode, size, mtime_ns in zip(names, looked, looked, looked):
            path = prefix + name
            source = head + name
            link = resolved = None
            # A file reached without a link (most entries) goes straight to the end.
            if not is_reg(mode):
                own = None
                if mode == NOT_LOOKED_AT:
                    if not (keep and keeps(keep, path, name)):
                        dropped.append(LeftOut(path, left_out(name), files_in(source)))
                        continue
                    # Kept: looked at here, and listed as any other entry.
                    info = os.lstat(source)
                    mode, size, mtime_ns = info.st_mode, info.st_size, info.st_mtime_ns
                    own = (_Folder(source), (info.st_dev, info.st_ino)) if is_dir(mode) else None
                    if info.st_nlink > 1 and is_reg(mode):
                        hard[path] = info.st_dev, info.st_ino
                    kept.append(path)
                if mode == NOT_READ:
                    raise next(errors)
                kind = None
                if is_lnk(mode):
                    link, resolved = os.readlink(source), os.path.realpath(source)
                    try:
                        info = os.stat(source)
                        mode, size, mtime_ns = info.st_mode, info.st_size, info.st_mtime_ns
                    except FileNotFoundError:
                        kind = DANGLING
                    except OSError:
                        kind = LOOP
                    if kind is None and os.path.commonpath([inside, resolved]) != inside:
                        kind = OUTSIDE
                    if kind is None and is_dir(mode):
                        ids = info.st_dev, info.st_ino
                        sub = _Folder(source)
                        kind = LOOP if ids in chain else DIR
                elif is_dir(mode):
                    sub, ids = own or next(below)
                    kind = LOOP if ids in chain else DIR
                if kind == DIR:
                    add(Entry(path, source, DIR, None, DIR_MODE, mtime_ns, False, link, resolved, mode & 0o7777))
                    visit(sub, path + "/", chain | {ids})
                    continue
                if kind is None and not is_reg(mode):
                    kind = OTHER
                if kind is not None:
                    known = kind == OTHER
                    add(Entry(path, source, kind, None, disc_mode(path, kind), mtime_ns if known else None,
                              False, link, resolved, mode & 0o7777 if known else None))
                    continue
                # A link to a file inside the folder: listed as that file.
            add(Entry(path, source, FILE, size, disc_mode(path, FILE),
                      mtime_ns, False, link, resolved, mode & 0o7777))
            if at_top and read_by_rules(path):
                with open(source, "rb") as f:
                    texts[path] = f.read()

    # The walk makes an object or more for every entry and frees none: the collector's passes
    # over them, while it goes, would find nothing to free.
    collecting = gc.isenabled()
    gc.disable()
    try:
        visit(_Folder(str(root), top=True), "", frozenset({(top.st_dev, top.st_ino)}))
    finally:
        lister.close()
        if collecting:
            gc.enable()
    return Listing(root, entries, dropped, texts, kept=kept, hard=hard)
