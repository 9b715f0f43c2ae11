"""disc.toml: the disc described once, at the top of the publisher's folder. It gives the volume
label, the start page (a path of the disc as its files are named, or an http(s) address) and the
options a rebuild needs; from it the kit writes Zomet.ini (the address percent-encoded, as Zomet.exe
and startup.exe read it), Korvan.cfg (the path as korvan hands it to the browser) and autorun.inf,
which go into the image as the kit's own files and never into the publisher's folder. disc.toml
itself stays off the disc.

    label = "USER_GUIDE"
    start = "docs/Übersicht.html"
    media = "dvd"                 # cd, dvd, dvd-dl or bd
    keep = [".well-known"]
    strict = true
    [sign]
    cert = "../keys/cert.pem"     # relative paths: from the disc folder
    key = "../keys/key.pem"
    pass-file = "../keys/pass"    # the file's path; never the secret itself
    timestamp = "http://timestamp.example/"
    pkcs11-module = "/usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-proxy.so"
    chain = "../keys/intermediate.pem"   # the certificates that issue cert, as --sign-chain

The files written are read back by disc-check, the launchers' own readers, like a publisher's own:
what each launcher would open must be the start page. A folder with its own Zomet.ini, Korvan.cfg
or autorun.inf keeps it; where disc.toml says otherwise, that is a problem naming both files.

    description, problems = read(folder)          # (None, []) without a disc.toml
    options = description.options()               # {"media": ..., "keep": [...], ...}
    launchers = Launchers(description, listing, report, disc_check_program)
    launchers.listing, launchers.report, launchers.problems
    init(folder, disc_check_program)              # a starting disc.toml; gives what it chose
"""
from __future__ import annotations

import os
import re
import shutil
import tempfile
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

from . import disccheck, disc_folder, disc_rules, kit_files
from .disc_format import LABEL_MAX
from .problems import Problem, fold, shown

NAME = "disc.toml"
# A label as the rules take it (disc_rules.LABEL_CHARS, LABEL_MAX): A-Z, 0-9 and _, 16 at most.
LABEL_CHARS = disc_rules.LABEL_CHARS
MEDIA = ("cd", "dvd", "dvd-dl", "bd")
TOP_KEYS = {"label": str, "start": str, "media": str, "keep": list, "strict": bool, "sign": dict}
SIGN_KEYS = {"cert": str, "key": str, "pkcs11-module": str, "pass-file": str, "timestamp": str, "chain": str}
SECRETS = {"pass", "passphrase", "password", "pin", "secret"}
TYPE_NAMES = {str: "a string in quotation marks", list: "a list of strings ([\"a\", \"b\"])",
              bool: "true or false", dict: "a table ([sign])"}
# What an address of a file keeps as it is in Zomet.ini: every other byte is written %HH.
UNRESERVED = re.compile(rb"[A-Za-z0-9\-._~/]")
ZOMET_INI, KORVAN_CFG, AUTORUN_INF = "Zomet.ini", "Korvan.cfg", "autorun.inf"


def is_web(start):
    return re.match(r"(?i)https?://", start) is not None


@dataclass
class Description:
    path: Path  # the disc.toml read
    values: dict
    lines: dict = field(default_factory=dict)  # "key" or "sign.key": its line in the file

    def where(self, key):
        """disc.toml:LINE for the key (the file alone where the line is not known)."""
        line = self.lines.get(key)
        return f"{self.path}:{line}" if line else str(self.path)

    @property
    def label(self):
        return self.values.get("label")

    @property
    def start(self):
        return self.values.get("start")

    def options(self):
        """The build's options the file gives, by the command line's names: media, keep, strict,
        and the --sign-* ones (sign_cert, sign_key, sign_pkcs11_module, sign_pass_file,
        sign_timestamp, sign_chain) as paths resolved from the disc folder where they are paths."""
        options = {key: self.values[key] for key in ("media", "keep", "strict") if key in self.values}
        folder = self.path.parent
        for key, value in self.values.get("sign", {}).items():
            name = "sign_" + key.replace("-", "_")
            if key in ("pass-file", "pkcs11-module", "chain"):
                value = folder / value
            elif key in ("cert", "key") and not value.lower().startswith("pkcs11:"):
                value = str(folder / value)
            options[name] = value
        return options


def _line_of(lines, key, table):
    """The line (from 1) where key is given in table ("" for the top), or None."""
    here = ""
    pattern = re.compile(r"\s*(?:" + re.escape(key) + r"|\"" + re.escape(key) + r"\"|'" + re.escape(key) +
                         r"')\s*=")
    for number, line in enumerate(lines, 1):
        header = re.match(r"\s*\[\s*([^\]]*?)\s*\]", line)
        if header:
            here = header.group(1).strip("\"'")
        elif here == table and pattern.match(line):
            return number
    return None


def read(folder):
    """(the Description of folder/disc.toml, its problems); (None, []) without one."""
    path = Path(folder) / NAME
    if not path.is_file():
        return None, []
    try:
        data = path.read_bytes()
    except OSError as e:
        return None, [Problem(str(path), f"cannot be read ({e.strerror})", "make it readable, or remove it")]
    try:
        text = data.decode("utf-8")
        values = tomllib.loads(text)
    except UnicodeDecodeError as e:
        line = data[:e.start].count(b"\n") + 1
        return None, [Problem(f"{path}:{line}", "is not UTF-8, which TOML is", "save it as UTF-8")]
    except tomllib.TOMLDecodeError as e:
        found = re.search(r"\(at line (\d+), column \d+\)", str(e))
        where = f"{path}:{found.group(1)}" if found else str(path)
        what = re.sub(r"\s*\(at line \d+, column \d+\)", "", str(e)) or "not TOML"
        return None, [Problem(where, f"not TOML: {what}", "write it as key = \"value\" lines (docs/authoring.md)")]
    lines = text.splitlines()
    description = Description(path, {}, {})
    problems, sign_bad = [], False
    for table, keys, given in (("", TOP_KEYS, values), ("sign", SIGN_KEYS, values.get("sign"))):
        if not isinstance(given, dict):
            continue
        before = len(problems)
        for key, value in given.items():
            dotted = f"{table}.{key}" if table else key
            line = _line_of(lines, key, table)
            if line:
                description.lines[dotted] = line
            where = f"{path}:{line}" if line else str(path)
            if key.lower() in SECRETS or key.lower().replace("_", "-") in ("pass-phrase", "pin-value"):
                problems.append(Problem(where, f"{dotted}: a secret never goes into disc.toml (it goes on no disc "
                                               f"and into no repository)", "put it in a file of its own, outside "
                                                                           "the disc folder, and give "
                                                                           "pass-file = \"PATH\" in [sign]"))
                continue
            if key not in keys:
                problems.append(Problem(where, f"unknown key {dotted}",
                                        f"the keys are {', '.join(sorted(keys))}" + (
                                            " (in [sign])" if table else "")))
                continue
            kind = keys[key]
            if not isinstance(value, kind) or (kind is list and not all(isinstance(v, str) for v in value)):
                problems.append(Problem(where, f"{dotted} must be {TYPE_NAMES[kind]}"))
                continue
            found = _value_problems(description, dotted, value, where)
            if found:  # a value in the wrong is not used: the problem says why
                problems += found
                continue
            if table:
                description.values.setdefault("sign", {})[key] = value
            elif key != "sign":
                description.values[key] = value
        sign_bad = sign_bad or (table == "sign" and len(problems) > before)
    sign = description.values.get("sign", {})
    if sign and ("cert" in sign) != ("key" in sign):
        problems.append(Problem(description.where("sign"), "[sign] needs both cert and key"))
        sign_bad = True
    if sign_bad:
        description.values.pop("sign", None)  # nothing is signed by half a table; the problem says why
    return description, problems


def _value_problems(description, key, value, where):
    folder = description.path.parent
    if key == "label":
        if len(value) > LABEL_MAX:
            return [Problem(where, f"label = \"{shown(value)}\" is too long: a disc label holds at most {LABEL_MAX} "
                                   f"characters (Windows reads it from the Joliet descriptor)")]
        if not LABEL_CHARS.fullmatch(value):
            upper = re.sub(r"[^A-Z0-9_]", "_", value.upper())
            return [Problem(where, f"label = \"{shown(value)}\" is not a valid volume label: use only A-Z, 0-9 and _",
                            f"write label = \"{upper}\"")]
    if key == "start":
        if not value:
            return [Problem(where, "start is empty", "give the start page's path, e.g. start = \"index.html\"")]
        if re.search(r"[\x00-\x1f\x7f]", value):
            return [Problem(where, f"start = \"{shown(value)}\" holds control characters")]
        if not is_web(value):
            if re.match(r"[a-zA-Z][a-zA-Z0-9+.-]*:", value):
                return [Problem(where, f"start = \"{shown(value)}\" is neither a path of the disc nor an http(s) "
                                       f"address", "give a path below the disc's root, or https://...")]
            if value.startswith("/") or value.startswith("\\"):
                return [Problem(where, f"start = \"{shown(value)}\" begins with '{value[0]}': a path of the disc is "
                                       f"written from the disc's root without it",
                                f"write start = \"{shown(value.lstrip('/').lstrip(chr(92)))}\"")]
            if "\\" in value:
                return [Problem(where, f"start = \"{shown(value)}\" holds a backslash; a path of the disc is "
                                       f"written with '/'", f"write start = \"{shown(value.replace(chr(92), '/'))}\"")]
            if "%" in value:
                return [Problem(where, f"start = \"{shown(value)}\" holds '%': give the path as its file is named "
                                       f"(the kit writes each launcher's address from it)",
                                "write the name as it is, blanks and letters outside ASCII included")]
            if any(part in ("..", ".") for part in value.split("/")) or value.endswith("/"):
                return [Problem(where, f"start = \"{shown(value)}\" is no file's path: name the file from the "
                                       f"disc's root, without '.', '..' or a closing '/'")]
    if key == "media" and value not in MEDIA:
        return [Problem(where, f"media = \"{shown(value)}\" is none of {', '.join(MEDIA)}")]
    if key in ("sign.pass-file", "sign.key") and not value.lower().startswith("pkcs11:"):
        inside = os.path.realpath(folder)
        target = os.path.realpath(folder / value)
        if os.path.commonpath([inside, target]) == inside:
            return [Problem(where, f"{key} = \"{shown(value)}\" lies inside the disc folder, so it would go on "
                                   f"the disc", "keep it outside the disc folder (\"../keys/...\")")]
    return []


def zomet_address(start):
    """The start page as Zomet.ini's OriginalURL: a file's path as percent-encoded UTF-8 (every
    byte but letters, digits, - . _ ~ and /), a web address with its blanks and bytes outside
    ASCII percent-encoded."""
    data = start.encode("utf-8", "surrogateescape")
    if is_web(start):
        return "".join(chr(b) if 0x20 < b < 0x7F else f"%{b:02X}" for b in data)
    return "".join(chr(b) if UNRESERVED.fullmatch(bytes([b])) else f"%{b:02X}" for b in data)


def korvan_address(start):
    """The start page as Korvan.cfg's URL: a file's path as it is named (korvan hands it to the
    browser from the disc's root), './' before one that begins with '-' (which the browser would
    take for an option); a web address as Zomet.ini has it."""
    if is_web(start):
        return zomet_address(start)
    return "./" + start if start.startswith("-") else start


def zomet_ini(description):
    return (f"; Written by make-disc-image from {NAME}: change it there.\r\n"
            f"OriginalURL={zomet_address(description.start)}\r\nVOLUME_ID={description.label}\r\n").encode("utf-8")


def korvan_cfg(description):
    return (f"; Written by make-disc-image from {NAME}: change it there.\n[WEBLINK]\n"
            f"URL={korvan_address(description.start)}\n").encode("utf-8", "surrogateescape")


def autorun_inf(description):
    return (f"[autorun]\r\nopen=Zomet.exe\r\nicon=Zomet.exe,0\r\nlabel={description.label}\r\n").encode("ascii")


def without_description(listing):
    """The listing without the root's disc.toml (it stays off the disc)."""
    entry = listing.get(NAME)
    if entry is None or entry.kind != disc_folder.FILE:
        return listing
    return disc_folder.Listing(listing.root, [e for e in listing.entries if e.path != NAME], listing.left_out,
                               listing.texts, listing.replaced, listing.kept)


class Launchers:
    """The launchers' files of a disc described by disc.toml: those the folder lacks written in a
    folder of their own (removed by close()), read by disc-check beside copies of those it has.
    listing: the disc's listing with the written ones as kit entries (and autorun.inf's bytes for
    the rules); report: disc-check's report of the launchers' files as they will be on the disc;
    problems: where disc.toml and the folder's own files disagree, or a written file would not
    open the start page."""

    def __init__(self, description, listing, report, program=None, broken=False):
        """broken: disc.toml has problems of its own (read's): nothing is written from it."""
        self.description, self.problems, self.written = description, [], []
        self.folder = None
        listing = without_description(listing)
        self.listing, self.report = listing, report
        if description is None or broken:
            return
        d = description
        own_zomet = report.get("zomet.file")
        own_korvan = listing.get(KORVAN_CFG) is not None
        own_autorun = listing.autorun_inf()
        self.problems += self._disagreements(own_zomet, own_korvan)
        if d.label is None and own_zomet is None and "label" not in d.lines:
            self.problems.append(Problem(str(d.path), f"gives no label and the folder has no {ZOMET_INI}",
                                         "add label = \"A_LABEL\" (A-Z, 0-9 and _, 16 at most)"))
        if d.start is None and (own_zomet is None or not own_korvan) and "start" not in d.lines:
            self.problems.append(Problem(str(d.path), f"gives no start page and the folder has no "
                                                      f"{ZOMET_INI if own_zomet is None else KORVAN_CFG}",
                                         "add start = \"index.html\" (the page's path on the disc)"))
        if d.start is not None and not is_web(d.start):
            entry = listing.get(d.start)
            if entry is None or entry.kind != disc_folder.FILE:
                other = next((e.path for e in listing.entries if e.kind == disc_folder.FILE and
                              fold(e.path) == fold(d.start)), None)
                self.problems.append(Problem(d.where("start"), f"start = \"{shown(d.start)}\" is not a file of the "
                                                               f"disc",
                                             f"the disc holds {shown(other)}: write the name as it is (Linux tells "
                                             f"letter cases apart)" if other else
                                             "give the path of a page below the disc folder"))
        if self.problems:
            return
        wanted = {}
        if own_zomet is None and d.label is not None and d.start is not None:
            wanted[ZOMET_INI] = zomet_ini(d)
        if not own_korvan and d.start is not None:
            wanted[KORVAN_CFG] = korvan_cfg(d)
        if own_autorun is None and d.label is not None:
            wanted[AUTORUN_INF] = autorun_inf(d)
        if not wanted:
            return
        self.folder = tempfile.TemporaryDirectory(prefix="disc-toml-")
        here = Path(self.folder.name)
        for name, data in wanted.items():
            (here / name).write_bytes(data)
        for name in (own_zomet and os.fsdecode(own_zomet), KORVAN_CFG if own_korvan else None):
            if name:
                shutil.copyfile(listing.root / name, here / name)
        self.report = disccheck.check(here, program)
        self.problems += self._verify(wanted)
        self.written = sorted(wanted)
        entries = [e for e in kit_files.kit_entries(here) if e.path in wanted and e.path != AUTORUN_INF]
        texts = dict(listing.texts)
        if AUTORUN_INF in wanted:
            texts[AUTORUN_INF] = wanted[AUTORUN_INF]  # the kit's CR LF copy of it is made from these bytes
        listing = disc_folder.Listing(listing.root, listing.entries, listing.left_out, texts, listing.replaced,
                                      listing.kept)
        self.listing = listing.with_kit(entries) if entries else listing

    def _disagreements(self, own_zomet, own_korvan):
        """Problems where a launcher's file of the folder's own says other than disc.toml."""
        d, report, problems = self.description, self.report, []
        zomet_name = str(self.listing.root / os.fsdecode(own_zomet)) if own_zomet else None
        korvan_name = str(self.listing.root / KORVAN_CFG)
        cure = f"remove the folder's own file to have it written from {NAME}, or make the two say the same"
        if zomet_name and report.get("zomet.status") == b"0":
            volume = report.get("zomet.VOLUME_ID", b"").decode("latin-1")
            if d.label is not None and volume != d.label:
                problems.append(Problem(d.where("label"), f"label = \"{shown(d.label)}\", but {zomet_name} says "
                                                          f"VOLUME_ID={shown(volume)}", cure))
            if d.start is not None and not self._opens(report, "zomet", d.start, fold_case=True):
                problems.append(Problem(d.where("start"), f"start = \"{shown(d.start)}\", but {zomet_name} says "
                                                          f"OriginalURL={shown(report.get('zomet.OriginalURL', b''))}",
                                        cure))
        if own_korvan and report.get("korvan.builtin") == b"0" and d.start is not None and \
                not self._opens(report, "korvan", d.start, fold_case=False):
            problems.append(Problem(d.where("start"), f"start = \"{shown(d.start)}\", but {korvan_name} says "
                                                      f"URL={shown(report.get('korvan.url', b''))}", cure))
        return problems

    @staticmethod
    def _opens(report, who, start, fold_case):
        """Whether the launcher's address (disc-check's reading) is the start page."""
        kind = report.get(f"{who}.kind")
        if is_web(start):
            address = report.get("zomet.OriginalURL" if who == "zomet" else "korvan.url", b"")
            return kind == b"web" and address.decode("latin-1") == zomet_address(start)
        if kind != b"file":
            return False
        target = os.fsdecode(report.get(f"{who}.target", b"")).lstrip("/")
        return fold(target) == fold(start) if fold_case else target == start

    def _verify(self, wanted):
        """What each written file makes its launcher open must be the start page, as disc-check
        reads it."""
        d, report, problems = self.description, self.report, []
        if ZOMET_INI in wanted:
            if report.get("zomet.status") != b"0" or report.get("zomet.VOLUME_ID", b"").decode("latin-1") != d.label:
                problems.append(Problem(d.where("label"), f"the {ZOMET_INI} written from it would not be read as "
                                                          f"written: {shown(report.get('zomet.message', b''))}"))
            elif not self._opens(report, "zomet", d.start, fold_case=True):
                refusal = report.get("zomet.refusal")
                problems.append(Problem(d.where("start"), f"start = \"{shown(d.start)}\": Zomet.exe would not open "
                                                          f"it" + (f" ({shown(refusal)})" if refusal else "")))
        if KORVAN_CFG in wanted and not self._opens(report, "korvan", d.start, fold_case=False):
            problems.append(Problem(d.where("start"), f"start = \"{shown(d.start)}\": korvan would not open it "
                                                      f"(it reads URL={shown(report.get('korvan.url', b''))})"))
        return problems

    def said(self):
        """The summary's line of what was written from disc.toml, if anything was."""
        if not self.written:
            return []
        return [f"written from {NAME}: {', '.join(self.written)} ({NAME} itself stays off the disc)"]

    def close(self):
        if self.folder is not None:
            self.folder.cleanup()
            self.folder = None


def likely_start(listing):
    """The page a disc most likely starts at: index.html (or .htm) nearest the root, else the
    first page of the root, else the first page at all."""
    pages = [e.path for e in listing.entries if e.kind == disc_folder.FILE and
             e.path.lower().endswith((".html", ".htm", ".xhtml"))]
    index = sorted((p.count("/"), p) for p in pages if p.rpartition("/")[2].lower() in ("index.html", "index.htm"))
    if index:
        return index[0][1]
    top = [p for p in pages if "/" not in p]
    return (top or pages or [None])[0]


def toml_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def init(folder, program=None):
    """Writes folder/disc.toml from what the folder holds: the label and start page of its own
    Zomet.ini and Korvan.cfg as the launchers read them, else the folder's name in capitals and
    its likely start page. Gives (its path, the lines that say what it chose); raises ValueError
    when there is one already or the folder holds no page to start at."""
    folder = Path(folder)
    path = folder / NAME
    if os.path.lexists(path):
        raise ValueError(f"{path}: there is one already; change it, or remove it and run --init again")
    listing = disc_folder.walk(folder)
    report = disccheck.check(folder, program)
    said = []
    label = start = None
    if report.get("zomet.status") == b"0" and LABEL_CHARS.fullmatch(report.get("zomet.VOLUME_ID", b"").decode(
            "latin-1")) and len(report["zomet.VOLUME_ID"]) <= LABEL_MAX:
        label = report["zomet.VOLUME_ID"].decode("ascii")
        said.append(f"label {label}: the VOLUME_ID of {os.fsdecode(report['zomet.file'])}")
    else:
        label = re.sub(r"[^A-Z0-9_]", "_", folder.resolve().name.upper())[:LABEL_MAX] or "DISC"
        said.append(f"label {label}: the folder's name in capitals (A-Z, 0-9 and _)")
    for who, name in (("korvan", KORVAN_CFG), ("zomet", ZOMET_INI)):
        if report.get(f"{who}.kind") == b"file":
            target = os.fsdecode(report[f"{who}.target"]).lstrip("/")
            entry = listing.get(target) or next((e for e in listing.entries if fold(e.path) == fold(target)), None)
            if entry is not None and entry.kind == disc_folder.FILE:
                start = entry.path
                said.append(f"start {shown(start)}: the page {name} opens")
                break
        if report.get(f"{who}.kind") == b"web":
            start = (report.get("korvan.url") if who == "korvan" else report.get("zomet.OriginalURL")).decode("latin-1")
            said.append(f"start {shown(start)}: the address {name} opens")
            break
    if start is None:
        start = likely_start(listing)
        if start is None:
            raise ValueError(f"{folder}: holds no page to start at (.html, .htm); add one, then run --init again")
        said.append(f"start {shown(start)}: the likeliest start page of the folder")
    own = [n for n in (os.fsdecode(report["zomet.file"]) if report.get("zomet.file") else None,
                       KORVAN_CFG if listing.get(KORVAN_CFG) else None, listing.autorun_inf()) if n]
    text = (f"# The disc, described once: make-disc-image writes Zomet.ini, Korvan.cfg and autorun.inf from it\n"
            f"# (those the folder has of its own are kept). Options given on the command line win.\n"
            f"label = {toml_string(label)}\nstart = {toml_string(start)}\n"
            f"# media = \"dvd\"        # cd, dvd, dvd-dl or bd: refuse an image that does not fit\n"
            f"# strict = true        # refuse links between the pages that miss, too\n"
            f"# keep = [\".well-known\"]\n"
            f"# [sign]               # paths from this folder; the secret only in a pass file, never here\n"
            f"# cert = \"../keys/cert.pem\"\n# key = \"../keys/key.pem\"\n# pass-file = \"../keys/pass\"\n")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    if own:
        said.append(f"kept the folder's own {', '.join(own)}: remove {'them' if len(own) > 1 else 'it'} to have "
                    f"{'them' if len(own) > 1 else 'it'} written from {NAME}")
    return path, said
