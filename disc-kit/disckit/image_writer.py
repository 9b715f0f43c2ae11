"""The image written from the listing: the writer (xorriso) started on the disc's entries where
they are, its dates set in the written directories, the image's SHA-256 and its two trees read back
and compared with the listing while it is written.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import threading
import time

from . import disc_image
from . import disc_folder
from . import disc_rules
from .problems import PROG, DiscError


KINDS = {disc_folder.DANGLING: "a symbolic link to a file or folder that is not there",
         disc_folder.LOOP: "a symbolic link to a folder that holds it",
         disc_folder.OTHER: "neither a file nor a folder"}


def compare_trees(listing, rock, joliet):
    """Stops naming the first entry of the listing that the image's Rock Ridge or Joliet tree
    (disc_image.trees) does not hold under its own name, whole (all of a file's bytes) and, for
    Rock Ridge, with its mode; or the first entry of a tree that the listing does not hold."""
    size = {e.path: e.size if e.kind == disc_folder.FILE else 0 for e in listing.entries}
    kinds = {e.path: ("d" if e.kind == disc_folder.DIR else "-", size[e.path]) for e in listing.entries}
    modes = {e.path: (kinds[e.path][0], e.mode, size[e.path]) for e in listing.entries}
    for wanted, got, what in ((modes, rock, "Linux"), (kinds, joliet, "Windows")):
        for path in sorted(set(wanted) | set(got)):
            if wanted.get(path) == got.get(path):
                continue
            if path in wanted and path in got and got[path][0] == wanted[path][0]:
                if got[path][-1] != wanted[path][-1]:
                    raise DiscError(f"{path}: {what} would see {got[path][-1]:,} bytes of its {wanted[path][-1]:,}")
                raise DiscError(f"{path}: Linux would see it with the mode {got[path][1]:04o}, not "
                                f"{wanted[path][1]:04o}")
            if path in wanted:
                renamed = sorted(p for p in got if p not in wanted and os.path.dirname(p) == os.path.dirname(path))
                seen = f"would see it as {renamed[0]}" if renamed else "would not see it"
                raise DiscError(f"{path}: {what} {seen} on the disc")
            raise DiscError(f"{path}: {what} would see a file that the disc's folder does not hold")


def whole_folders(listing):
    """The folders the writer is given whole (it reads them itself, as it reads a folder it is
    handed): those that hold, at any depth, only files and folders of the publisher's that the
    listing takes as they are: no symbolic link, nothing left out, no kit file. Each is the topmost
    such folder below the root; the root never is (the kit's files go there). In a folder of
    100,000 pages this is what lets the writer go as fast as on a folder it is given whole; the
    read-back still compares every entry with the listing."""
    unclean = set()

    def mark(path):
        while path and path not in unclean:
            unclean.add(path)
            path = path.rpartition("/")[0]

    for entry in listing.entries:
        if entry.link is not None or entry.kit or entry.kind not in (disc_folder.FILE, disc_folder.DIR):
            mark(entry.path if entry.kind == disc_folder.DIR else entry.path.rpartition("/")[0])
    for entry in listing.left_out:
        mark(entry.path.rpartition("/")[0])
    whole, inside = set(), None
    for entry in listing.entries:  # a folder comes before what it holds
        if inside is not None and entry.path.startswith(inside):
            continue
        inside = None
        if entry.kind == disc_folder.DIR and entry.path not in unclean:
            whole.add(entry.path)
            inside = entry.path + "/"
    return whole


def path_list(listing, folder_source, whole):
    """The writer's list of what goes on the disc, one quoted pathspec a line (DISC_PATH=SOURCE):
    a folder of whole (whole_folders) from where it is, with all it holds; every other file from
    where the listing reads it, every other folder as a copy of an empty one (folder_source), so
    that the disc holds exactly the listing's entries. Yields it in pieces."""
    def escaped(path):
        # In a pathspec, "=" splits target from source; a backslash escapes it, in either part.
        return os.fsencode(path).replace(b"\\", b"\\\\").replace(b"=", b"\\=")

    def quoted(word):
        # Inside single quotes nothing is special; a single quote is written between double ones.
        return b"\"'\"".join(b"'" + piece + b"'" for piece in word.split(b"'"))

    folder = escaped(folder_source)
    lines = []
    inside = None  # the folder of whole that the entries at hand lie in
    for entry in listing.entries:
        if inside is not None and entry.path.startswith(inside):
            continue
        inside = None
        if entry.path in whole:
            source = escaped(entry.source)
            inside = entry.path + "/"
        else:
            source = folder if entry.kind == disc_folder.DIR else escaped(entry.source)
        lines.append(quoted(escaped("/" + entry.path) + b"=" + source) + b"\n")
        if len(lines) == 4096:
            yield b"".join(lines)
            lines = []
    yield b"".join(lines)


def writable(listing):
    """Stops at the first entry that is neither a file nor a folder."""
    for entry in listing.entries:
        if entry.kind not in (disc_folder.FILE, disc_folder.DIR):
            raise DiscError(f"{entry.source}: {KINDS[entry.kind]}, which the builder cannot put on the disc")


# Above this many entries of a kind whose source has other permission bits than the disc gives,
# the writer sets the mode of every entry of that kind (about a second for 100,000 entries) rather
# than of each named one.
MANY_MODES = 1000


def source_modes(listing, whole):
    """(entry, the permission bits the writer finds on its source) for every file and folder of the
    listing: a file's own; a folder's own where it is given whole or lies in one that is (the writer
    reads it), else those of the empty folder it is written as a copy of (DIR_MODE)."""
    inside = None
    for entry in listing.entries:
        if inside is not None and not entry.path.startswith(inside):
            inside = None
        if inside is None and entry.path in whole:
            inside = entry.path + "/"
        if entry.kind == disc_folder.FILE:
            yield entry, entry.source_mode
        elif entry.kind == disc_folder.DIR:
            yield entry, entry.source_mode if inside is not None else disc_folder.DIR_MODE


def mode_options(listing, whole):
    """What gives every entry the listing's mode: the writer keeps a source's permission bits, so
    only the entries whose source has others are named (none, in a folder of usual modes); when
    there are many, every folder or file gets DIR_MODE or FILE_MODE first. Gives the mkisofs options
    and the commands that follow them."""
    usual = {disc_folder.DIR: disc_folder.DIR_MODE, disc_folder.FILE: disc_folder.FILE_MODE}
    flag = {disc_folder.DIR: "-dir-mode", disc_folder.FILE: "-file-mode"}
    differ = {kind: [] for kind in usual}
    for entry, mode in source_modes(listing, whole):
        if mode != entry.mode:
            differ[entry.kind].append(entry)
    options, named = [], []
    for kind, entries in differ.items():
        if len(entries) > MANY_MODES:
            options += [flag[kind], f"{usual[kind]:04o}"]
            entries = [e for e in entries if e.mode != usual[kind]]
        named += entries
    by_mode = {}
    for entry in named:
        by_mode.setdefault(entry.mode, []).append("/" + entry.path)
    commands = ["-iso_rr_pattern", "off"]
    for mode, paths in sorted(by_mode.items()):
        commands += ["-chmod", f"{mode:04o}", *paths, "--"]
    return options, commands


def written(image):
    """How many bytes of the image the writer has written (it writes it from the start to the end,
    once)."""
    try:
        return image.stat().st_size
    except FileNotFoundError:
        return 0


class Follower(threading.Thread):
    """Reads the image while the writer writes it, once ready is set (the image's dates are set
    then, in its first sectors), so that its SHA-256 is ready when the writer is done and no byte
    is read twice."""

    def __init__(self, image, writer, ready):
        super().__init__(daemon=True)
        self.image, self.writer, self.ready = image, writer, ready
        self.digest, self.done, self.error = hashlib.sha256(), 0, None

    def run(self):
        try:
            self.ready.wait()  # the TreeReader sets it, whatever becomes of the writer
            if not self.image.exists():
                return
            with self.image.open("rb") as f:
                while True:
                    chunk = f.read(1 << 22)
                    if chunk:
                        self.digest.update(chunk)
                        self.done += len(chunk)
                    elif self.writer.poll() is not None:
                        chunk = f.read()
                        if not chunk:
                            return
                        self.digest.update(chunk)
                        self.done += len(chunk)
                    else:
                        time.sleep(0.02)
        except OSError as e:
            self.error = e


class TreeReader(threading.Thread):
    """Sets every date of the image's trees to date as soon as the writer has written them (before
    the files' data), then reads the two trees and compares them with the listing
    (compare_trees) there and then: a mismatch is known when the writer ends. ready is set once
    the dates are set, or once nothing more can be done."""

    def __init__(self, image, writer, listing, date, ready):
        super().__init__(daemon=True)
        self.image, self.writer, self.listing, self.date, self.ready = image, writer, listing, date, ready
        self.error, self.mismatch, self.areas = None, None, []

    def wait(self, end):
        while written(self.image) < end and self.writer.poll() is None:
            time.sleep(0.01)

    def run(self):
        try:
            while not self.image.exists() and self.writer.poll() is None:
                time.sleep(0.02)
            self.areas = disc_image.set_dates(self.image, self.date, self.wait)
            self.ready.set()
            trees = disc_image.trees(self.image, self.wait)
        except Exception as e:  # noqa: BLE001 - told only if the writer succeeded, in the build's words
            self.error = e
            return
        finally:
            self.ready.set()
        try:
            compare_trees(self.listing, *trees)
        except DiscError as e:
            self.mismatch = e


class Progress:
    """One line on a terminal, rewritten in place: how much of the image is written. Shown only when
    standard output is a terminal and the work has gone on for DISC_PROGRESS_AFTER seconds (2 unless
    set); put away before anything else is printed."""

    def __init__(self, what, total):
        self.what, self.total = what, max(total, 1)
        self.start = time.monotonic()
        self.after = float(os.environ.get("DISC_PROGRESS_AFTER", "2"))
        self.on = sys.stdout.isatty()
        self.shown = False

    def show(self, written, final=False):
        if not self.on or time.monotonic() - self.start < self.after:
            return
        total = written if final else max(self.total, written)
        percent = 100 if final else min(99, written * 100 // total)
        sys.stdout.write(f"\r\x1b[K{PROG}: writing {self.what}: {written / 1e6:.1f} of {total / 1e6:.1f} MB "
                         f"({percent}%)")
        sys.stdout.flush()
        self.shown = True

    def close(self, written):
        if self.shown:
            self.show(written, final=True)
            sys.stdout.write("\r\x1b[K")
            sys.stdout.flush()


def expected_size(listing):
    """The size of the image, for the progress line: the rules' estimate (disc_rules.estimated_size)."""
    return disc_rules.estimated_size(listing)


class ImageWriter:
    """Writes exactly the listing as the image, straight from where its entries are (nothing is
    copied), with the listing's modes, every date at date and owner and group 0, and reads it back
    while it is written: its labels must be label and its two trees must hold exactly the listing.
    The writer runs from start() on, beside whatever the build does meanwhile; watch() follows it
    (after start(), once the build has forked what it forks), finish() waits for it, writes the image's SHA-256 to IMAGE.sha256 (`sha256sum -c` form) and returns it; stop() ends
    it early. A failed or stopped image is removed."""

    def __init__(self, listing, label, date, image, work):
        self.listing, self.label, self.date, self.image, self.work = listing, label, date, image, work
        self.digest_file = image.with_name(image.name + ".sha256")
        self.writer = None

    def start(self):
        listing, image, date = self.listing, self.image, self.date
        xorriso = shutil.which("xorriso")
        if xorriso is None:
            raise DiscError("xorriso is not installed (run scripts/install-deps)")
        image.parent.mkdir(parents=True, exist_ok=True)
        for old in (image, self.digest_file):
            if old.exists():
                old.unlink()
        folder, paths = self.work / "folder", self.work / "paths"
        folder.mkdir()
        folder.chmod(disc_folder.DIR_MODE)
        writable(listing)
        whole = whole_folders(listing)
        mode_flags, modes = mode_options(listing, whole)
        # A file of 4 GiB or more takes several extents, which ISO 9660 allows from level 3 on.
        level = ["-iso-level", "3"] if any((e.size or 0) >= disc_rules.LARGE_FILE for e in listing.entries) else []
        # -no_rc: no startup file of this machine or user changes the image; names are UTF-8 whatever
        # the locale; owner and group are fixed; the tree comes whole from the path list. The
        # volume's dates are date (--modification-date); every file's and folder's are set to date
        # in the written image by the TreeReader (disc_image.set_dates): the same bytes as the
        # writer's own --set_all_file_dates gives, which took a third of the writer's time at
        # 100,000 files.
        command = [xorriso, "-no_rc", "-as", "mkisofs", "-quiet", *level, "-J", "-joliet-long", "-R", "-V",
                   self.label, "-input-charset", "UTF-8", "-uid", "0", "-gid", "0", *mode_flags,
                   "--modification-date=" + time.strftime("%Y%m%d%H%M%S00", time.gmtime(date)),
                   "--set_all_file_dates", "set_to_mtime", "-graft-points", "-f", "--quoted_path_list", str(paths),
                   "-o", str(image), "--", *modes]
        with paths.open("wb") as f:
            f.writelines(path_list(listing, folder, whole))
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(date), TZ="UTC")
        self.writer = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, env=env)
        return self

    def watch(self):
        """Starts the threads that follow the image while it is written (once start() has run, and
        once whatever the build forks is forked)."""
        self.said = []
        ready = threading.Event()
        self.follower = Follower(self.image, self.writer, ready)
        self.reader = TreeReader(self.image, self.writer, self.listing, self.date, ready)
        self.threads = (threading.Thread(target=lambda: self.said.append(self.writer.stdout.read()), daemon=True),
                        self.follower, self.reader)
        for thread in self.threads:
            thread.start()

    def stop(self):
        """Ends the writer, if it runs, and removes what it wrote."""
        if self.writer is not None:
            if self.writer.poll() is None:
                self.writer.kill()  # xorriso holds off SIGTERM while it writes
            self.writer.wait()
            for thread in getattr(self, "threads", ()):
                thread.join()
        if self.image.exists():
            self.image.unlink()

    def finish(self):
        image, writer, follower, reader = self.image, self.writer, self.follower, self.reader
        progress = Progress(image.name, expected_size(self.listing))
        while True:
            progress.show(written(image))
            try:
                writer.wait(timeout=0.2)
                break
            except subprocess.TimeoutExpired:
                pass
        for thread in self.threads:
            thread.join()
        progress.close(written(image))
        try:
            if writer.returncode != 0:
                output = b"".join(self.said).decode("utf-8", "replace")
                raise DiscError(f"xorriso failed ({writer.returncode}):\n{output}")
            if follower.error or follower.done != image.stat().st_size:
                raise DiscError(f"{image}: could not read the image while it was written: {follower.error}")
            labels = disc_image.labels(image)
            if labels != {"iso9660": self.label, "joliet": self.label}:
                raise DiscError(f"{image}: the image carries the labels {labels}, not {self.label}")
            if reader.error is not None:
                raise DiscError(f"{image}: the image could not be read back: {reader.error}")
            if reader.mismatch is not None:
                raise reader.mismatch
            if not disc_image.unchanged(image, reader.areas):
                raise DiscError(f"{image}: xorriso wrote over the dates set in the image's directories")
        except DiscError:
            if image.exists():
                image.unlink()
            raise
        digest = follower.digest.hexdigest()
        self.digest_file.write_text(f"{digest}  {image.name}\n")
        return digest
