"""Reading an ISO 9660 image as the two systems read it: Windows its Joliet tree and label, Linux
its Rock Ridge tree (names and modes); and setting every date of its trees to one time
(set_dates). Used by make-disc-image to date and check what it wrote and by try-disc to run what an
image holds. The trees are read here, from the directory records, because reading
them is part of every build: an outside lister took longer than the rest of the check."""
import hashlib
import os
import subprocess
import time


def labels(image):
    """The volume ids of the primary (ISO 9660) and the Joliet descriptors, blanks trimmed."""
    found = {}
    with open(image, "rb") as f:
        for sector in range(16, 32):
            f.seek(sector * 2048)
            block = f.read(2048)
            if len(block) < 2048 or block[1:6] != b"CD001" or block[0] == 255:
                break
            if block[0] == 1:
                found["iso9660"] = block[40:72].decode("ascii").rstrip(" ")
            elif block[0] == 2 and block[88:91] in (b"%/@", b"%/C", b"%/E"):
                found["joliet"] = block[40:72].decode("utf-16-be").rstrip(" ")
    return found


SECTOR = 2048
DIRECTORY = 0x02  # file flags of a directory record
S_IFMT, S_IFDIR = 0o170000, 0o040000


class ImageError(Exception):
    pass


def trees(image, wait=None):
    """The image's two trees in one pass over its directories: (rock, joliet), where rock is
    {path: (kind, mode, size)} of the Rock Ridge tree (what Linux reads: names and permission bits)
    and joliet {path: (kind, size)} of the Joliet tree (what Windows reads); kind is "d" or "-",
    size a file's bytes (all its extents; 0 for a folder), paths are '/'-joined below the root. Only the directory records are read, never a file's data.
    wait(end), when given, is called before each read and returns once the image holds its first
    end bytes: so the trees can be read while the image is written, from its start to its end
    (the directories come before the files' data)."""
    with _Image(image, wait) as f:
        primary = joliet = None
        for sector in range(16, 64):
            block = _read(f, sector * SECTOR, SECTOR)
            if len(block) < SECTOR or block[1:6] != b"CD001" or block[0] == 255:
                break
            if block[0] == 1 and primary is None:
                primary = block[156:190]
            elif block[0] == 2 and block[88:91] in (b"%/@", b"%/C", b"%/E"):
                joliet = block[156:190]
        if primary is None:
            raise ImageError(f"{image}: no ISO 9660 volume descriptor")
        rock = {}
        _walk(f, primary, "", rock, _rock_entry)
        windows = {}
        if joliet is not None:
            _walk(f, joliet, "", windows, _joliet_entry)
    return rock, windows


class _Image:
    def __init__(self, path, wait, writable=False):
        self.file, self.wait = open(path, "r+b" if writable else "rb"), wait

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.file.close()

    def read(self, offset, length):
        if self.wait:
            self.wait(offset + length)
        self.file.seek(offset)
        return self.file.read(length)

    def write(self, offset, data):
        """Writes data at offset (within what is written already); gives (offset, length, SHA-256)."""
        self.file.seek(offset)
        self.file.write(data)
        return offset, len(data), hashlib.sha256(data).digest()


def _read(f, offset, length):
    return f.read(offset, length)


def _records(f, record):
    """The records of the directory that record describes, but its "." and ".." entries."""
    location = int.from_bytes(record[2:6], "little")
    data = _read(f, location * SECTOR, int.from_bytes(record[10:14], "little"))
    at = 0
    while at < len(data):
        length = data[at]
        if length == 0:  # a record never spans sectors: the rest of this one is padding
            at = (at // SECTOR + 1) * SECTOR
            continue
        entry = data[at:at + length]
        at += length
        if entry[32] == 1 and entry[33] in (0, 1):
            continue
        yield entry


def _walk(f, record, prefix, found, entry_of):
    for entry in _records(f, record):
        name, kind, mode = entry_of(f, entry)
        path = prefix + name
        size = 0
        if kind == "-":
            # A file of 4 GiB or more is several records of one name, one for each extent.
            size = int.from_bytes(entry[10:14], "little") + (found[path][-1] if path in found else 0)
        found[path] = (kind, size) if mode is None else (kind, mode, size)
        if kind == "d":
            _walk(f, entry, path + "/", found, entry_of)


def _plain_name(identifier):
    name = identifier.split(";")[0]
    return name[:-1] if name.endswith(".") else name


def _joliet_entry(f, entry):
    identifier = entry[33:33 + entry[32]].decode("utf-16-be", "surrogatepass")
    return _plain_name(identifier), "d" if entry[25] & DIRECTORY else "-", None


def _rock_entry(f, entry):
    """The Rock Ridge name and mode of a record (its NM and PX entries, continuation areas
    followed); a record without them keeps its ISO 9660 name."""
    length = entry[32]
    area = entry[33 + length + (1 - length % 2):]
    name, mode = b"", None
    while area:
        found, follow = _system_use(area, 0, len(area))
        for signature, at, size in found:
            if signature == b"NM" and not area[at + 4] & 0x06:  # neither "." nor ".."
                name += area[at + 5:at + size]
            elif signature == b"PX":
                mode = int.from_bytes(area[at + 4:at + 8], "little")
        area = _read(f, *follow) if follow else b""
    kind = "d" if entry[25] & DIRECTORY else "-"
    if mode is not None:
        kind = "d" if mode & S_IFMT == S_IFDIR else "-"
        mode &= 0o7777
    text = os.fsdecode(name) if name else _plain_name(entry[33:33 + length].decode("ascii", "replace"))
    return text, kind, mode


def extract(image, folder, joliet):
    """Extracts the image's Joliet tree (joliet true) or its Rock Ridge tree into folder."""
    read = ["-read_fs", "norock"] if joliet else []
    run = subprocess.run(["xorriso", *read, "-osirrox", "on", "-indev", str(image), "-extract", "/", str(folder)],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise OSError(f"xorriso could not extract {image}: {run.stderr.strip()[-500:]}")


def record_date(seconds):
    """The 7-byte date of a directory record and of a Rock Ridge TF stamp (ECMA-119 9.1.5), in UTC."""
    t = time.gmtime(seconds)
    return bytes((t.tm_year - 1900, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0))


def _long_date(seconds):
    """The 17-byte date of a TF stamp in its long form (ECMA-119 8.4.26.1), in UTC."""
    return time.strftime("%Y%m%d%H%M%S00", time.gmtime(seconds)).encode() + b"\0"


def set_dates(image, seconds, wait=None):
    """Gives every directory record of the image's trees (ISO 9660 with Rock Ridge, and Joliet)
    the date seconds, and every time stamp of their Rock Ridge TF entries (continuation areas
    followed), in place: what the writer's own setting of every file's date gives, for a tenth of
    its time. Only the directories' sectors are written. wait as for trees(). Gives [(offset,
    length, SHA-256)] of every area written, for a later look that they stayed so."""
    short, long_ = record_date(seconds), _long_date(seconds)
    written = []
    with _Image(image, wait, writable=True) as f:
        roots = []
        for sector in range(16, 64):
            block = bytearray(_read(f, sector * SECTOR, SECTOR))
            if len(block) < SECTOR or block[1:6] != b"CD001" or block[0] == 255:
                break
            if block[0] in (1, 2):
                rock = block[0] == 1 and not roots
                joliet = block[0] == 2 and block[88:91] in (b"%/@", b"%/C", b"%/E")
                if rock or joliet:
                    block[156 + 18:156 + 25] = short
                    written.append(f.write(sector * SECTOR, bytes(block)))
                    roots.append((bytes(block[156:190]), rock))
        for root, rock in roots:
            pending, seen = [root], set()
            while pending:
                record = pending.pop()
                location = int.from_bytes(record[2:6], "little")
                if location in seen:
                    continue
                seen.add(location)
                data = bytearray(_read(f, location * SECTOR, int.from_bytes(record[10:14], "little")))
                at = 0
                while at < len(data):
                    length = data[at]
                    if length == 0:
                        at = (at // SECTOR + 1) * SECTOR
                        continue
                    data[at + 18:at + 25] = short
                    name_length = data[at + 32]
                    if rock:
                        start = at + 33 + name_length + (1 - name_length % 2)
                        for area in _stamped(f, data, start, at + length, short, long_):
                            written.append(area)
                    if data[at + 25] & DIRECTORY and not (name_length == 1 and data[at + 33] in (0, 1)):
                        pending.append(bytes(data[at:at + 34]))
                    at += length
                written.append(f.write(location * SECTOR, bytes(data)))
    return written


def _system_use(area, at, end):
    """The entries of the system use area area[at:end]: ([(signature, start, length)], the
    continuation area (offset in the image, length) its CE entry names, or None)."""
    found, follow = [], None
    while at + 4 <= end:
        signature, size = area[at:at + 2], area[at + 2]
        if size < 4 or at + size > end or signature == b"ST":
            break
        if signature == b"CE":
            follow = (int.from_bytes(area[at + 4:at + 8], "little") * SECTOR
                      + int.from_bytes(area[at + 12:at + 16], "little"),
                      int.from_bytes(area[at + 20:at + 24], "little"))
        else:
            found.append((bytes(signature), at, size))
        at += size
    return found, follow


def _stamped(f, data, at, end, short, long_):
    """Sets the stamps of the TF entries of the system use area data[at:end], in place; its
    continuation area, if any, is set likewise and written to the image. Gives what it wrote."""
    found, follow = _system_use(data, at, end)
    for signature, at, size in found:
        if signature == b"TF":
            flags = data[at + 4]
            stamp = long_ if flags & 0x80 else short  # the long form, or the short
            place = at + 5
            for bit in range(7):  # creation, modification, access, attributes, backup, expiration, effective
                if flags & (1 << bit) and place + len(stamp) <= at + size:
                    data[place:place + len(stamp)] = stamp
                    place += len(stamp)
    if follow is not None:
        offset, length = follow
        area = bytearray(_read(f, offset, length))
        more = list(_stamped(f, area, 0, length, short, long_))
        yield f.write(offset, bytes(area))
        yield from more


def unchanged(image, areas):
    """Whether the image still holds every area set_dates wrote, as it wrote it."""
    with open(image, "rb") as f:
        for offset, length, digest in areas:
            f.seek(offset)
            if hashlib.sha256(f.read(length)).digest() != digest:
                return False
    return True
