"""What would make a disc fail, judged from its listing (disc_folder) and disc-check's report of the
publisher's folder: the label, what the launchers make of Zomet.ini and Korvan.cfg, the files each
launcher's address opens, autorun.inf, the folder's own entries (files the builder writes itself,
symbolic links, names Windows cannot hold, names that differ only in letter case) and the links
between the disc's pages. No file is read, nothing is run; every problem and every warning
comes back as data, one line each, naming the file as it is in the folder, what is wrong and the
cure.

    report["names"] = disccheck.names(names_to_judge(listing), then=lambda v: advice_to_judge(listing, v))
    problems = check(listing, report, links)     # [] when the disc would build; links: page_links'
    notes = warnings(listing, report, links)     # what works, but not as the publisher may think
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

from . import disc_folder, disc_links, disccheck, kit_files
from .disc_format import JOLIET_NAME_MAX, JOLIET_REPLACED, LABEL_MAX, windows_name
from .kit_files import autorun_encoding
from .problems import Problem, fold, shown

LABEL_CHARS = re.compile(r"[A-Z0-9_]+")
# Explorer and classic Windows programs take paths of up to 259 characters (MAX_PATH, 260 with the
# terminating NUL); a file's path on the user's drive is "D:\" and its path on the disc.
WINDOWS_PATH_MAX = 259
DRIVE = "D:\\"
ZOMET_INI, KORVAN_CFG = "Zomet.ini", "Korvan.cfg"


def check(listing, report, links, strict=False, own_companion=False):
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
        other = [n for n in listing.children("") if fold(n) == fold(KORVAN_CFG) and n != KORVAN_CFG]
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
        problems += disc_links.check(listing, links)
    return problems


def warnings(listing, report, links, strict=False, own_companion=False):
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
    if own_companion and zomet_path and report.get("zomet.status") == disccheck.ZOMET_OK and \
            report.get("zomet.kind") == b"refused":
        notes.append(Problem(str(listing.root / zomet_path),
                             f"the default startup.exe (not on this disc: --startup gives your own) would not open "
                             f"OriginalURL={shown(report['zomet.OriginalURL'])}: "
                             f"{shown(report.get('zomet.refusal', b''))}"))
    if report.get("korvan.builtin") == b"0" and report.get("korvan.kind") == b"other" and \
            not report["korvan.url"].startswith(b"/"):  # an absolute path is refused (korvan_address)
        notes.append(Problem(str(listing.root / KORVAN_CFG), f"URL={shown(report['korvan.url'])} is neither a web address nor a file "
                                         f"below the disc's root (another scheme, or an absolute path): korvan "
                                         f"hands it to the browser as it stands"))
    notes += long_paths(listing) + images_inside(listing)
    if not strict:
        notes += disc_links.check(listing, links)
    notes += disc_links.unchecked(listing, links)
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


# What a disc image file is called: the kit's own (--out IMAGE) and the usual others.
IMAGE_SUFFIXES = (".iso", ".img", ".udf")


def images_inside(listing):
    """A warning naming each disc image file of the folder (by its name's ending): an earlier
    build's image left in the folder would go onto the disc, doubling it."""
    return [Problem(e.path, f"a disc image ({e.size:,} bytes) inside the folder goes onto the disc (an earlier "
                            f"build's?)", "move it out of the folder, and give --out outside --disc")
            for e in listing.entries if e.kind == disc_folder.FILE and not e.kit
            and e.path.lower().endswith(IMAGE_SUFFIXES)]


def unkept(listing, keep):
    """A warning for each --keep NAME that put nothing on the disc (no entry left out has that
    name or path)."""
    kept = {fold(p) for p in listing.kept} | {fold(p.rpartition("/")[2]) for p in listing.kept}
    return [Problem(f"--keep {name}", "nothing left out has this name or path, so it changed nothing",
                    "give the name of a file or folder the \"left out\" line names, or its path below --disc")
            for name in keep if fold(name.strip("/")) not in kept]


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
    if report["zomet.status"] != disccheck.ZOMET_OK:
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
    if report["korvan.status"] == disccheck.KORVAN_UNREADABLE:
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
    # What korvan reads of the line must be the line: its reader ends the section at any '[' (and
    # the text at a zero byte), so a value holding one is cut there, and korvan and the fallback
    # would open the address up to it. disc-check gives both; the rule is its.
    written = report.get("korvan.written")
    if written is not None and written != report.get("korvan.configured", url):
        rest = written[len(report.get("korvan.configured", url)):]
        if rest.startswith(b"["):
            return [Problem(path, f"URL={shown(written)} holds '[', where korvan's reader ends the section: korvan "
                                  f"and the disc's autorun.sh would open {shown(url)}",
                            "write [ as %5B and ] as %5D")]
        return [Problem(path, f"URL={shown(written)} holds a zero byte, where korvan's reading ends: korvan and the "
                              f"disc's autorun.sh would open {shown(url)}", "remove it")]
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
    path = str(listing.root / name)
    if entry is None:
        return [Problem(path, f"OriginalURL={url} names {shown_target}, which is not on the disc")]
    if entry.kind != disc_folder.FILE:
        return [Problem(path, f"OriginalURL={url} names {shown_target}, which is not a file of the disc")]
    return []


# The programs the kit puts in the disc's root: no address opens one.
DISC_PROGRAMS = {k.name for k in kit_files.KIT_FILES if k.program or k.option is not None}


def korvan_address(listing, report):
    """The file korvan hands the browser (disc-check's korvan.target, byte for byte, letters as
    written: Linux tells cases apart) must be a file of the disc."""
    path = str(listing.root / KORVAN_CFG)
    if report.get("korvan.kind") == b"parent":
        return [Problem(path, f"URL={shown(report['korvan.url'])} has a '..' part: the disc's autorun.sh "
                                    f"opens a relative address as a file below the disc's root, from outside the "
                                    f"disc, and the default startup.exe refuses '..'",
                        "name the file from the disc's root without '..'")]
    if report.get("korvan.kind") == b"other" and report["korvan.url"].startswith(b"/"):
        # korvan hands an absolute path to the browser as it stands: a path of the user's machine.
        relative = report["korvan.url"].lstrip(b"/")
        entry = find(listing, [p for p in os.fsdecode(relative).split("/") if p], fold_case=False)
        return [Problem(path, f"URL={shown(report['korvan.url'])} begins with '/': korvan hands it to the browser as "
                              f"a path of the machine the disc is put into, not of the disc",
                        f"write URL={shown(relative)}" if entry is not None and entry.kind == disc_folder.FILE
                        else "name the file from the disc's root, without the leading '/'")]
    if report.get("korvan.kind") != b"file":
        return []
    url = shown(report["korvan.url"])
    target = os.fsdecode(report["korvan.target"])
    if target in DISC_PROGRAMS:
        return [Problem(path, f"URL={url} names {shown(target)}, one of the disc's own programs: the disc's "
                              f"autorun.sh would hand the browser the program, not a page", "name the disc's start page")]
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
    return [Problem(path, f"URL={url} names {shown(target)}, {what}", cure)]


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
        if not parent and name in kit_files.KIT and entry in listing.replaced:
            kit_file = kit_files.KIT[name]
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
