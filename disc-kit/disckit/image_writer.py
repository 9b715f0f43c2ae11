"""The image written from the listing: the writer (xorriso) started on the disc's entries where
they are, writing into a pipe; one loop of the build's takes the image from it to --out, setting
its dates in the directories as they pass, taking its SHA-256 and reading its two trees, which are
compared with the listing while the files' data still passes.
"""
import errno
import fcntl
import hashlib
import os
import queue
import re
import secrets
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from . import disc_image
from . import disc_folder
from .disc_format import LARGE_FILE
from .places import tool_hint
from .problems import PROG, DiscError


def failure(error):
    """An unexpected exception in one line: its kind and what it says."""
    return f"{type(error).__name__}: {error}"


KINDS = {disc_folder.DANGLING: "a symbolic link to a file or folder that is not there",
         disc_folder.LOOP: "a symbolic link to a folder that holds it",
         disc_folder.OTHER: "neither a file nor a folder"}


def compare_trees(listing, rock, joliet):
    """Stops naming the first entry of the listing that the image's Rock Ridge or Joliet tree
    (disc_image.trees) does not hold under its own name, whole (all of a file's bytes) and, for
    Rock Ridge, with its mode; or the first entry of a tree that the listing does not hold. Told
    entry by entry, without a copy of the listing, when the trees hold it exactly (the usual case:
    as many paths, each with what the listing gives it); the first difference is looked for only
    when there is one."""
    entries, DIR, FILE = listing.entries, disc_folder.DIR, disc_folder.FILE
    if len(rock) == len(entries) == len(joliet):
        rock_get, joliet_get = rock.get, joliet.get
        for e in entries:
            kind, size = ("d", 0) if e.kind == DIR else ("-", e.size if e.kind == FILE else 0)
            if rock_get(e.path) != (kind, e.mode, size) or joliet_get(e.path) != (kind, size):
                break
        else:
            return
    size = {e.path: e.size if e.kind == disc_folder.FILE else 0 for e in listing.entries}
    kinds = {e.path: ("d" if e.kind == disc_folder.DIR else "-", size[e.path]) for e in listing.entries}
    modes = {e.path: (kinds[e.path][0], e.mode, size[e.path]) for e in listing.entries}
    for wanted, got, what in ((modes, rock, "Linux"), (kinds, joliet, "Windows")):
        if wanted == got:  # told at once; the first difference is looked for only when there is one
            continue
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


def require_writable(listing):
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


# How long, in seconds, the build waits for the writer's next byte, for the writer to end once its
# image has ended, for the reader of a FIFO given as --out to open it or take the next bytes, and
# for a thread of its own to end. POLL: how often a wait looks whether the build is being stopped.
WAIT = 300
POLL = 0.2
CHUNK = 1 << 20
QUEUED = 32  # chunks read from the pipe and not yet through the passage: 32 MiB at most
PIPE_SIZE = 1 << 20  # the pipe from the writer (F_SETPIPE_SZ where Linux allows it)
F_SETPIPE_SZ = 1031


def digest_path(image):
    """Where the image's SHA-256 goes: IMAGE.sha256 beside it."""
    image = Path(image)
    return image.with_name(image.name + ".sha256")


def _streamed(mode):
    return stat.S_ISFIFO(mode) or stat.S_ISCHR(mode) or stat.S_ISBLK(mode)


def out_kind(path):
    """What --out names, for the image to go there: "file" (a regular file, or nothing yet: the image
    is made anew there, with IMAGE.sha256 beside it, and both are removed when the build fails) or
    "stream" (a FIFO or a device, also through a symbolic link: the image is written into it as it
    is, which is never removed, and its digest only printed). Raises DiscError for a folder, a
    socket, and a symbolic link to a file or to nothing: the builder would have to remove what the
    link names, or leave it half written, when the build fails."""
    path = Path(path)
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return "file"
    if stat.S_ISREG(info.st_mode):
        return "file"
    if stat.S_ISLNK(info.st_mode):
        try:
            streamed = _streamed(os.stat(path).st_mode)
        except OSError:
            streamed = False
        if streamed:
            return "stream"
        raise DiscError(f"--out {path}: a symbolic link (to {os.readlink(path)}); the builder writes an image "
                        f"through a link only into a FIFO or a device: name the file itself "
                        f"(--out {os.path.realpath(path)}) or remove the link")
    if _streamed(info.st_mode):
        return "stream"
    if stat.S_ISDIR(info.st_mode):
        raise DiscError(f"--out {path}: a folder; name the image's file (--out {path / 'disc.iso'})")
    raise DiscError(f"--out {path}: neither a file, a FIFO nor a device")


def clear_out(path):
    """Before a build: checks what --out names (out_kind, which raises DiscError) and gives the kind.
    Nothing is removed: an image of an earlier build there, its IMAGE.sha256 and its proof sheet
    stay as they are until this build has succeeded (Staging.commit puts the new ones in their place)."""
    return out_kind(path)


def proof_path(image):
    """Where the image's proof sheet goes: IMAGE.proof.html beside it."""
    image = Path(image)
    return image.with_name(image.name + ".proof.html")


# The temporaries of a build beside --out IMAGE: .IMAGE.build-PID-HEX followed by one of these.
STAGED = (".work", ".image", ".sha256", ".proof.html")


def failed_at(path, e, doing):
    """An OSError of the build's files beside --out, in one line naming the file and what to do."""
    cures = {errno.ENOSPC: "free some space there, or give --out on another file system",
             errno.EDQUOT: "free some of your quota there, or give --out on another file system",
             errno.EROFS: "give --out on a file system that can be written",
             errno.EACCES: "give --out in a folder you can write, or make this one writable",
             errno.EPERM: "give --out in a folder you can write, or make this one writable"}
    cure = cures.get(e.errno, "give --out in another folder")
    return DiscError(f"{path}: {doing} failed ({e.strerror}); {cure} (nothing there was changed)")


class Staging:
    """Where a build writes what it leaves beside --out: for a file, the kit's work folder, the
    image, its IMAGE.sha256 and its proof sheet under temporary names in --out's folder
    (.IMAGE.build-PID-HEX.work/.image/.sha256/.proof.html), renamed into place together by commit()
    only when the build has succeeded; discard() removes them. Whatever was at --out before stays
    byte for byte until then. The work folder holds a lock (flock) for as long as the build runs:
    a later build of the same --out removes the temporaries of builds whose lock is free (killed
    ones), and only those. For a FIFO or a device the work folder is a temporary one elsewhere and
    the image is written into --out itself."""

    def __init__(self, out, kind):
        self.out, self.kind = Path(out), kind
        self.lock = self.temporary = None
        self.removed = []  # the temporaries of killed builds this one removed
        if kind != "file":
            self.temporary = tempfile.TemporaryDirectory(prefix="disc-")
            self.work, self.image, self.digest, self.proof = Path(self.temporary.name), self.out, None, None
            return
        folder = self.out.parent
        try:
            folder.mkdir(parents=True, exist_ok=True)
        except OSError as e:
            raise failed_at(folder, e, "making the folder of --out") from None
        self.removed = self.remove_leftovers(self.out)
        head = folder / f".{self.out.name}.build-{os.getpid()}-{secrets.token_hex(4)}"
        self.work, self.image, self.digest, self.proof = (Path(f"{head}{end}") for end in STAGED)
        try:
            self.work.mkdir(mode=0o700)
            self.lock = os.open(self.work / "lock", os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as e:
            self.discard()
            raise failed_at(folder, e, "writing in the folder of --out") from None

    @staticmethod
    def remove_leftovers(out):
        """Removes the temporaries beside out of earlier builds of it that are no longer running
        (their work folder's lock is free, or they have none); gives their names."""
        out = Path(out)
        pattern = re.compile(re.escape(f".{out.name}.build-") + r"(\d+-[0-9a-f]+)(" +
                             "|".join(re.escape(end) for end in STAGED) + r")")
        try:
            names = os.listdir(out.parent)
        except OSError:
            return []
        tokens = {}
        for name in names:
            found = pattern.fullmatch(name)
            if found:
                tokens.setdefault(found.group(1), []).append(name)
        removed = []
        for token, found in tokens.items():
            work = out.parent / f".{out.name}.build-{token}.work"
            try:
                fd = os.open(work / "lock", os.O_RDWR | os.O_CLOEXEC)
            except FileNotFoundError:
                fd = None
            except OSError:
                continue
            try:
                if fd is not None:
                    try:
                        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    except BlockingIOError:
                        continue  # a build still running
                for name in found:
                    path = out.parent / name
                    try:
                        shutil.rmtree(path) if path.is_dir() and not path.is_symlink() else path.unlink()
                        removed.append(name)
                    except OSError:
                        pass
            finally:
                if fd is not None:
                    os.close(fd)
        return sorted(removed)

    def commit(self):
        """Puts the image, its digest and its proof sheet in place of those at --out (a rename
        each, within the folder; SIGINT, SIGTERM and SIGHUP wait until all three are done)."""
        if self.kind != "file":
            return
        held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM, signal.SIGHUP})
        try:
            for staged, final in ((self.digest, digest_path(self.out)), (self.proof, proof_path(self.out)),
                                  (self.image, self.out)):
                if staged is not None and staged.exists():
                    os.replace(staged, final)
        except OSError as e:
            raise failed_at(self.out, e, "putting the image in place") from None
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)

    def discard(self):
        """Removes every temporary of this build (the image only where it is one: never a FIFO
        or a device)."""
        if self.temporary is not None:
            self.temporary.cleanup()
            self.temporary = None
            return
        for path in (self.image, self.digest, self.proof):
            if path is not None:
                try:
                    path.unlink()
                except FileNotFoundError:
                    pass
                except OSError:
                    pass
        if self.lock is not None:
            os.close(self.lock)
            self.lock = None
        shutil.rmtree(self.work, ignore_errors=True)


class _Out:
    """Where the image goes (out_kind): a file the build makes (create()) and removes when the build
    fails (remove(): only the file it made, still at its name), or a FIFO or a device, opened by
    the passage (open()) once something reads it and never removed."""

    def __init__(self, path, staged=None):
        self.path, self.kind = Path(path), clear_out(path)
        self.target = Path(staged) if staged is not None and self.kind == "file" else self.path
        self.fd = self.made = None

    def create(self):
        if self.kind == "file":
            try:
                self.fd = os.open(self.target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
            except OSError as e:
                raise failed_at(self.path, e, "writing the image") from None
            info = os.fstat(self.fd)
            self.made = info.st_dev, info.st_ino

    def open(self, stopped):
        """Opens a FIFO or a device for writing, without blocking: a FIFO that nothing reads yet is
        tried again until WAIT has passed."""
        if self.fd is not None:
            return
        end = time.monotonic() + WAIT
        while True:
            try:
                self.fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
                return
            except OSError as e:
                if e.errno != errno.ENXIO:  # ENXIO: a FIFO with no reader
                    raise DiscError(f"--out {self.path}: {e.strerror}") from None
            if time.monotonic() > end:
                raise DiscError(f"--out {self.path}: nothing opened the FIFO to read it for {WAIT} s")
            if stopped.wait(0.05):
                raise DiscError("stopped")

    def write(self, data, stopped):
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(self.fd, view):]
                continue
            except BlockingIOError:
                pass
            except BrokenPipeError:
                raise DiscError(f"--out {self.path}: its reader stopped reading before the image's end") from None
            except OSError as e:
                if self.kind == "file":
                    raise failed_at(self.path, e, "writing the image") from None
                raise DiscError(f"--out {self.path}: {e.strerror}") from None
            end = time.monotonic() + WAIT
            while not select.select([], [self.fd], [], POLL)[1]:
                if stopped.is_set():
                    raise DiscError("stopped")
                if time.monotonic() > end:
                    raise DiscError(f"--out {self.path}: nothing took the image's bytes for {WAIT} s")

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def remove(self):
        self.close()
        try:
            info = os.lstat(self.target)
        except FileNotFoundError:
            return
        if self.made == (info.st_dev, info.st_ino):
            self.target.unlink()


class Hasher(threading.Thread):
    """The image's SHA-256, taken in a thread of its own (hashlib lets other threads run while it
    hashes a large buffer) from the very chunks the passage writes, handed over in their order
    (feed, at most QUEUED waiting); result() gives the digest once all are hashed, and the number
    of bytes hashed, which the passage compares with those it wrote."""

    def __init__(self, stopped, ended):
        super().__init__(daemon=True)
        self.stopped, self.ended = stopped, ended
        self.digest, self.hashed = hashlib.sha256(), 0
        self.queue = queue.Queue(QUEUED)

    def feed(self, data):
        end = time.monotonic() + WAIT
        while True:
            if self.stopped.is_set():
                raise DiscError("stopped")
            if not self.is_alive():
                raise DiscError("the image's SHA-256 could not be taken: its thread ended")
            try:
                self.queue.put(data, timeout=POLL)
                return
            except queue.Full:
                if time.monotonic() > end:
                    raise DiscError(f"taking the image's SHA-256 stopped for {WAIT} s") from None

    def run(self):
        update = self.digest.update
        while True:
            try:
                data = self.queue.get(timeout=POLL)
            except queue.Empty:
                if self.stopped.is_set() or self.ended.is_set():
                    return
                continue
            if data is None:
                return
            update(data)
            self.hashed += len(data)

    def result(self):
        self.feed(None)
        self.join(timeout=WAIT)
        if self.is_alive():
            raise DiscError(f"taking the image's SHA-256 took more than {WAIT} s after its end")
        return self.digest.hexdigest(), self.hashed


class Passage(threading.Thread):
    """The one loop the image passes through, from the writer's pipe to --out: dated as it passes
    (disc_image.DatedImage), hashed, written, up to the end of the image's volume and no further
    (the bytes a writer writes past it are counted, not written); its SHA-256 is taken by a Hasher
    of the same chunks, beside the writing. Once the image's directories have
    passed, a thread of its own reads the two trees from them and compares them with the listing
    (compare_trees) while the files' data goes on. Nothing else writes the image."""

    def __init__(self, source, out, listing, date, stopped):
        super().__init__(daemon=True)
        self.source, self.out, self.listing, self.stopped = source, out, listing, stopped
        self.dated = disc_image.DatedImage(date)
        self.digest, self.done, self.beyond = None, 0, 0  # the SHA-256 (hex) of the bytes written, at the end
        self.error = self.short = None  # what stopped the passage midway; what was wrong at the image's end
        self.checker = None
        self.mismatch = None  # what compare_trees (or the reading of the trees) said
        self.compared = False  # the trees were read back and hold exactly the listing
        self.queue, self.ended = queue.Queue(QUEUED), threading.Event()
        self.hasher = Hasher(stopped, self.ended)

    def run(self):
        drain = threading.Thread(target=self._drain, daemon=True)
        drain.start()
        self.hasher.start()
        try:
            self.out.open(self.stopped)
            while True:
                try:
                    chunk = self.queue.get(timeout=POLL)
                except queue.Empty:
                    if self.stopped.is_set():
                        raise DiscError("stopped") from None
                    continue
                if isinstance(chunk, Exception):
                    raise chunk
                if not chunk:
                    break
                self._put(self.dated.feed(chunk))
            try:
                self._put(self.dated.end())
            except disc_image.ImageError as e:
                self.short = str(e)
            digest, hashed = self.hasher.result()
            if hashed != self.done:
                raise DiscError(f"{self.out.path}: {hashed:,} bytes of the image were hashed, {self.done:,} written")
            self.digest = digest
        except disc_image.ImageError as e:
            self.error = f"{self.out.path}: {e}"
        except DiscError as e:
            self.error = str(e)
        except OSError as e:
            self.error = f"reading the image from xorriso: {e.strerror}"
        except Exception as e:  # whatever else ends the passage fails the build, never passes it
            self.error = f"{self.out.path}: the image could not be written: {failure(e)}"
        finally:
            self.ended.set()  # for the drain and the hasher, if they still run
            drain.join(timeout=WAIT)
            self.hasher.join(timeout=WAIT)
            os.close(self.source)  # a writer still writing gets EPIPE
            self.source = None

    def _drain(self):
        """Takes the bytes from the pipe as the writer gives them, into the queue (at most QUEUED
        chunks), so that the writer goes on while the directories are read and dated; b"" at the
        end, or the exception that ended it."""
        quiet = time.monotonic()
        going = lambda: not (self.stopped.is_set() or self.ended.is_set())
        try:
            while going():
                if not select.select([self.source], [], [], POLL)[0]:
                    if time.monotonic() - quiet > WAIT:
                        raise DiscError(f"xorriso wrote nothing for {WAIT} s; stopped it")
                    continue
                chunk = os.read(self.source, CHUNK)
                quiet = time.monotonic()
                self._queue(chunk, going)
                if not chunk:
                    return
        except Exception as e:  # the passage raises it, in its own thread
            self._queue(e, going)

    def _queue(self, item, going):
        while going():
            try:
                self.queue.put(item, timeout=POLL)
                return
            except queue.Full:
                pass

    def _put(self, data):
        if self.checker is None and self.dated.passed():
            self.checker = threading.Thread(target=self._check, daemon=True)
            self.checker.start()
        if not data:
            return
        room = self.dated.size - self.done
        if len(data) > room:
            self.beyond += len(data) - room
            data = data[:room]
        if data:
            self.hasher.feed(data)
            self.out.write(data, self.stopped)
            self.done += len(data)
        if self.stopped.is_set():
            raise DiscError("stopped")

    def _check(self):
        """Reads the trees back and compares them with the listing: self.compared once they match,
        else self.mismatch says why. Any exception fails the build; none passes it."""
        try:
            compare_trees(self.listing, *self.dated.trees())
            self.compared = True
        except disc_image.ImageError as e:
            self.mismatch = f"{self.out.path}: the image could not be read back: {e}"
        except DiscError as e:
            self.mismatch = str(e)
        except Exception as e:
            self.mismatch = f"{self.out.path}: the image could not be read back: {failure(e)}"


def writing(what, written, total, final=False):
    """The progress line's text while the image is written."""
    total = written if final else max(total, written, 1)
    percent = 100 if final else min(99, written * 100 // total)
    return f"writing {what}: {written / 1e6:.1f} of {total / 1e6:.1f} MB ({percent}%)"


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
        sys.stdout.write(f"\r\x1b[K{PROG}: {writing(self.what, written, self.total, final)}")
        sys.stdout.flush()
        self.shown = True

    def close(self, written):
        if self.shown:
            self.show(written, final=True)
            sys.stdout.write("\r\x1b[K")
            sys.stdout.flush()


class ImageWriter:
    """Writes exactly the listing as the image, straight from where its entries are (nothing is
    copied), with the listing's modes, every date at date and owner and group 0, and reads it back
    as it passes: its labels must be label and its two trees must hold exactly the listing. The
    writer (xorriso) writes into a pipe; the Passage takes the image from it to image (out_kind).
    The writer runs from start() on, beside whatever the build does meanwhile; watch() starts the
    passage (after start(), once the build has forked what it forks: until then the writer waits
    on its pipe); finish() waits for both, writes the image's SHA-256 to IMAGE.sha256 (`sha256sum -c`
    form; not beside a FIFO or a device) and returns it; stop() ends them early. A failed or stopped
    image is removed, with its digest; a FIFO or a device never is."""

    def __init__(self, listing, label, date, image, work, staging=None):
        """staging: the build's Staging, whose temporary names the image and its digest are written
        under (without one, at image and IMAGE.sha256 themselves)."""
        self.listing, self.label, self.date, self.image, self.work = listing, label, date, image, work
        self.staging = staging
        self.digest_file = staging.digest if staging is not None and staging.digest else digest_path(image)
        self.writer = self.passage = self.source = None
        self.stopped = threading.Event()
        self.said, self.threads = [], []

    def start(self):
        try:
            return self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        listing, date = self.listing, self.date
        xorriso = shutil.which("xorriso")
        if xorriso is None:
            raise DiscError(f"xorriso is not installed ({tool_hint(['xorriso'])})")
        self.out = _Out(self.image, self.staging.image if self.staging is not None else None)
        folder, paths = self.work / "folder", self.work / "paths"
        folder.mkdir()
        folder.chmod(disc_folder.DIR_MODE)
        require_writable(listing)
        whole = whole_folders(listing)
        mode_flags, modes = mode_options(listing, whole)
        # A file of 4 GiB or more takes several extents, which ISO 9660 allows from level 3 on.
        level = ["-iso-level", "3"] if any((e.size or 0) >= LARGE_FILE for e in listing.entries) else []
        with paths.open("wb") as f:
            f.writelines(path_list(listing, folder, whole))
        self.out.create()
        self.source, sink = os.pipe()
        try:
            fcntl.fcntl(sink, F_SETPIPE_SZ, PIPE_SIZE)
        except OSError:
            pass  # the pipe keeps its size
        # -no_rc: no startup file of this machine or user changes the image; names are UTF-8 whatever
        # the locale; owner and group are fixed; the tree comes whole from the path list. The
        # volume's dates are date (--modification-date); every file's and folder's are set to date
        # as the image passes (disc_image.DatedImage): the same bytes as the writer's own
        # --set_all_file_dates gives, which took a third of the writer's time at 100,000 files. The
        # image goes to the pipe: -o /dev/fd/N (xorriso takes "-o -" only as its first argument).
        command = [xorriso, "-no_rc", "-as", "mkisofs", "-quiet", *level, "-J", "-joliet-long", "-R", "-V",
                   self.label, "-input-charset", "UTF-8", "-uid", "0", "-gid", "0", *mode_flags,
                   "--modification-date=" + time.strftime("%Y%m%d%H%M%S00", time.gmtime(date)),
                   "--set_all_file_dates", "set_to_mtime", "-graft-points", "-f", "--quoted_path_list", str(paths),
                   "-o", f"/dev/fd/{sink}", "--", *modes]
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(date), TZ="UTC")
        try:
            # A session of its own: a stop ends it and whatever it started, and a Ctrl-C on the
            # terminal reaches the build alone, which stops it.
            self.writer = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT, env=env, pass_fds=(sink,), start_new_session=True)
        finally:
            os.close(sink)
        return self

    def watch(self):
        """Starts the passage and the reading of what the writer says (once start() has run, and
        once whatever the build forks is forked)."""
        self.passage = Passage(self.source, self.out, self.listing, self.date, self.stopped)
        self.source = None  # the passage's now
        self.threads = [threading.Thread(target=self._listen, daemon=True), self.passage]
        for thread in self.threads:
            thread.start()

    def _listen(self):
        # What the writer says, its last 64 KiB kept.
        while True:
            piece = self.writer.stdout.read1(1 << 16)
            if not piece:
                return
            self.said = (self.said + [piece])[-2:]

    def _kill(self):
        if self.writer is not None and self.writer.poll() is None:
            try:
                os.killpg(self.writer.pid, signal.SIGKILL)  # xorriso holds off SIGTERM while it writes
            except ProcessLookupError:
                pass
        if self.writer is not None:
            try:
                self.writer.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                pass

    def stop(self):
        """Ends the writer and the passage, if they run, and removes what was written."""
        self.stopped.set()
        self._kill()
        for thread in self.threads:
            thread.join(timeout=WAIT)
        if self.source is not None:
            os.close(self.source)
            self.source = None
        if getattr(self, "out", None) is not None:
            self.out.remove()

    def finish(self, estimate, check=None, line=None):
        """Waits for the writer and the passage, checks the image and writes IMAGE.sha256; gives the
        digest. estimate: the rules' size of the image (layout.estimated_size), for the progress
        line: the build's (progress.Line) when given, else one of its own. check(size), when given,
        gives what is wrong with an image of size bytes, or None."""
        writer, passage = self.writer, self.passage
        progress = Progress(self.image.name, estimate) if line is None else None
        name = self.image.name
        try:
            if line is not None:
                line.phase(lambda: writing(name, passage.done, estimate))
            while passage.is_alive():
                if progress is not None:
                    progress.show(passage.done)
                passage.join(POLL)
            if progress is not None:
                progress.close(passage.done)
            else:
                line.close(writing(name, passage.done, estimate, final=True))
            if passage.error is not None:  # the writer may wait for nothing now: it is not waited for
                self._kill()
                raise DiscError(passage.error)
            try:
                writer.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self._kill()
                raise DiscError(f"xorriso did not end {WAIT} s after the image's end; stopped it") from None
            for thread in self.threads:
                thread.join(timeout=WAIT)
            if writer.returncode != 0:
                output = b"".join(self.said).decode("utf-8", "replace")
                raise DiscError(f"xorriso failed ({writer.returncode}):\n{output}")
            size, image = passage.dated.size, self.image
            if passage.short is not None:
                raise DiscError(f"{image}: {passage.short} (xorriso stopped short)")
            if passage.done < size:
                raise DiscError(f"{image}: the image ends at {passage.done:,} bytes, before the end of its volume at "
                                f"{size:,} (xorriso stopped short)")
            if passage.beyond:
                raise DiscError(f"{image}: xorriso wrote {passage.beyond:,} bytes past the end of the image's volume "
                                f"({size:,} bytes), which are not the image's")
            labels = passage.dated.labels
            if labels != {"iso9660": self.label, "joliet": self.label}:
                raise DiscError(f"{image}: the image carries the labels {labels}, not {self.label}")
            if passage.checker is None:
                raise DiscError(f"{image}: the image could not be read back")
            passage.checker.join(timeout=WAIT)
            if passage.checker.is_alive():
                raise DiscError(f"{image}: reading the image back took more than {WAIT} s")
            if passage.mismatch is not None:
                raise DiscError(passage.mismatch)
            if not passage.compared:
                raise DiscError(f"{image}: the image could not be read back")
            problem = check(size) if check else None
            if problem:
                raise DiscError(str(problem))
            self.out.close()
            if passage.digest is None:
                raise DiscError(f"{image}: the image's SHA-256 was not taken")
            digest, self.size = passage.digest, size
            if self.out.kind == "file":
                try:
                    with open(self.digest_file, "w") as f:
                        f.write(f"{digest}  {self.image.name}\n")
                except OSError as e:
                    raise failed_at(digest_path(self.image), e, "writing the digest") from None
        except BaseException:
            self.stop()
            if self.out.kind == "file" and self.digest_file.exists():
                self.digest_file.unlink()
            raise
        return digest
