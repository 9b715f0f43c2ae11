"""Reading an ISO 9660 image as the two systems read it: Windows its Joliet tree and label, Linux
its Rock Ridge tree (names and modes); and setting every date of its trees to one time
(DatedImage, as the image passes from its writer). Used by make-disc-image to date and check what
it writes and by try-disc to run what an image holds. The trees are read here, from the directory
records, because reading them is part of every build: an outside lister took longer than the rest
of the check."""
import heapq
import os
import subprocess
import time

from .disc_format import SECTOR
from .problems import DiscError


DIRECTORY = 0x02  # file flags of a directory record
S_IFMT, S_IFDIR = 0o170000, 0o040000
# The volume descriptor set begins at sector 16; the scan stops at its terminator, at a sector that
# is no descriptor, or here.
FIRST_DESCRIPTOR, LAST_DESCRIPTOR = 16, 64
JOLIET = (b"%/@", b"%/C", b"%/E")  # the escape sequences of a Joliet descriptor
# The signatures of the system use entries read, as data[at] << 8 | data[at + 1].
_CE, _NM, _PX, _ST, _TF = (int.from_bytes(s, "big") for s in (b"CE", b"NM", b"PX", b"ST", b"TF"))


class ImageError(DiscError):
    pass


def volume_descriptors(read):
    """The one scan of the volume descriptor set, for the labels, the dates and the trees:
    {"primary": (sector, block), "joliet": (sector, block)} of the first primary (ISO 9660)
    descriptor and the first Joliet one that the image holds; read(offset, length) gives the
    image's bytes there."""
    found = {}
    for sector in range(FIRST_DESCRIPTOR, LAST_DESCRIPTOR):
        block = read(sector * SECTOR, SECTOR)
        if len(block) < SECTOR or block[1:6] != b"CD001" or block[0] == 255:
            break
        if block[0] == 1:
            found.setdefault("primary", (sector, block))
        elif block[0] == 2 and block[88:91] in JOLIET:
            found.setdefault("joliet", (sector, block))
    return found


def _labels(found):
    labels = {}
    if "primary" in found:
        labels["iso9660"] = bytes(found["primary"][1][40:72]).decode("ascii").rstrip(" ")
    if "joliet" in found:
        labels["joliet"] = bytes(found["joliet"][1][40:72]).decode("utf-16-be").rstrip(" ")
    return labels


def labels(image):
    """The volume ids of the primary (ISO 9660) and the Joliet descriptors, blanks trimmed."""
    with open(image, "rb") as f:
        return _labels(volume_descriptors(lambda offset, length: (f.seek(offset), f.read(length))[1]))


class DatedImage:
    """An image as it passes from its writer, from its start to its end (feed(), then end()): every
    date of its trees is set to one time as the bytes pass, and the two trees are read, from the
    directory records alone. The volume descriptors and the directories (and their Rock Ridge
    continuation areas) come before the files' data: only the bytes from the first such area not
    yet read to the newest byte are held; the rest pass as they come.

    Every directory record of the ISO 9660 tree with Rock Ridge and of the Joliet tree gets the date
    seconds, and every time stamp of the Rock Ridge TF entries (continuation areas followed) too:
    what the writer's own setting of every file's date gives, for a tenth of its time.

    Once the descriptors have passed: labels, the volume ids of the two descriptors, and size, the
    image's length as its primary descriptor gives it (the volume space). Once the directories have
    passed (passed()): trees(), its two trees."""

    def __init__(self, seconds):
        self.short, self.long = record_date(seconds), _long_date(seconds)
        self.held, self.start = bytearray(), 0  # the bytes held, and where in the image they begin
        self.descriptors = None
        self.pending, self.order = [], 0  # heap of (offset, order, length, what, context)
        self.seen = set()  # the directories taken (offset), in either tree
        # offset of a directory: its records, [identifier, kind, mode, size, offset of the directory it
        # names (or None), Rock Ridge name]
        self.records = {}
        self.roots, self.labels, self.size = {}, {}, None
        self.stamps = {}  # (TF flags, entry length): the stamps it holds

    def feed(self, chunk):
        """Takes the image's next bytes; gives those that are ready to go on, dated."""
        if self.descriptors is not None and not self.pending:
            return chunk
        self.held += chunk
        if self.descriptors is None:
            if self.start + len(self.held) < LAST_DESCRIPTOR * SECTOR:
                return b""
            self._read_descriptors()
        self._take()
        return self._release()

    def end(self, chunk=b""):
        """Takes the image's last bytes and gives what is left to go on; raises ImageError when the
        image ended before its descriptors or its directories."""
        self.held += chunk
        if self.descriptors is None:
            self._read_descriptors()
        self._take()
        if self.pending:
            offset = self.pending[0][0]
            raise ImageError(f"the image ends at {self.start + len(self.held):,} bytes, before its directory "
                             f"records at {offset:,}")
        return self._release()

    def passed(self):
        """Whether the descriptors and every directory have passed (trees() can be read)."""
        return self.descriptors is not None and not self.pending

    def _bytes(self, offset, length):
        return self.held[offset - self.start:offset - self.start + length]

    def _read_descriptors(self):
        self.descriptors = volume_descriptors(self._bytes)
        if "primary" not in self.descriptors:
            raise ImageError("the image has no ISO 9660 volume descriptor")
        self.labels = _labels(self.descriptors)
        self.size = int.from_bytes(self.descriptors["primary"][1][80:84], "little") * SECTOR
        for kind, (sector, block) in self.descriptors.items():
            at = sector * SECTOR - self.start + 156  # the root's directory record
            self.held[at + 18:at + 25] = self.short
            root = self._area(self.held[at:at + 34], kind == "primary")
            self.roots[kind] = root

    def _area(self, record, rock):
        """Asks for the directory that record (its first 34 bytes) describes, unless it is asked for
        already; gives its offset."""
        offset = int.from_bytes(record[2:6], "little") * SECTOR
        if offset not in self.seen:
            self.seen.add(offset)
            self._ask(offset, int.from_bytes(record[10:14], "little"), self._directory, rock)
        return offset

    def _ask(self, offset, length, what, context):
        if offset < self.start:
            raise ImageError(f"the image's directory records at {offset:,} come before those that name them")
        heapq.heappush(self.pending, (offset, self.order, length, what, context))
        self.order += 1

    def _take(self):
        """Reads and dates every area asked for whose bytes are all held, from the first on."""
        end = self.start + len(self.held)
        while self.pending and self.pending[0][0] + self.pending[0][2] <= end:
            offset, _, length, what, context = heapq.heappop(self.pending)
            what(offset - self.start, length, context, offset)

    def _release(self):
        upto = min(self.pending[0][0] - self.start, len(self.held)) if self.pending else len(self.held)
        ready = bytes(self.held[:upto])
        del self.held[:upto]
        self.start += upto
        return ready

    def _directory(self, begin, length, rock, offset):
        data, short, records, number = self.held, self.short, [], int.from_bytes
        self.records[offset] = records
        at, end = begin, begin + length
        while at < end:
            size = data[at]
            if size == 0:  # a record never spans sectors: the rest of this one is padding
                at = begin + ((at - begin) // SECTOR + 1) * SECTOR
                continue
            data[at + 18:at + 25] = short
            name_length = data[at + 32]
            dot = name_length == 1 and data[at + 33] in (0, 1)
            directory = data[at + 25] & DIRECTORY
            record = None
            if not dot:
                record = [bytes(data[at + 33:at + 33 + name_length]), "d" if directory else "-", None,
                          number(data[at + 10:at + 14], "little"), None, b""]
                records.append(record)
            if rock:
                start = at + 33 + name_length + (1 - name_length % 2)
                self._system_use(start, at + size, record)
            if record is not None and directory:
                record[4] = self._area(data[at:at + 34], rock)
            at += size

    def _continuation(self, begin, length, record, offset):
        self._system_use(begin, begin + length, record)

    def _system_use(self, at, end, record):
        """Dates the TF entries of the system use area held[at:end] and gives record (if any) the
        Rock Ridge name and mode found there (NM, PX); its continuation area, if any, is asked
        for."""
        data, number = self.held, int.from_bytes
        while at + 4 <= end:
            signature, size = data[at] << 8 | data[at + 1], data[at + 2]
            if size < 4 or at + size > end or signature == _ST:
                break
            if signature == _TF:
                # The stamps follow one another, one for each of the first seven flags set (creation,
                # modification, access, attributes, backup, expiration, effective), in the long
                # form or the short.
                key = data[at + 4], size
                stamps = self.stamps.get(key)
                if stamps is None:
                    stamp = self.long if key[0] & 0x80 else self.short
                    stamps = self.stamps[key] = stamp * min(bin(key[0] & 0x7F).count("1"), (size - 5) // len(stamp))
                data[at + 5:at + 5 + len(stamps)] = stamps
            elif signature == _CE:
                offset = number(data[at + 4:at + 8], "little") * SECTOR + number(data[at + 12:at + 16], "little")
                self._ask(offset, number(data[at + 20:at + 24], "little"), self._continuation, record)
            elif record is not None:
                if signature == _NM and not data[at + 4] & 0x06:  # neither "." nor ".."
                    record[5] += data[at + 5:at + size]
                elif signature == _PX:
                    record[2] = number(data[at + 4:at + 8], "little")
            at += size

    def trees(self):
        """The image's two trees: (rock, joliet), where rock is {path: (kind, mode, size)} of the
        Rock Ridge tree (what Linux reads: names and permission bits) and joliet {path: (kind,
        size)} of the Joliet tree (what Windows reads); kind is "d" or "-", size a file's bytes
        (all its extents; 0 for a folder), paths are '/'-joined below the root. Once only: the
        records read are let go as the trees are made of them."""
        rock, joliet = {}, {}
        self._walk(self.roots["primary"], "", rock, True, set())
        if "joliet" in self.roots:
            self._walk(self.roots["joliet"], "", joliet, False, set())
        return rock, joliet

    def _walk(self, offset, prefix, found, rock, above):
        if offset in above:
            raise ImageError(f"{prefix}: a directory of the image holds itself")
        above.add(offset)
        for identifier, kind, mode, size, inside, rock_name in self.records.pop(offset, ()):
            if rock:
                name = os.fsdecode(rock_name) if rock_name else _plain_name(identifier.decode("ascii", "replace"))
                if mode is not None:
                    kind = "d" if mode & S_IFMT == S_IFDIR else "-"
                    mode &= 0o7777
            else:
                name = _plain_name(identifier.decode("utf-16-be", "surrogatepass"))
            path = prefix + name
            if kind == "-":
                # A file of 4 GiB or more is several records of one name, one for each extent.
                size += found[path][-1] if path in found else 0
            else:
                size = 0
            found[path] = (kind, mode, size) if rock else (kind, size)
            if kind == "d" and inside is not None:
                self._walk(inside, path + "/", found, rock, above)
        above.discard(offset)


def _plain_name(identifier):
    name = identifier.split(";")[0]
    return name[:-1] if name.endswith(".") else name


# How long extracting a tree may take: a DVD's worth of files from a local image takes well under a
# minute; an extraction that takes longer is stuck.
EXTRACT_WAIT = 600


def extract(image, folder, joliet):
    """Extracts the image's Joliet tree (joliet true) or its Rock Ridge tree into folder. Raises
    ImageError when the writer's reader fails or gives no answer within EXTRACT_WAIT."""
    read = ["-read_fs", "norock"] if joliet else []
    try:
        run = subprocess.run(["xorriso", *read, "-osirrox", "on", "-indev", str(image), "-extract", "/",
                              str(folder)], capture_output=True, text=True, timeout=EXTRACT_WAIT)
    except subprocess.TimeoutExpired:
        raise ImageError(f"xorriso did not extract {image} within {EXTRACT_WAIT} s: stopped") from None
    if run.returncode != 0:
        raise OSError(f"xorriso could not extract {image}: {run.stderr.strip()[-500:]}")


def record_date(seconds):
    """The 7-byte date of a directory record and of a Rock Ridge TF stamp (ECMA-119 9.1.5), in UTC."""
    t = time.gmtime(seconds)
    return bytes((t.tm_year - 1900, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0))


def _long_date(seconds):
    """The 17-byte date of a TF stamp in its long form (ECMA-119 8.4.26.1), in UTC."""
    return time.strftime("%Y%m%d%H%M%S00", time.gmtime(seconds)).encode() + b"\0"
