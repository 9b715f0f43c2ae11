"""What would make a disc fail, judged from its listing (disc_folder) and disc-check's report of the
publisher's folder: the label, what the launchers make of Zomet.ini and Korvan.cfg, the files each
launcher's address opens, autorun.inf, the folder's own entries (files the builder writes itself,
symbolic links, names Windows cannot hold, names that differ only in letter case) and the links
between the disc's pages. Pure: no file is read, nothing is run; every problem and every warning
comes back as data, one line each, naming the file as it is in the folder, what is wrong and the
cure.

    report["names"] = disccheck.names(names_to_judge(listing), then=lambda v: advice_to_judge(listing, v))
    problems = check(listing, report)      # [] when the disc would build
    notes = warnings(listing, report)      # what works, but not as the publisher may think
    label = volume_label(report)           # once check gave no problem

How Zomet.ini and Korvan.cfg are read (which file is Zomet.ini, how much of an address korvan
reads), which file each launcher's address opens and which names the default startup.exe opens a
file by, is disc-check's (the launchers' own code): the rules take zomet.file, zomet.target,
korvan.target, korvan.capacity and the verdicts on the names from its report and never work them
out anew. What the disc's Joliet tree holds of a name is the writer's, told here.
"""
from __future__ import annotations

import os
import re

from . import disc_folder, disc_links
from .problems import Problem, fold, shown

# Windows reads the label from the Joliet descriptor, which has room for 16 characters; a longer
# ISO 9660 label would reach Zomet cut short and never match.
LABEL_MAX = 16
LABEL_CHARS = re.compile(r"[A-Z0-9_]+")
JOLIET_NAME_MAX = 103  # UTF-16 units a Joliet name holds with xorriso's -joliet-long
# What the disc's Joliet tree (the names Windows reads) cannot hold of a name, each of which the
# writer stores as '_': * / : ; ? \ and control characters, characters beyond U+FFFF, and bytes
# that are not UTF-8 (kept by the walk as U+DC80 to U+DCFF).
JOLIET_REPLACED = re.compile("[*/:;?\\\\\x00-\x1f\U00010000-\U0010ffff\udc80-\udcff]")
# Explorer and classic Windows programs take paths of up to 259 characters (MAX_PATH, 260 with the
# terminating NUL); a file's path on the user's drive is "D:\" and its path on the disc.
WINDOWS_PATH_MAX = 259
DRIVE = "D:\\"
ZOMET_INI, KORVAN_CFG = "Zomet.ini", "Korvan.cfg"


def check(listing, report, strict=False, own_companion=False):
    """Every problem of the disc, in a fixed order: the launchers' files and addresses, autorun.inf,
    the folder's entries; with strict, the links between the pages too. own_companion: the disc
    carries a startup.exe of the publisher's (--startup), whose reading of the address the kit
    cannot know."""
    problems = []
    zomet_path = zomet_ini_path(report)
    if zomet_path is None:
        problems.append(Problem(str(listing.root), f"{ZOMET_INI} not found"))
    korvan_entry = listing.get(KORVAN_CFG)
    korvan_present = korvan_entry is not None and korvan_entry.kind not in BROKEN
    if not korvan_present:
        other = [n for n in listing.children("") if n.lower() == KORVAN_CFG.lower() and n != KORVAN_CFG]
        if other:
            problems.append(Problem(other[0], f"korvan opens {KORVAN_CFG}, with a capital K, and Linux tells letter "
                                              f"cases apart", f"rename it {KORVAN_CFG}"))
        else:
            problems.append(Problem(str(listing.root), f"{KORVAN_CFG} not found"))
    zomet = zomet_ini(listing, report, zomet_path) if zomet_path else None
    korvan = korvan_cfg(listing, report) if korvan_present else None
    problems += (zomet or []) + (korvan or [])
    if zomet == [] and not (own_companion and report.get("zomet.kind") == b"refused"):
        problems += zomet_address(listing, report, zomet_path)
    if korvan == []:
        problems += korvan_address(listing, report)
    problems += autorun_inf(listing) + entries(listing, report["names"])
    if strict:
        problems += disc_links.check(listing)
    return problems


def warnings(listing, report, strict=False, own_companion=False):
    """What does not stop the build but a publisher should know: no autorun.inf, the default
    companion's refusal when the disc carries the publisher's own, a Korvan address that is neither
    a web address nor a file of the disc, and (unless strict made them problems) the links between
    the pages that lead nowhere on the disc."""
    notes = []
    inf = listing.autorun_inf()
    if inf is None:
        notes.append(Problem("autorun.inf", "not in the folder: Windows AutoPlay will not offer Zomet.exe",
                             "add one that says open=Zomet.exe"))
    else:
        notes += autorun_code_page(inf, listing.texts[inf])
    zomet_path = zomet_ini_path(report)
    if own_companion and zomet_path and report.get("zomet.status") == b"0" and \
            report.get("zomet.kind") == b"refused":
        notes.append(Problem(str(listing.root / zomet_path),
                             f"the default startup.exe (not on this disc: --startup gives your own) would not open "
                             f"OriginalURL={shown(report['zomet.OriginalURL'])}: "
                             f"{shown(report.get('zomet.refusal', b''))}"))
    if report.get("korvan.builtin") == b"0" and report.get("korvan.kind") == b"other":
        notes.append(Problem(KORVAN_CFG, f"URL={shown(report['korvan.url'])} is neither a web address nor a file "
                                         f"below the disc's root (another scheme, or an absolute path): korvan "
                                         f"hands it to the browser as it stands"))
    notes += long_paths(listing)
    if not strict:
        notes += disc_links.check(listing)
    notes += disc_links.unchecked(listing)
    return notes


def long_paths(listing):
    """A warning naming the file of the longest path past what Explorer and classic Windows
    programs take (WINDOWS_PATH_MAX, on a drive D:\\), with how many files are past it."""
    longest, count, most = None, 0, WINDOWS_PATH_MAX
    for entry in listing.entries:
        # A character is one or two UTF-16 units: most paths are short enough without counting.
        if entry.kind != disc_folder.FILE or len(DRIVE) + 2 * len(entry.path) <= WINDOWS_PATH_MAX:
            continue
        length = len(DRIVE) + len(windows_name(entry.path).encode("utf-16-le", "surrogatepass")) // 2
        if length > WINDOWS_PATH_MAX:
            count += 1
            if length > most:
                longest, most = entry.path, length
    if longest is None:
        return []
    others = f", the longest of {count} files past {WINDOWS_PATH_MAX}" if count > 1 else ""
    these, them = ("such files", "them") if count > 1 else ("it", "it")
    return [Problem(longest, f"on Windows its path is {most} characters long ({DRIVE} and its path on the disc"
                             f"{others}): Explorer and classic Windows programs stop at 260 characters (MAX_PATH), "
                             f"so users would see {these} on the disc but could not open or copy {them} from there",
                    "shorten the names of its folders, or nest them less deeply")]


def unkept(listing, keep):
    """A warning for each --keep NAME that put nothing on the disc (no entry left out has that
    name or path)."""
    kept = {p.lower() for p in listing.kept} | {p.rpartition("/")[2].lower() for p in listing.kept}
    return [Problem(f"--keep {name}", "nothing left out has this name or path, so it changed nothing",
                    "give the name of a file or folder the \"left out\" line names, or its path below --disc")
            for name in keep if name.strip("/").lower() not in kept]


BROKEN = (disc_folder.DANGLING, disc_folder.LOOP, disc_folder.OUTSIDE)


def zomet_ini_path(report):
    """The name of the root's Zomet.ini as Windows opens it (in any letter case), as disc-check
    chose it, or None."""
    name = report.get("zomet.file")
    return None if name is None else os.fsdecode(name)


def volume_label(report):
    """The disc's volume label: Zomet.ini's VOLUME_ID as Zomet.exe reads it."""
    return report["zomet.VOLUME_ID"].decode("ascii")


def percent_encoded(data):
    """data with every byte outside printable ASCII written as %HH."""
    return "".join(chr(b) if 0x20 < b < 0x7F else f"%{b:02X}" for b in data)


def zomet_ini(listing, report, name):
    path = str(listing.root / name)
    if report["zomet.status"] != b"0":
        return [Problem(path, f"Zomet.exe would stop with \"Reading Zomet.ini failed!\" and "
                              f"\"{shown(report['zomet.message'])}\" (status {report['zomet.status'].decode()})")]
    problems = []
    url = report["zomet.OriginalURL"]
    if any(b >= 0x80 for b in url):
        try:
            url.decode("utf-8")
            cure = f"write it as percent-encoded UTF-8: OriginalURL={percent_encoded(url)}"
        except UnicodeDecodeError:
            cure = "save Zomet.ini as UTF-8 and write the address as percent-encoded UTF-8 (%C3%BC for ü)"
        problems.append(Problem(path, f"OriginalURL={shown(url)} holds characters outside ASCII, which Zomet.exe and "
                                      f"startup.exe read in the ANSI code page of each user's Windows (so alike "
                                      f"on no two machines)", cure))
    if url.endswith(b"\\"):
        problems.append(Problem(path, f"OriginalURL={shown(url)} ends in a backslash; a companion that reads its "
                                      f"arguments by the Windows rules would take the backslash and the closing "
                                      f"quotation mark for an escaped quote"))
    label = report["zomet.VOLUME_ID"]
    text = label.decode("latin-1")
    if len(label) > LABEL_MAX:
        problems.append(Problem(path, f"VOLUME_ID '{shown(label[:40])}' is too long: a disc label holds at most "
                                      f"{LABEL_MAX} characters (Windows reads it from the Joliet descriptor)"))
    elif not LABEL_CHARS.fullmatch(text):
        upper = text.upper()
        problems.append(Problem(path, f"VOLUME_ID '{shown(label)}' is not a valid ISO 9660 volume id: use only "
                                      f"A-Z, 0-9 and _ (no blanks, no small letters)",
                                f"write it in capitals: {upper}" if LABEL_CHARS.fullmatch(upper) else ""))
    return problems


def korvan_cfg(listing, report):
    path = str(listing.root / KORVAN_CFG)
    if report["korvan.status"] == b"-2":
        return [Problem(path, "korvan cannot open it")]
    if report["korvan.builtin"] == b"1":
        configured = report.get("korvan.configured")
        if configured is not None and configured.startswith(b"-"):
            return [Problem(path, f"URL={shown(configured)} begins with '-', which the browser would take for an "
                                  f"option: korvan refuses it and opens its built-in address (status 255)",
                            f"for a file of the disc write ./{shown(configured)}")]
        return [Problem(path, "no URL= entry in section [WEBLINK] as korvan reads it (section name and key "
                              "in capitals, no blank before '=', no '[' in front of the key); korvan would "
                              "open its built-in address and exit with status 255")]
    url = report["korvan.url"]
    if url.endswith(b"\r"):
        return [Problem(path, "the URL line ends in a carriage return (Windows line ends); korvan would hand "
                              "it to the browser as part of the address", "save the file with LF line ends")]
    if not url:
        return [Problem(path, "URL= in [WEBLINK] is empty")]
    capacity = int(report["korvan.capacity"])
    if int(report["korvan.length"]) > capacity:
        return [Problem(path, f"URL= is {int(report['korvan.length'])} bytes long; korvan reads only the "
                              f"first {capacity}")]
    controls = list(dict.fromkeys(b for b in url if b < 0x20 or b == 0x7F))
    if controls:
        return [Problem(path, f"URL={shown(url)} holds control characters "
                              f"({', '.join(f'0x{b:02X}' for b in controls)}), which no address needs and which "
                              f"reach the user's terminal in korvan's launching line",
                        f"remove them, or write them percent-encoded (%{controls[0]:02X})")]
    return []


def find(listing, parts, fold_case):
    """The entry of the disc at the path of parts below the root, or None; with fold_case, letters
    match in any case, as Windows matches them."""
    here = ""
    entry = None
    for part in parts:
        held = listing.children(here)
        entry = held.get(part)
        if entry is None and fold_case:
            entry = next((e for n, e in held.items() if fold(n) == fold(part)), None)
        if entry is None:
            return None
        here = entry.path
        if entry.kind != disc_folder.DIR and part is not parts[-1]:
            return None
    return entry


def zomet_address(listing, report, name):
    """The file the default startup.exe opens (disc-check's zomet.target, letters in any case) must
    be a file of the disc; an address it refuses is refused."""
    url = shown(report["zomet.OriginalURL"])
    kind = report.get("zomet.kind")
    if kind == b"refused":
        return [Problem(str(listing.root / name), f"the default startup.exe would not open OriginalURL={url}: "
                                                  f"{shown(report.get('zomet.refusal', b''))}")]
    if kind != b"file":
        return []
    target = os.fsdecode(report["zomet.target"])
    shown_target = shown(target.replace("/", "\\"))
    entry = find(listing, [p for p in target.split("/") if p], fold_case=True)
    if entry is None:
        return [Problem(name, f"OriginalURL={url} names {shown_target}, which is not on the disc")]
    if entry.kind != disc_folder.FILE:
        return [Problem(name, f"OriginalURL={url} names {shown_target}, which is not a file of the disc")]
    return []


def korvan_address(listing, report):
    """The file korvan hands the browser (disc-check's korvan.target, byte for byte, letters as
    written: Linux tells cases apart) must be a file of the disc."""
    if report.get("korvan.kind") == b"parent":
        return [Problem(KORVAN_CFG, f"URL={shown(report['korvan.url'])} has a '..' part: the disc's autorun.sh "
                                    f"opens a relative address as a file below the disc's root, from outside the "
                                    f"disc, and the default startup.exe refuses '..'",
                        "name the file from the disc's root without '..'")]
    if report.get("korvan.kind") != b"file":
        return []
    url = shown(report["korvan.url"])
    target = os.fsdecode(report["korvan.target"])
    parts = [p for p in target.split("/") if p]
    entry = find(listing, parts, fold_case=False)
    if entry is not None and entry.kind == disc_folder.FILE and not target.endswith("/"):
        return []
    what = "which is not a file of the disc" if entry is not None else "which is not on the disc"
    cure = ""
    if entry is None and "\\" in target and find(listing, re.split(r"[/\\]+", target.strip("/\\")), False):
        cure = f"on Linux a backslash is part of a name: write {shown(target.replace(chr(92), '/'))}"
    elif entry is None:
        other = find(listing, parts, fold_case=True)
        if other is not None:
            cure = f"the disc holds {shown(other.path)}, and Linux tells letter cases apart"
    return [Problem(KORVAN_CFG, f"URL={url} names {shown(target)}, {what}", cure)]


# How Windows reads autorun.inf: after a byte-order mark as UTF-16 (either byte order) or UTF-8,
# else in the ANSI code page of the user's Windows, which the rules take to be windows-1252.
AUTORUN_MARKS = ((b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be"), (b"\xef\xbb\xbf", "utf-8"))
ANSI = "cp1252"


def autorun_encoding(data):
    """(byte-order mark, encoding) of autorun.inf's bytes as Windows reads them; the mark is b""
    for ANSI text."""
    return next(((mark, code) for mark, code in AUTORUN_MARKS if data.startswith(mark)), (b"", ANSI))


def autorun_text(data):
    """autorun.inf's text as Windows reads it (what is not text of its encoding as U+FFFD)."""
    mark, code = autorun_encoding(data)
    return data[len(mark):].decode(code, "replace")


def autorun_entries(data):
    """(key, value) of each line of autorun.inf's [autorun] section, keys in small letters."""
    entries = []
    section = None
    for line in re.split(r"\r\n?|\n", autorun_text(data)):
        line = line.strip()
        if line.startswith("["):
            section = line.strip("[]").strip().lower()
        elif section == "autorun" and "=" in line and not line.startswith(";"):
            key, value = line.split("=", 1)
            entries.append((key.strip().lower(), value.strip()))
    return entries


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


def autorun_code_page(name, data):
    """A warning for ANSI text beyond ASCII in autorun.inf (no byte-order mark, not UTF-8): each
    user's Windows reads it in its own code page."""
    if autorun_encoding(data)[0] or b"\0" in data or all(b < 0x80 for b in data):
        return []
    try:
        data.decode("utf-8")
        return []  # autorun_inf tells of a name that misses so
    except UnicodeDecodeError:
        pass
    line = next(l for l in re.split(r"\r\n?|\n", autorun_text(data)) if any(ord(c) >= 0x80 for c in l))
    return [Problem(name, f"ANSI text with characters outside ASCII ({shown(line.strip())}): each user's Windows "
                          f"reads them in its own code page, as written only where that is windows-1252",
                    "save it as Unicode (UTF-16 with a byte-order mark)")]


def autorun_inf(listing):
    """Refuses an autorun.inf (its name in any case, as Windows opens it) whose open= or icon=
    names what is not a file of the disc, read as Windows reads it (autorun_encoding), and one
    saved as UTF-16 without a byte-order mark, which Windows reads as ANSI text."""
    name = listing.autorun_inf()
    if name is None:
        return []
    data = listing.texts[name]
    mark, code = autorun_encoding(data)
    if not mark and b"\0" in data:
        return [Problem(name, "saved as UTF-16 without a byte-order mark, which Windows reads as ANSI text (its "
                              "entries unseen)", "save it as Unicode (UTF-16 with a byte-order mark), as UTF-8 "
                                                 "with a byte-order mark, or as ANSI")]
    if code.startswith("utf-16") and len(data) % 2:
        return [Problem(name, "begins with the byte-order mark of UTF-16 but holds an odd number of bytes, which "
                              "is no UTF-16 text", "save it again as Unicode")]
    cure = ""
    if not mark and any(b >= 0x80 for b in data):
        try:
            data.decode("utf-8")
            cure = ("Windows reads an autorun.inf without a byte-order mark in the ANSI code page (here "
                    "windows-1252): save it as UTF-8 with a byte-order mark, or as Unicode")
        except UnicodeDecodeError:
            pass
    problems = []
    for key, value in autorun_entries(data):
        if key == "open":
            # The program, quoted or up to the first blank; its arguments follow.
            target = value[1:].split('"', 1)[0] if value.startswith('"') else value.split(" ", 1)[0]
        elif key == "icon":
            target = value.rsplit(",", 1)[0] if re.search(r",-?\d+$", value) else value
            target = target.strip('"')
        else:
            continue
        entry = find(listing, [p for p in re.split(r"[/\\]", target) if p], fold_case=True)
        if entry is None or entry.kind != disc_folder.FILE:
            problems.append(Problem(name, f"{key}={shown(value)} names {shown(target)}, which is not on the disc",
                                    cure if any(ord(c) >= 0x80 for c in target) else ""))
    return problems


def entries(listing, verdicts):
    """Each entry of the folder that the disc cannot hold as it is, in the listing's order: a file
    the builder writes itself, a symbolic link it does not follow, something that is neither file
    nor folder, a name the disc's Joliet tree cannot hold or the default startup.exe opens no file
    by (verdicts: disc-check's, on names_to_judge and advice_to_judge), a name too long, a name that
    differs from another of its folder only in letter case."""
    problems, groups = [], {}
    everything = sorted(listing.entries + listing.replaced, key=lambda e: e.path.split("/"))
    for entry in everything:
        if entry.kit:
            continue
        parent, _, name = entry.path.rpartition("/")
        if not parent and name in disc_folder.KIT and entry in listing.replaced:
            kit_file = disc_folder.KIT[name]
            problems.append(Problem(name, f"the disc folder holds {name}, which the builder {kit_file.does}",
                                    kit_file.cure))
            continue
        problems += link(entry)
        problems += name_problems(listing, entry, verdicts)
        problems += clash(listing, parent, name, groups)
    return problems


def link(entry):
    cure = "copy the folder with cp -rL (it copies what each link leads to), or remove the link"
    if entry.kind == disc_folder.DANGLING:
        return [Problem(entry.path, f"a symbolic link to {shown(entry.link)}, which is not there", cure)]
    if entry.kind == disc_folder.LOOP:
        return [Problem(entry.path, f"a symbolic link to {shown(entry.link)}, a folder that holds it (a loop)",
                        "remove the link, or copy the folder with cp -rL")]
    if entry.kind == disc_folder.OUTSIDE:
        return [Problem(entry.path, f"a symbolic link to {shown(entry.link)}, outside the disc's folder",
                        "the disc would gather files from elsewhere: copy what it leads to into the folder "
                        "(cp -rL), or remove the link")]
    if entry.kind == disc_folder.OTHER:
        return [Problem(entry.path, "neither a file nor a folder (a named pipe, a socket or a device)",
                        "remove it from the folder")]
    return []


def windows_name(name):
    """name as the disc's Joliet tree holds it, which is what Windows reads: '_' in place of what
    it cannot hold (JOLIET_REPLACED)."""
    return JOLIET_REPLACED.sub("_", name)


def _judged(listing):
    """The names of the publisher's entries (those the builder writes itself aside)."""
    return (e.path.rpartition("/")[2] for e in listing.entries + listing.replaced if not e.kit)


def names_to_judge(listing):
    """The names of the disc for disc-check to judge by the default startup.exe's rule
    (disccheck.names): each of the publisher's, as Windows will see it."""
    return list(dict.fromkeys(os.fsencode(windows_name(name)) for name in _judged(listing)))


def advice_to_judge(listing, verdicts):
    """The names the rules would advise renaming a refused name to, for disc-check to judge too
    before check() gives the advice: the rules advise only a name they accept."""
    asked = []
    for entry in listing.entries + listing.replaced:
        if not entry.kit:
            name = entry.path.rpartition("/")[2]
            seen = windows_name(name)
            if seen != name or verdicts.get(os.fsencode(seen)):
                asked += [os.fsencode(c) for c in candidates(listing, entry.path)]
    return asked


def name_problems(listing, entry, verdicts):
    """What Windows cannot do with an entry's name: characters the disc's Joliet tree cannot hold
    (it stores '_' in their place), a name the default startup.exe opens no file by (its own
    refusal, from verdicts); and a name longer than Joliet holds."""
    problems, reasons = [], []
    path = entry.path
    name = path.rpartition("/")[2]
    seen = windows_name(name)
    if seen != name:
        held = []
        for c in dict.fromkeys(JOLIET_REPLACED.findall(name)):
            if 0xDC80 <= ord(c) <= 0xDCFF:
                held.append(f"the byte \\x{ord(c) - 0xDC00:02x} (not UTF-8)")
            elif ord(c) > 0xFFFF:
                held.append(f"{c} (U+{ord(c):04X}, beyond U+FFFF)")
            else:
                held.append(f"'{shown(c)}'")
        reasons.append(f"the disc's Joliet tree (the names Windows reads) cannot hold {' and '.join(held)} and holds "
                       f"'_' in {'its' if len(held) == 1 else 'their'} place: Windows would see {shown(seen)}")
    refusal = verdicts[os.fsencode(seen)]
    if refusal:
        refusal = shown(refusal).rstrip(".")
        what = "no file below a folder" if entry.kind == disc_folder.DIR else "no file"
        reasons.append(f"the default startup.exe opens {what} of this name: {refusal[:1].lower()}{refusal[1:]}")
    if reasons:
        advice = next((c for c in candidates(listing, path) if accepted(c, verdicts)), None)
        problems.append(Problem(path, "; ".join(reasons),
                                f"rename it, e.g. {shown(advice)}" if advice else "rename it"))
    length = len(name.encode("utf-16-le", "surrogatepass")) // 2
    if length > JOLIET_NAME_MAX:
        problems.append(Problem(path, f"the name is {length} characters long; Windows reads names of at most "
                                      f"{JOLIET_NAME_MAX} from the disc", "shorten it"))
    return problems


def accepted(name, verdicts):
    """Whether the rules accept name as a name of the disc: the Joliet tree holds it whole, it is
    not too long, the walk would not leave it out, and disc-check judged it and the default
    startup.exe opens a file by it."""
    return (windows_name(name) == name and len(name.encode("utf-16-le")) // 2 <= JOLIET_NAME_MAX
            and disc_folder.left_out(name) is None and verdicts.get(os.fsencode(name)) == b"")


def candidates(listing, path):
    """The names the rules may advise for the entry at path, best first, each free in its folder
    (no other name of it in any letter case): the name made plain (renamed), then with a '_'
    after its stem (before the first dot: a device name is then none), then both with nothing
    outside ASCII."""
    parent, _, name = path.rpartition("/")
    taken = {fold(n) for n in listing.children(parent) if n != name}
    found = []
    for plain in (renamed(name), renamed(name, ascii_only=True)):
        stem, dot, rest = plain.partition(".")
        for candidate in (plain, f"{stem.rstrip(' ')}_{dot}{rest}"):
            free, number = candidate, 2
            while fold(free) in taken:
                stem_of, dot_of, extension = candidate.rpartition(".")
                free = f"{stem_of}{number}{dot_of}{extension}" if dot_of and stem_of else f"{candidate}{number}"
                number += 1
            if free != name and free not in found and not (free.startswith(".") and not name.startswith(".")):
                found.append(free)
    return found


def renamed(name, ascii_only=False):
    """name made plain for the disc: ': ' becomes ' - ', other characters the Joliet tree or a
    Windows name cannot hold '-' (with ascii_only, every character outside ASCII too), characters
    beyond U+FFFF go, a byte that is not UTF-8 is read as Latin-1, blanks are not repeated and none
    begins or ends the name, nor does a dot end it. A stem left empty (😀.html) is written as the
    code points it held (U+1F600.html)."""
    gone = "".join(f"U+{ord(c):04X}" for c in name.partition(".")[0] if ord(c) > 0xFFFF)
    name = name.replace(": ", " - ")
    name = "".join(chr(ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else c for c in name)
    name = "".join("-" if c in '*/:;?\\"<>|' or ord(c) < 0x20 or ord(c) == 0x7F or (ascii_only and ord(c) > 0x7E)
                   else c for c in name if ord(c) <= 0xFFFF)
    name = re.sub(r"  +", " ", name).strip(" ").rstrip(". ")
    if name.startswith(".") and gone:
        name = gone + name
    return name or gone or "file"


def clash(listing, parent, name, groups=None):
    """A name that differs from another of its folder only in letter case (told at the later of the
    two, or at the publisher's when the other is the kit's): Windows sees one of the two. groups
    keeps each folder's names by their folded form from one call to the next (a folder's names
    are folded once, not once for each of its entries)."""
    key = fold(name)
    where = f"{parent}/" if parent else ""
    groups = {} if groups is None else groups
    if parent not in groups:
        by_key = groups[parent] = {}
        for other, entry in sorted(listing.children(parent).items()):
            by_key.setdefault(fold(other), []).append((other, entry))
    for other, entry in groups[parent].get(key, ()):
        if other == name:
            continue
        if entry.kit and entry.path not in {r.path for r in listing.replaced}:
            return [Problem(where + name, f"Windows sees it as the {other} the builder puts on the disc",
                            "remove it from the folder")]
        if other < name:
            return [Problem(where + name, f"differs from {shown(where + other)} only in letter case; Windows sees "
                                          f"one of the two", "rename one")]
    return []


# Recordable media by the sectors of 2048 bytes they hold (the smaller of the + and - formats).
MEDIA = (
    ("cd", "CD-R 650 MB", 333_000),
    ("cd", "CD-R 700 MB", 359_847),
    ("dvd", "DVD±R 4.7 GB", 2_295_104),
    ("dvd-dl", "DVD±R DL 8.5 GB", 4_171_712),
    ("bd", "BD-R 25 GB", 12_219_392),
)
SECTOR = 2048
LARGE_FILE = 4 << 30  # a file of this size or more needs ISO 9660 level 3 (several extents)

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
JOLIET_CHARS_MAX = 103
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
    return name.encode("utf-16-be", "surrogatepass")[:2 * JOLIET_CHARS_MAX]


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
    share their data, as on the disc; hard links are not known here and count once each; a file
    of no known size (a kit file not yet made) counts as empty."""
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
    what it leads to, which the writer stores once for every name that leads to it."""
    linked = {e.path: e.resolved for e in entries if e.resolved is not None}
    if not linked:
        return sum(_sectors(e.size or 0) for e in entries if e.kind == disc_folder.FILE)
    inside = os.path.realpath(listing.root)
    seen, sectors = set(), 0
    for entry in entries:
        if entry.kind != disc_folder.FILE:
            continue
        if entry.kit:
            real = ("kit", entry.path)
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


def opens(report, who):
    """What a launcher's address opens, as disc-check reports it, for the summary."""
    if who == "zomet":
        kind, address = report.get("zomet.kind"), report.get("zomet.OriginalURL", b"")
    else:
        kind, address = report.get("korvan.kind"), report.get("korvan.url", b"")
    if kind == b"web":
        return f"{shown(address)} (a web address)"
    if kind == b"file":
        return f"{shown(report[who + '.target'])} (a file of the disc)"
    if kind == b"refused":
        return f"nothing with the default startup.exe; your own is handed {shown(address)}"
    if kind is None:
        return f"nothing: it stops at {ZOMET_INI if who == 'zomet' else KORVAN_CFG}"
    return f"{shown(address)} (as it stands)"


def counted(number, thing):
    return f"{number} {thing}{'' if number == 1 else 's'}"


def summary(listing, report, size, estimated):
    """The lines that say what the disc is: its files, folders and bytes, its label, the address each
    launcher opens, the image's size and the media it fits (an estimate near a capacity leaves it
    to the build), the links followed, autorun.inf's line ends made CR LF, what is left out. They
    need no rule to pass: --check shows them for a disc that would not build too."""
    files = [e for e in listing.entries if e.kind == disc_folder.FILE]
    folders = sum(1 for e in listing.entries if e.kind == disc_folder.DIR)
    fits, near = media_fitting(size, estimated)
    label = report.get("zomet.VOLUME_ID")
    image = f"image {'about ' if estimated else ''}{size:,} bytes: " + "; ".join(
        ([f"fits {', '.join(fits)}"] if fits else [] if near else ["fits no single disc"])
        + [f"within {ESTIMATE_MARGIN >> 10} KiB of {name}'s capacity ({capacity:,}): the build will tell"
           for name, capacity in near])
    lines = [f"{counted(len(files), 'file')}, {counted(folders, 'folder')}, {sum(e.size or 0 for e in files):,} bytes",
             f"label {shown(label)}" if label else "label none (Zomet.exe reads no VOLUME_ID)",
             f"Zomet.exe opens {opens(report, 'zomet')}",
             f"korvan opens {opens(report, 'korvan')}",
             image]
    if any(e.size and e.size >= LARGE_FILE for e in files):
        lines.append("a file of 4 GiB or more: the image is written with ISO 9660 level 3 (the file in several "
                     "extents; the read-back checks that both trees hold it whole)")
    if listing.links_followed:
        lines.append(f"followed {listing.links_followed} symbolic link{'s' if listing.links_followed > 1 else ''} "
                     f"whose target lies inside the folder (the disc holds the content; Windows sees no links)")
    inf = listing.autorun_inf()
    made = autorun_crlf(listing.texts[inf])[1] if inf else 0
    if made:
        lines.append(f"{inf}: {counted(made, 'LF line end')} made CR LF (Windows reads it with CR LF)")
    lines += what_was_kept(listing)
    return lines


def what_was_kept(listing):
    """The summary's lines of what the builder left out and kept of the folder: every entry left
    out (a folder as NAME/ with the files it holds), what --keep kept, and where the instructions
    for Linux users went when the folder has a README.txt of its own."""
    lines = []
    if listing.left_out:
        lines.append("left out (--keep NAME puts one on the disc): " + ", ".join(
            shown(o.path) if o.files is None else f"{shown(o.path)}/ (a folder of {counted(o.files, 'file')})"
            for o in listing.left_out))
    if listing.kept:
        lines.append("kept with --keep: " + ", ".join(shown(path) for path in listing.kept))
    readme = disc_folder.linux_readme(listing)
    if readme != disc_folder.README:
        own = next(n for n in listing.children("") if n.lower() == disc_folder.README.lower())
        lines.append(f"{shown(own)} is the folder's own, kept as it is; the instructions for Linux users are in "
                     f"{readme}")
    return lines


def autoopen(listing, report):
    """What the disc's autoopen names, or None: korvan's target when it is a file of the disc that
    does not run (desktops open only such a file)."""
    if report.get("korvan.builtin") != b"0" or report.get("korvan.kind") != b"file":
        return None
    target = report["korvan.target"]
    entry = listing.get(os.fsdecode(target))
    if entry is None or entry.kind != disc_folder.FILE or entry.mode & 0o111:
        return None
    return target
