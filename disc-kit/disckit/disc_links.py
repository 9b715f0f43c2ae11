"""The links between a disc's pages: every relative address its pages and style sheets link
(page_links: .html, .htm, .xhtml, .xht and .css) must name a file or folder of the disc. A
#fragment or ?query after the name is allowed; web addresses, mailto: and the like are not looked
at. Pure: the listing and the pages' addresses (page_links') in, one warning per target file out.
The links may be judged where they are read, page by page, keeping only those that miss (Verdicts:
what page_links' workers are handed), or all at once here.

    warnings = check(listing, links)   # [Problem], grouped by target, each with its pages
    reader = page_links.Reader(pages, collect=Verdicts(Judge(listing)))
    warnings = check(listing, reader.result().named(pages))

An address is read as a browser reads a link of a file: page, blanks and control characters
around it dropped, tabs and line ends in it removed, '\\' as '/', '.' and '..' segments (also
written %2e) resolved against the page's folder, empty segments kept, percent-escapes decoded as
UTF-8; the file it opens is that path with the empty segments left out (the systems' reading).
A target is shown as the page writes it, resolved against the page's folder: its empty segments and
backslashes kept.
"""
from __future__ import annotations

import os
import posixpath
import re
import unicodedata
import urllib.parse

from .page_links import Based
from .problems import Problem, fold, shown

FIRST_PAGES = 3  # pages named on a line; the rest are counted
FIRST_TARGETS = 3  # files named on the line of a missing folder

ABSOLUTE, OUT, MISSING, FORMS, CASE, BACKSLASH, LEFT = ("absolute", "out", "missing", "forms", "case", "backslash",
                                                       "left")

_SCHEME = re.compile(r"[A-Za-z][A-Za-z0-9+.\-]*:")
_AROUND = "".join(map(chr, range(0x21)))  # C0 controls and the blank
_INSIDE = re.compile("[\t\n\r]")
_SEPARATOR = re.compile(r"([/\\])")
_DOT = {".", "%2e", "%2E"}
_DOTS = {"..", ".%2e", ".%2E", "%2e.", "%2E.", "%2e%2e", "%2E%2E", "%2e%2E", "%2E%2e"}


def resolve(page, address, plain=True, clamp=False):
    """(kind, target, shown) of address in page: (None, path below the root, as shown) for a file
    of the disc to look for, (ABSOLUTE or OUT, the address's path as written, the same), or None
    when it is not looked at (a web address, another scheme, another host, a fragment or query
    alone). plain=False takes even a plain address through the reading of escapes and
    backslashes (the same answer: for the tests). clamp: a '..' at the root stays there, as a
    browser reads a link of a page on a drive of Windows (file:///E:/...): never OUT."""
    address = address.strip(_AROUND)
    if "\t" in address or "\n" in address or "\r" in address:
        address = _INSIDE.sub("", address)
    if _SCHEME.match(address):
        return None
    path = address
    for mark in "?#":
        at = path.find(mark)
        if at >= 0:
            path = path[:at]
    if not path:
        return None
    if path[:2] in ("//", "\\\\", "/\\", "\\/"):
        return None  # another host
    if path[0] in "/\\":
        return ABSOLUTE, path, path
    if plain and "\\" not in path and "%" not in path:
        # No backslash and no escape (most links): the segments as written are the names.
        names = page.split("/")[:-1]
        parts = path.split("/")
        last = len(parts) - 1
        for n, part in enumerate(parts):
            if part == "." or part == "..":
                if part == "..":
                    if not names:
                        if clamp:
                            continue
                        return OUT, path, path
                    names.pop()
                if n == last:
                    names.append("")
                continue
            names.append(part)
        as_written = "/".join(names).lstrip("/")
        return None, ("/".join(part for part in names if part) if "" in names else as_written), as_written
    # Segments with the separator written before each: the page's folder, then the address's.
    held = [("/", part) for part in page.split("/")[:-1]]
    pieces = _SEPARATOR.split(path)
    written = [("", pieces[0])] + list(zip(pieces[1::2], pieces[2::2]))
    last = len(written) - 1
    for n, (separator, part) in enumerate(written):
        if part in _DOT or part in _DOTS:
            if part in _DOTS:
                if not held:
                    if clamp:
                        continue
                    return OUT, path, path
                held.pop()
            if n == last:
                held.append((separator or "/", ""))  # a folder: the path ends in its '/'
            continue
        held.append((separator or "/", part))
    decoded = [(separator, os.fsdecode(urllib.parse.unquote_to_bytes(part.encode("utf-8", "surrogateescape"))))
               for separator, part in held]
    target = "/".join(part for _, part in decoded if part)
    # (Empty segments at the root's level are left out: no target begins with '/'.)
    as_written = "".join(separator + part for separator, part in decoded).lstrip("/\\")
    return None, target, as_written


def check(listing, links, cached=True):
    """One warning for each target file that a link of the disc's pages misses, however the pages
    write it, in the order the pages first name it: what is wrong and the pages that link it; the
    missing files below a folder the disc does not hold, in one warning for the folder. links: the
    pages' addresses ({page: [address, ...]}, page_links', judged here), or what Verdicts judged
    where the pages were read (a Judged). cached=False decides every link anew (the same warnings,
    slower: for the tests)."""
    return _judged(listing, links, cached).warnings()


def unchecked(listing, links):
    """A warning naming the pages with a <base href>, whose links are not checked, or none."""
    return _judged(listing, links).unchecked()


def _judged(listing, links, cached=True):
    if isinstance(links, Judged):
        return links
    verdicts = Verdicts(Judge(listing), cached)
    for at, (path, addresses) in enumerate(links.items()):
        entry = listing.get(path)
        if entry is None or entry.kit:
            continue
        verdicts.add(at, path, addresses)
    return verdicts.merge([verdicts.take()], list(links))


ROOTED, CLIMBS, FOLDER = "rooted", "climbs", "folder"


class Judge:
    """What a link of a page gives: None, or (the key of its warning: (kind, target, detail), the
    target as the page writes it). Made of the listing before the workers that read the pages are
    forked: what they use of it is shared by them, not copied, and read only: a set of the disc's
    paths. A target that is not there is MISSING to them; what else it may be (another form or
    letter case of a name, a file left out: target()) is decided once for each such target, after
    (Judged), with what only that needs."""

    def __init__(self, listing):
        self.listing = listing
        self.paths = frozenset(e.path for e in listing.entries)
        self.forms = self.cases = self.left = None

    def __call__(self, page, address):
        resolved = resolve(page, address)
        if resolved is None:
            return None
        kind, target, as_written = resolved
        if kind is None:
            if not target or target in self.paths:
                if "\\" not in as_written:
                    return None
                return (BACKSLASH, target, target), as_written
            return (MISSING, target, ""), as_written
        # Root-absolute, or climbing past the top: on Windows the browser takes the link from the
        # root of the disc's drive (file:///E:/...) and stops there; on Linux it leaves the disc.
        written = target
        if kind == ABSOLUTE:
            rest = written[1:]
            windows = resolve("", rest, clamp=True) if rest.strip(_AROUND) else (None, "", "")
        else:
            windows = resolve(page, written, clamp=True)
        there = windows is not None and windows[0] is None and (not windows[1] or windows[1] in self.paths)
        if there:
            return ((ROOTED if kind == ABSOLUTE else CLIMBS), windows[1], windows[2]), written
        return (kind, windows[1] if windows is not None else written, ""), written

    def target(self, target):
        """(kind, detail) of a target file the disc does not hold."""
        if self.forms is None:
            listing = self.listing
            # Only names outside ASCII have another normalization form (an ASCII name is its own).
            self.forms = {unicodedata.normalize("NFC", p): p for p in self.paths if not p.isascii()}
            self.cases = {fold(e.path): e.path for e in listing.entries}
            self.left = frozenset(o.path for o in listing.left_out)
        normal = unicodedata.normalize("NFC", target)
        other = self.forms.get(normal) or (normal if normal in self.paths else None)
        if other is not None:
            return FORMS, differing_character(target, other)
        folded = fold(target)
        if folded in self.cases:
            return CASE, self.cases[folded]
        left = target
        while left and left not in self.left:
            left = left.rpartition("/")[0]
        if left:
            return LEFT, left
        return MISSING, ""


# Addresses remembered for one folder of pages at a time, at most.
FOLDER_ADDRESSES = 1 << 16


class Verdicts:
    """The links of the pages, judged page by page as they are read (add) and kept only where they
    miss, by target file: memory grows with the targets that miss and the pages that link them,
    not with the addresses. An address's path (its fragment and query cut off) is resolved once for
    each folder of pages in a row (what it names depends on the folder alone), and each target file
    is looked up once. take() gives what one process kept, merge() joins what several kept."""

    def __init__(self, judge, cached=True):
        self.judge, self.cached = judge, cached
        # (kind, target, detail) -> [(first page's index, the target's place in it), the target as
        # that page writes it, {index of each page that links it}]
        self.found = {}
        self.based = []  # indexes of the pages with a <base href>
        self._folder, self._seen = None, {}

    def add(self, index, page, addresses):
        if isinstance(addresses, Based):
            self.based.append(index)
            return
        if not addresses:
            return
        judge, hits = self.judge, {}
        if not self.cached:
            for address in addresses:
                verdict = judge(page, address)
                if verdict is not None:
                    hits.setdefault(*verdict)
        else:
            folder = page.rpartition("/")[0]
            if folder != self._folder or len(self._seen) > FOLDER_ADDRESSES:
                self._folder, self._seen = folder, {}
            seen = self._seen
            known = seen.get
            for address in addresses:
                cut = address
                if "#" in cut:
                    cut = cut[:cut.index("#")]
                if "?" in cut:
                    cut = cut[:cut.index("?")]
                verdict = known(cut, seen)
                if verdict is seen:
                    verdict = seen[cut] = judge(page, cut)
                if verdict is not None:
                    hits.setdefault(*verdict)
        found = self.found
        for n, (key, written) in enumerate(hits.items()):
            first = index, n  # the page, and the place of the target among those it links
            kept = found.get(key)
            if kept is None:
                found[key] = [first, written, {index}]
            else:
                kept[2].add(index)
                if first < kept[0]:
                    kept[0], kept[1] = first, written

    def take(self):
        return self.found, self.based

    def merge(self, parts, names=None):
        """A Judged of what take() gave in each process; names: the pages' disc paths by index."""
        found, based = {}, []
        for part_found, part_based in parts:
            based += part_based
            for key, (first, written, pages) in part_found.items():
                kept = found.get(key)
                if kept is None:
                    found[key] = [first, written, pages]
                else:
                    kept[2] |= pages
                    if first < kept[0]:
                        kept[0], kept[1] = first, written
        return Judged(found, sorted(based), self.judge, names)


class Judged:
    """The links that miss, by target file, as Verdicts kept them; names: the pages' disc paths by
    index (listing.pages' order), given at merge or set after (named)."""

    def __init__(self, found, based, judge, names=None):
        self.found, self.based, self.judge, self.names = found, based, judge, names

    def named(self, pages):
        self.names = [path for path, _ in pages]
        return self

    def warnings(self):
        names = self.names
        rows = []  # (first page's index, Problem)
        folders = {}  # a missing folder -> [(first, target), ...], [pages]
        for (kind, target, detail), (first, written, pages) in self.found.items():
            if kind == MISSING:
                kind, detail = self.judge.target(target)
            if kind == MISSING:
                top = self._missing_folder(target)
                if top is not None:
                    held = folders.setdefault(top, ([], set()))
                    held[0].append((first, target, written, pages))
                    held[1].update(pages)
                    continue
            rows.append((first, self._problem(kind, target, detail, first, written, pages)))
        for top, (targets, pages) in folders.items():
            targets.sort()
            first = targets[0][0]
            if len(targets) == 1:
                _, target, written, own = targets[0]
                rows.append((first, self._problem(MISSING, target, "", first, written, own)))
                continue
            shown_targets = ", ".join(shown(t) for _, t, _, _ in targets[:FIRST_TARGETS])
            more = f" and {len(targets) - FIRST_TARGETS} more" if len(targets) > FIRST_TARGETS else ""
            rows.append((first, Problem(shown(top) + "/", f"names no folder of the disc: {len(targets)} files below "
                                                          f"it are linked ({shown_targets}{more}) "
                                                          f"({linked_from(names[p] for p in pages)})")))
        rows.sort(key=lambda row: row[0])
        return [problem for _, problem in rows]

    def _missing_folder(self, target):
        """The topmost folder of target's path that the disc does not hold, or None (its folder is
        there)."""
        parts = target.split("/")[:-1]
        paths = self.judge.paths
        for n in range(1, len(parts) + 1):
            folder = "/".join(parts[:n])
            if folder not in paths:
                return folder
        return None

    def _problem(self, kind, target, detail, first, written, pages):
        names = self.names
        linked = linked_from(names[p] for p in pages)
        if kind in (ROOTED, CLIMBS):
            page = names[first[0]]
            relative = posixpath.relpath(target or ".", page.rpartition("/")[0] or ".")
            if detail.endswith("/") or not target:
                relative = relative.rstrip("/") + "/"
            return Problem(shown(written), f"{WHAT[kind](shown(relative), shown(page))} ({linked})")
        if kind in (ABSOLUTE, OUT):
            return Problem(shown(written), f"{WHAT[kind](shown(target))} ({linked})")
        return Problem(shown(written), f"{WHAT[kind](detail)} ({linked})")

    def unchecked(self):
        if not self.based:
            return []
        pages = [self.names[p] for p in self.based]
        more = ""
        if len(pages) > 1:
            rest = ", ".join(shown(p) for p in pages[1:1 + FIRST_PAGES])
            more = f" (nor those of {len(pages) - 1} more page{'s' if len(pages) > 2 else ''} with one: {rest}" + \
                   (f" and {len(pages) - 1 - FIRST_PAGES} more" if len(pages) - 1 > FIRST_PAGES else "") + ")"
        return [Problem(shown(pages[0]), "has a <base href>, which makes its links relative to the address it names: "
                                         f"its links were not checked{more}")]


WHAT = {
    ROOTED: lambda relative, page: "a root-absolute link: it works on Windows, where the browser takes it from the "
                                   "root of the disc's drive, not on Linux, where it takes it from the root of the "
                                   f"system; write it relative to the page ({relative} in {page})",
    CLIMBS: lambda relative, page: "climbs past the top of the disc: it works on Windows, where the browser stops at "
                                   "the root of the disc's drive, not on Linux, where it leads out of the disc; write "
                                   f"it relative to the page ({relative} in {page})",
    ABSOLUTE: lambda target: "a root-absolute link, which names no file of the disc: on Windows the browser takes it "
                             f"from the root of the disc's drive, which holds no {target or 'such file'}, on Linux "
                             "from the root of the system",
    OUT: lambda target: "leads out of the disc: it climbs past the top, where on Windows the browser stops, at the "
                        f"root of the disc's drive, which holds no {target or 'such file'}; on Linux it leaves the disc",
    MISSING: lambda _: "names no file of the disc",
    LEFT: lambda left: f"names a file the builder leaves out ({shown(left)}, the litter of another system or "
                       f"tool); --keep {shown(left)} puts it on the disc",
    FORMS: lambda detail: f"names no file of the disc; the file's name writes {detail}: rename the file or the "
                          f"link alike",
    CASE: lambda other: f"names no file of the disc on Linux, which tells letter cases apart; the disc holds "
                        f"{other}",
    BACKSLASH: lambda target: f"a backslash, which browsers read as '/': the link opens {shown(target) or 'the disc'}"
                              f"; write it with '/', as other programs need",
}


def differing_character(link, name):
    """How the first character written otherwise in link and in name differs: 'é otherwise (the
    link as U+00E9, the name as U+0065 U+0301)'."""
    def groups(text):
        found = []
        for c in text:
            if found and unicodedata.combining(c):
                found[-1] += c
            else:
                found.append(c)
        return found

    for a, b in zip(groups(link), groups(name)):
        if a != b:
            codes = lambda s: " ".join(f"U+{ord(c):04X}" for c in s)  # noqa: E731
            return f"{unicodedata.normalize('NFC', a)} otherwise (the link as {codes(a)}, the name as {codes(b)})"
    return "its characters otherwise"


def linked_from(pages):
    pages = sorted(pages)
    first = ", ".join(pages[:FIRST_PAGES])
    more = f" and {len(pages) - FIRST_PAGES} more" if len(pages) > FIRST_PAGES else ""
    return f"linked from {len(pages)} page{'s' if len(pages) > 1 else ''}: {first}{more}"
