"""What would make a disc fail, judged from its listing (disc_folder) and disc-check's report of the
publisher's folder: the label, what the launchers make of Zomet.ini and Korvan.cfg, the addresses
that name files of the disc, autorun.inf, and the names Windows must read. Pure: no file is read,
nothing is run; every problem comes back as data, one line each.

    problems = check(listing, report)      # [] when the disc would work
    label = volume_label(report)           # once check gave no problem

How Zomet.ini and Korvan.cfg are read is disc-check's (the launchers' own readers); nothing here
reads them by rules of its own.
"""
from __future__ import annotations

import re
from dataclasses import dataclass

import disc_folder

# Windows reads the label from the Joliet descriptor, which has room for 16 characters; a longer
# ISO 9660 label would reach Zomet cut short and never match.
LABEL_MAX = 16
LABEL_CHARS = re.compile(r"[A-Z0-9_]+")
JOLIET_NAME_MAX = 103  # UTF-16 units a Joliet name holds with xorriso's -joliet-long
# An address with a scheme (https:, file:) or a drive (D:) is opened as it stands, like startup.exe
# and the browser do; anything else names a file below the disc's root.
SCHEME = re.compile(rb"^[A-Za-z][A-Za-z0-9+.-]*:")
KORVAN_URL_MAX = 511  # korvan's address buffer holds 512 bytes with the terminator
REQUIRED = ("Zomet.ini", "Korvan.cfg")


@dataclass(frozen=True)
class Problem:
    path: str  # the file at fault as the publisher knows it (in the folder, or a file of the disc)
    what: str  # what is wrong, and why it matters
    cure: str = ""  # what to do about it, where there is more to say than the reverse of what

    def __str__(self):
        return f"{self.path}: {self.what}" + (f"; {self.cure}" if self.cure else "")


def show(value):
    return repr(value.decode("latin-1"))


def check(listing, report):
    """Every problem of the disc, in a fixed order: the launchers' files, the addresses, autorun.inf,
    the names."""
    problems = []
    present = {}
    for name in REQUIRED:
        entry = listing.get(name)
        present[name] = entry is not None and entry.kind not in (disc_folder.DANGLING, disc_folder.LOOP)
        if not present[name]:
            problems.append(Problem(str(listing.root), f"{name} not found"))
    zomet = zomet_ini(listing, report) if present["Zomet.ini"] else None
    korvan = korvan_cfg(listing, report) if present["Korvan.cfg"] else None
    problems += (zomet or []) + (korvan or [])
    if zomet == []:
        problems += address(listing, "Zomet.ini", "OriginalURL=", report["zomet.OriginalURL"], windows=True)
    if korvan == []:
        problems += address(listing, "Korvan.cfg", "URL=", report["korvan.url"], windows=False)
    return problems + autorun_inf(listing) + names(listing)


def volume_label(report):
    """The disc's volume label: Zomet.ini's VOLUME_ID as Zomet.exe reads it."""
    return report["zomet.VOLUME_ID"].decode("ascii")


def zomet_ini(listing, report):
    path = str(listing.root / "Zomet.ini")
    if report["zomet.status"] != b"0":
        return [Problem(path, f"Zomet.exe would stop with \"Reading Zomet.ini failed!\" and "
                              f"\"{report['zomet.message'].decode('latin-1')}\" "
                              f"(status {report['zomet.status'].decode()})")]
    problems = []
    url = report["zomet.OriginalURL"]
    if url.endswith(b"\\"):
        problems.append(Problem(path, f"OriginalURL={url.decode('latin-1')} ends in a backslash; a companion "
                                      f"that reads its arguments by the Windows rules would take the backslash "
                                      f"and the closing quotation mark for an escaped quote"))
    label = report["zomet.VOLUME_ID"]
    text = label.decode("latin-1")
    if len(label) > LABEL_MAX:
        problems.append(Problem(path, f"VOLUME_ID {show(label[:40])} is too long: a disc label holds at most "
                                      f"{LABEL_MAX} characters (Windows reads it from the Joliet descriptor)"))
    elif not LABEL_CHARS.fullmatch(text):
        upper = text.upper()
        problems.append(Problem(path, f"VOLUME_ID {show(label)} is not a valid ISO 9660 volume id: use only "
                                      f"A-Z, 0-9 and _ (no blanks, no small letters)",
                                f"write it in capitals: {upper}" if LABEL_CHARS.fullmatch(upper) else ""))
    return problems


def korvan_cfg(listing, report):
    path = str(listing.root / "Korvan.cfg")
    if report["korvan.status"] == b"-2":
        return [Problem(path, "korvan cannot open it")]
    if report["korvan.builtin"] == b"1":
        return [Problem(path, "no URL= entry in section [WEBLINK] as korvan reads it (section name and key "
                              "in capitals, no blank before '=', no '[' in front of the key); korvan would "
                              "open its built-in address and exit with status 255")]
    url = report["korvan.url"]
    if url.endswith(b"\r"):
        return [Problem(path, "the URL line ends in a carriage return (Windows line ends); korvan would hand "
                              "it to the browser as part of the address", "save the file with LF line ends")]
    if not url:
        return [Problem(path, "URL= in [WEBLINK] is empty")]
    if int(report["korvan.length"]) > KORVAN_URL_MAX:
        return [Problem(path, f"URL= is {int(report['korvan.length'])} bytes long; korvan reads only the "
                              f"first {KORVAN_URL_MAX}")]
    return []


def disc_entry(listing, path, fold_case):
    """The entry of the disc that path (parts separated by / or \\, below the root) names, or None;
    the root itself for a path of no parts. With fold_case, letters match in any case, as Windows
    matches them."""
    here = disc_folder.Entry("", listing.root, disc_folder.DIR, None, disc_folder.DIR_MODE, None)
    for part in [p for p in re.split(r"[/\\]", path) if p]:
        if here.kind != disc_folder.DIR:
            return None
        held = listing.children(here.path)
        if fold_case:
            held = {name.lower(): entry for name, entry in held.items()}
            part = part.lower()
        here = held.get(part)
        if here is None:
            return None
    return here


def address(listing, where, key, url, windows):
    """Refuses an address without a scheme that names no file of the disc. Zomet's startup.exe takes
    it below the disc's root (letter case ignored); korvan's browser below its current directory,
    which autorun.sh makes the disc's root (letter case counts)."""
    if SCHEME.match(url) or (not windows and url.startswith(b"/")):
        return []
    text = url.decode("latin-1")
    shown = text.replace("/", "\\").lstrip("\\") if windows else text
    entry = disc_entry(listing, text, windows)
    if entry is None:
        return [Problem(where, f"{key}{text} names {shown}, which is not on the disc")]
    if entry.kind != disc_folder.FILE:
        return [Problem(where, f"{key}{text} names {shown}, which is not a file of the disc")]
    return []


def autorun_entries(data):
    """(key, value) of each line of autorun.inf's [autorun] section, keys in small letters."""
    entries = []
    section = None
    for line in data.decode("latin-1").splitlines():
        line = line.strip()
        if line.startswith("["):
            section = line.strip("[]").strip().lower()
        elif section == "autorun" and "=" in line and not line.startswith(";"):
            key, value = line.split("=", 1)
            entries.append((key.strip().lower(), value.strip()))
    return entries


def autorun_inf(listing):
    """Refuses an autorun.inf whose open= or icon= names what is not a file of the disc."""
    data = listing.texts.get(disc_folder.AUTORUN_INF)
    if data is None:
        return []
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
        entry = disc_entry(listing, target, True)
        if entry is None or entry.kind != disc_folder.FILE:
            problems.append(Problem("autorun.inf", f"{key}={value} names {target}, which is not on the disc"))
    return problems


def names(listing):
    """Refuses a name that Joliet cannot hold whole; the builder's read-back finds any other change."""
    problems = []
    for entry in listing.entries:
        name = entry.path.rpartition("/")[2]
        length = len(name.encode("utf-16-le", "surrogatepass")) // 2
        if length > JOLIET_NAME_MAX:
            problems.append(Problem(entry.path, f"the name is {length} characters long; Windows reads names of "
                                                f"at most {JOLIET_NAME_MAX} from the disc"))
    return problems
