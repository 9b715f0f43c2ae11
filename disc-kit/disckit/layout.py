"""The image's layout as the writer makes it, computed from the listing before the image is written:
its size to the sector (the estimate --check, --media and the progress line take), and the media
it fits."""
from __future__ import annotations

import os

from . import disc_folder
from .disc_format import JOLIET_NAME_MAX, LARGE_FILE, SECTOR
from .problems import Problem

# Recordable media by the sectors of 2048 bytes they hold (the smaller of the + and - formats).
MEDIA = (
    ("cd", "CD-R 650 MB", 333_000),
    ("cd", "CD-R 700 MB", 359_847),
    ("dvd", "DVD±R 4.7 GB", 2_295_104),
    ("dvd-dl", "DVD±R DL 8.5 GB", 4_171_712),
    ("bd", "BD-R 25 GB", 12_219_392),
)

# How the writer (xorriso -as mkisofs -J -joliet-long -R) lays the image out, so that the estimate
# is its size to the sector: the system area and the volume descriptors (16 + 3 sectors); each
# folder's ISO 9660 records (with Rock Ridge's entries), each followed by its continuation area;
# the two ISO 9660 path tables; each folder's Joliet records; the two Joliet path tables; an empty
# sector; the files' data (from sector 33 on at the earliest); 150 sectors of padding.
HEAD_SECTORS, FIRST_DATA_SECTOR, PADDING_SECTORS = 16 + 3, 33, 150
RECORD_MAX = 254  # the bytes a directory record holds (an even number)
DOT_RECORD = 34  # a record "." or "..": 33 bytes and a name of one (Joliet's records: 33, the name, 1)
ROCK_EACH = 36 + 26  # Rock Ridge's PX (RRIP 1.10: no inode number) and TF (three times), in every record
ROCK_ROOT = 7 + 28  # SP and CE, in the root's "."
ROCK_ROOT_CONTINUED = 237  # ER (RRIP_1991A), in the root's continuation area
CE_ENTRY, NM_HEAD = 28, 5
EXTENT_MAX, SINGLE_EXTENT_MAX = 0xFFFFF800, 0xFFFFFFFF  # bytes of a file's extent; of a file in one
# Each ASCII byte as an ISO 9660 name holds it: small letters in capitals, every byte but capitals,
# digits and '_' as '_'.
ISO_CHARS = bytes(c if chr(c).isascii() and (chr(c).isupper() or chr(c).isdigit()) else c - 32 if 97 <= c <= 122
                  else 95 for c in range(256))


def _even(n):
    return n + n % 2


def _sectors(size):
    return -(-size // SECTOR)


def _iso_chars(text):
    """text as an ISO 9660 name holds it (ISO_CHARS), a character beyond ASCII as '_'."""
    return text.encode("ascii", "replace").translate(ISO_CHARS).decode("ascii")


def _iso_name(name, folder, level3):
    """The ISO 9660 name of an entry before names that meet are told apart: 8.3 (a folder's 8) at
    level 1; at level 3 30 characters and the dot (a folder's 31), the extension cut first but
    to no less than 3. A file's name always holds a dot (and ';1' follows on the disc)."""
    if folder:
        return _iso_chars(name[:31 if level3 else 8])
    dot = name.rfind(".")
    if not level3:
        if dot == 0 and len(name) > 4:
            dot = -1  # a long name that begins with its only dot is all stem
        stem, ext = (name[:dot], name[dot + 1:]) if dot >= 0 else (name, "")
        return _iso_chars(stem[:8]) + "." + _iso_chars(ext[:3])
    if dot < 0 or dot == len(name) - 1:
        return _iso_chars(name[:30]) + "."
    stem, ext = name[:dot], name[dot + 1:]
    kept_ext = len(ext) if len(name) <= 31 or len(ext) <= 3 else 30 - len(stem) if len(stem) < 27 else 3
    kept_stem = 30 - kept_ext if len(name) > 31 else len(stem)
    return _iso_chars(stem[:kept_stem]) + "." + _iso_chars(ext[:kept_ext])


def _told_apart(names, level3):
    """Sorts one folder's names ([ISO 9660 name, is a folder, ...] each) and gives the members of
    each group of equal names names of their own, as the writer does: the fewest digits (1 to 7)
    in place of the end of the stem that give every member a name not taken."""
    max_file, max_folder = (31, 31) if level3 else (12, 8)
    names.sort(key=lambda n: n[0])
    taken = {}
    for n in names:
        taken[n[0]] = taken.get(n[0], 0) + 1
    i = 0
    while i < len(names):
        j = i
        while j + 1 < len(names) and names[j + 1][0] == names[i][0]:
            j += 1
        for digits in range(1, 8) if j > i else ():
            full, folder = names[i][0], names[i][1]
            dot = -1 if folder else full.rfind(".")
            if dot >= 0:
                stem, ext = full[:dot], full[dot + 1:]
                room = max_file - (3 if max_file == 12 else len(ext)) - 1 - digits
                if room <= 0:
                    ext = ext[:len(ext) + room - 1]
                    room = max_file - len(ext) - 1 - digits
                stem, ext = stem[:room], "." + ext
            else:
                stem, ext = full[:(max_folder if folder else max_file) - digits], ""
            number, done = 0, True
            for k in range(i, j + 1):
                while True:
                    candidate = f"{stem}{number:0{digits}d}{ext}"
                    number += 1
                    if number > 10 ** digits:
                        done = False
                        break
                    if candidate not in taken:
                        break
                if not done:
                    break
                taken[names[k][0]] -= 1
                taken[candidate] = 1
                names[k][0] = candidate
            if done:
                break
        i = j + 1
    names.sort(key=lambda n: n[0])


def _joliet(name):
    """An entry's Joliet name, as UTF-16 (big-endian) bytes: at most 103 characters."""
    return name.encode("utf-16-be", "surrogatepass")[:2 * JOLIET_NAME_MAX]


def _packed(lengths):
    """The bytes a folder's records of these lengths take: none crosses the end of a sector."""
    used = 0
    for length in lengths:
        if length > SECTOR - used % SECTOR:
            used += SECTOR - used % SECTOR
        used += length
    return used


def _rock_records(names, root):
    """The lengths of a folder's ISO 9660 records with their Rock Ridge entries, and the bytes of
    its continuation area (what of a name does not fit its record, each piece within a sector)."""
    records = [DOT_RECORD + _even(ROCK_EACH + (ROCK_ROOT if root else 0)), DOT_RECORD + ROCK_EACH]
    continued = ROCK_ROOT_CONTINUED if root else 0
    for iso, folder, name, extents in names:
        fixed = _even(33 + len(iso) + (0 if folder else 2))
        room = RECORD_MAX - fixed
        length = len(os.fsencode(name))
        if ROCK_EACH + NM_HEAD + length <= room:
            record = fixed + _even(ROCK_EACH + NM_HEAD + length)
        else:  # NM goes on in the continuation area, which the record's CE points to
            record = fixed + room
            piece = NM_HEAD + length - (room - ROCK_EACH - CE_ENTRY - NM_HEAD)
            if continued % SECTOR and continued // SECTOR != (continued + piece + CE_ENTRY - 1) // SECTOR:
                continued += SECTOR - continued % SECTOR
            continued += piece
        records += [record] * extents
    return records, continued


def estimated_size(listing):
    """The bytes of the image the writer makes of the listing, computed from the listing as the
    writer lays the image out (above): both trees' records, Rock Ridge's continuation areas, the
    four path tables, the files' data. A file and the symbolic links the listing follows to it
    share their data, as on the disc, and so do the names of one file (its hard links, which the
    walk notes: listing.hard); a file of no known size (a kit file not yet made) counts as empty."""
    entries = [e for e in listing.entries if e.kind in (disc_folder.FILE, disc_folder.DIR)]
    level3 = any(e.kind == disc_folder.FILE and (e.size or 0) >= LARGE_FILE for e in entries)
    folders = {"": []}
    for entry in entries:
        parent, _, name = entry.path.rpartition("/")
        folders.setdefault(parent, []).append((name, entry))
        if entry.kind == disc_folder.DIR:
            folders.setdefault(entry.path, [])
    rock_sectors = joliet_sectors = 0
    iso_table = joliet_table = 10  # the root's entries
    for path, held in folders.items():  # a folder comes after the one that holds it
        names = [[_iso_name(name, e.kind == disc_folder.DIR, level3), e.kind == disc_folder.DIR, name,
                  _extents(e.size) if level3 and e.kind == disc_folder.FILE else 1] for name, e in held]
        _told_apart(names, level3)
        records, continued = _rock_records(names, root=not path)
        rock_sectors += _sectors(_packed(records)) + _sectors(continued)
        iso_table += sum(8 + _even(len(iso)) for iso, folder, _, _ in names if folder)
        joliet = sorted((_joliet(name), 1 if e.kind == disc_folder.DIR else _extents(e.size) if level3 else 1)
                        for name, e in held)
        joliet_sectors += _sectors(_packed([DOT_RECORD, DOT_RECORD] + [
            DOT_RECORD + len(j) for j, extents in joliet for _ in range(extents)]))
        joliet_table += sum(8 + len(_joliet(name)) for name, e in held if e.kind == disc_folder.DIR)
    tree = HEAD_SECTORS + rock_sectors + 2 * _sectors(iso_table) + joliet_sectors + 2 * _sectors(joliet_table)
    return (max(FIRST_DATA_SECTOR, tree + 1) + _data_sectors(listing, entries) + PADDING_SECTORS) * SECTOR


def _extents(size):
    return 1 if (size or 0) <= SINGLE_EXTENT_MAX else -(-size // EXTENT_MAX)


def _data_sectors(listing, entries):
    """The sectors of the files' data, each file's once: the listing follows a symbolic link to
    what it leads to, and a file of several hard links is one file, which the writer stores once
    for every name that leads to it."""
    linked = {e.path: e.resolved for e in entries if e.resolved is not None}
    hard = listing.hard
    if not linked and not hard:
        return sum(_sectors(e.size or 0) for e in entries if e.kind == disc_folder.FILE)
    inside = os.path.realpath(listing.root)
    seen, sectors = set(), 0
    for entry in entries:
        if entry.kind != disc_folder.FILE:
            continue
        if entry.kit:
            real = ("kit", entry.path)
        elif entry.path in hard:
            real = hard[entry.path]
        else:
            # Where the file is: its own link's target, or below the nearest folder that is one.
            real, head, rest = None, entry.path, ""
            while real is None:
                if head in linked:
                    real = linked[head] + rest
                elif not head:
                    real = inside + "/" + entry.path
                else:
                    head, _, last = head.rpartition("/")
                    rest = "/" + last + rest
        if real not in seen:
            seen.add(real)
            sectors += _sectors(entry.size or 0)
    return sectors


ESTIMATE_MARGIN = 64 << 10  # how far the estimate may be from the image's size (docs/authoring.md)


def media_fitting(size, estimated=False):
    """(the media an image of size bytes fits, those whose capacity lies within the estimate's
    margin of an estimated size: only the image can tell whether it fits those)."""
    margin = ESTIMATE_MARGIN if estimated else 0
    fits = [name for _, name, sectors in MEDIA if size + margin <= sectors * SECTOR]
    near = [(name, sectors * SECTOR) for _, name, sectors in MEDIA if abs(size - sectors * SECTOR) < margin]
    return fits, near


def media_problem(size, media, estimated):
    """A problem when an image of size bytes does not fit the largest disc of the kind media; an
    estimate within its margin of that disc's capacity is none (the image itself tells)."""
    capacity = max(sectors for kind, _, sectors in MEDIA if kind == media) * SECTOR
    if size <= capacity + (ESTIMATE_MARGIN if estimated else 0):
        return []
    name = [n for kind, n, _ in MEDIA if kind == media][-1]
    fits = media_fitting(size, estimated)[0]
    return [Problem("--media " + media, f"the image {'would take about' if estimated else 'takes'} {size:,} bytes, "
                                        f"more than a {name} holds ({capacity:,})",
                    f"it fits a {fits[0]}" if fits else "it fits no single disc: make the content smaller")]
