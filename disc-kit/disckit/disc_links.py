"""The links between a disc's pages: every relative address its pages and style sheets link
(page_links: .html, .htm, .xhtml, .xht and .css) must name a file or folder of the disc. A
#fragment or ?query after the name is allowed; web addresses, mailto: and the like are not looked
at. Pure: the listing's texts in (the walk reads each page's references with page_links), one
warning per target out.

    warnings = check(listing)   # [disc_rules.Problem], grouped by target, each with its pages

An address is read as a browser reads a link of a file: page, blanks and control characters
around it dropped, tabs and line ends in it removed, '\\' as '/', '.' and '..' segments (also
written %2e) resolved against the page's folder, empty segments kept, percent-escapes decoded as
UTF-8; the file it opens is that path with the empty segments left out (the systems' reading).
A target is shown as the page writes it, resolved against the page's folder: its empty segments and
backslashes kept.
"""
from __future__ import annotations

import os
import re
import unicodedata
import urllib.parse

from .problems import Problem, fold, shown

FIRST_PAGES = 3  # pages named on a line; the rest are counted

ABSOLUTE, OUT, MISSING, FORMS, CASE, BACKSLASH, LEFT = ("absolute", "out", "missing", "forms", "case", "backslash",
                                                       "left")

_SCHEME = re.compile(r"[A-Za-z][A-Za-z0-9+.\-]*:")
_AROUND = "".join(map(chr, range(0x21)))  # C0 controls and the blank
_INSIDE = re.compile("[\t\n\r]")
_SEPARATOR = re.compile(r"([/\\])")
_DOT = {".", "%2e", "%2E"}
_DOTS = {"..", ".%2e", ".%2E", "%2e.", "%2E.", "%2e%2e", "%2E%2E", "%2e%2E", "%2E%2e"}


def resolve(page, address, plain=True):
    """(kind, target, shown) of address in page: (None, path below the root, as shown) for a file
    of the disc to look for, (ABSOLUTE or OUT, the address's path as written, the same), or None
    when it is not looked at (a web address, another scheme, another host, a fragment or query
    alone). plain=False takes even a plain address through the reading of escapes and
    backslashes (the same answer: for the tests)."""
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
    """One warning for each target that a link of the disc's pages misses (links: {page: its
    addresses}, page_links'), in the order the pages
    first name it: what is wrong and the pages that link it. What an address gives depends on the
    page's folder alone: it is decided once for each folder and address. cached=False decides it
    anew for every link (the same warnings, slower: for the tests)."""
    found = {}  # (kind, shown target, detail) -> pages
    judge = _Judge(listing)
    verdicts = {}
    known = verdicts.get
    for path, addresses in links.items():
        entry = listing.get(path)
        if entry is None or entry.kit:
            continue
        folder = path.rpartition("/")[0]
        for address in addresses:
            if cached:
                key = folder, address
                verdict = known(key, judge)
                if verdict is judge:
                    verdict = verdicts[key] = judge(path, address)
            else:
                verdict = judge(path, address)
            if verdict is not None:
                found.setdefault(verdict, set()).add(path)
    place = {e.path: i for i, e in enumerate(listing.entries)}
    return [Problem(target, f"{WHAT[kind](detail)} ({linked_from(pages)})") for (kind, target, detail), pages in
            sorted(found.items(), key=lambda item: min(place[p] for p in item[1]))]


class _Judge:
    """What a link of a page gives: None, or the (kind, shown target, detail) of its warning."""

    def __init__(self, listing):
        self.listing = listing
        self.forms = self.cases = None
        self.left = {o.path for o in listing.left_out}

    def __call__(self, page, address):
        resolved = resolve(page, address)
        if resolved is None:
            return None
        kind, target, as_written = resolved
        detail = ""
        if kind is None:
            listing = self.listing
            if not target or listing.get(target) is not None:
                if "\\" not in as_written:
                    return None
                kind, detail = BACKSLASH, target
            else:
                if self.forms is None:
                    self.forms = {unicodedata.normalize("NFC", e.path): e.path for e in listing.entries}
                    self.cases = {fold(e.path): e.path for e in listing.entries}
                other = self.forms.get(unicodedata.normalize("NFC", target))
                if other is not None:
                    kind, detail = FORMS, differing_character(target, other)
                elif fold(target) in self.cases:
                    kind, detail = CASE, self.cases[fold(target)]
                else:
                    kind, left = MISSING, target
                    while left and left not in self.left:
                        left = left.rpartition("/")[0]
                    if left:
                        kind, detail = LEFT, left
        return kind, shown(as_written), detail


WHAT = {
    ABSOLUTE: lambda _: "a root-absolute link, which a browser takes from the root of the user's drive, not the "
                        "disc's; write it relative to the page",
    OUT: lambda _: "leads out of the disc",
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
