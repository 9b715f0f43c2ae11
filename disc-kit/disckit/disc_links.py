"""The links between a disc's pages: every relative href and src of its .html and .htm files (read
with the standard library's HTML parser) and every url(...) and @import of its .css files and of
the pages' style blocks must name a file or folder of the disc. A #fragment or ?query after the
name is allowed; web addresses, mailto: and the like are not looked at. Pure: the listing's texts
in (the walk reads each page's references with page_links), one warning per target out.

    warnings = check(listing)   # [disc_rules.Problem], grouped by target, each with its pages
"""
from __future__ import annotations

import os
import unicodedata
import urllib.parse

from .problems import Problem, fold, shown

FIRST_PAGES = 3  # pages named on a line; the rest are counted

ABSOLUTE, OUT, MISSING, FORMS, CASE = "absolute", "out", "missing", "forms", "case"


def resolve(page, address):
    """(kind, target) of address in page: (None, path below the root) for a file of the disc to
    look for, (ABSOLUTE or OUT, the address's path as written), or None when it is not looked at
    (a web address, another scheme, a fragment or query alone, a data: address)."""
    address = address.strip()
    parts = urllib.parse.urlsplit(address)
    if parts.scheme or parts.netloc or not parts.path:
        return None
    if parts.path.startswith("/"):
        return ABSOLUTE, parts.path
    raw = urllib.parse.unquote_to_bytes(parts.path.encode("utf-8", "surrogateescape"))
    held = page.split("/")[:-1]
    for part in os.fsdecode(raw).split("/"):
        if part in ("", "."):
            continue
        if part == "..":
            if not held:
                return OUT, parts.path
            held.pop()
        else:
            held.append(part)
    return None, "/".join(held)


def check(listing):
    """One warning for each target that a link of the disc's pages misses, in the order the pages
    first name it: what is wrong and the pages that link it."""

    found = {}  # (kind, shown target, detail) -> pages
    forms = cases = None
    for path, addresses in listing.links.items():
        entry = listing.get(path)
        if entry is None or entry.kit:
            continue
        for address in addresses:
            resolved = resolve(path, address)
            if resolved is None:
                continue
            kind, target = resolved
            detail = ""
            if kind is None:
                if not target or listing.get(target) is not None:
                    continue
                if forms is None:
                    forms = {unicodedata.normalize("NFC", e.path): e.path for e in listing.entries}
                    cases = {fold(e.path): e.path for e in listing.entries}
                other = forms.get(unicodedata.normalize("NFC", target))
                if other is not None:
                    kind, detail = FORMS, differing_character(target, other)
                elif fold(target) in cases:
                    kind, detail = CASE, cases[fold(target)]
                else:
                    kind = MISSING
            found.setdefault((kind, shown(target), detail), set()).add(path)
    place = {e.path: i for i, e in enumerate(listing.entries)}
    return [Problem(target, f"{WHAT[kind](detail)} ({linked_from(pages)})") for (kind, target, detail), pages in
            sorted(found.items(), key=lambda item: min(place[p] for p in item[1]))]


WHAT = {
    ABSOLUTE: lambda _: "a root-absolute link, which a browser takes from the root of the user's drive, not the "
                        "disc's; write it relative to the page",
    OUT: lambda _: "leads out of the disc",
    MISSING: lambda _: "names no file of the disc",
    FORMS: lambda detail: f"names no file of the disc; the file's name writes {detail}: rename the file or the "
                          f"link alike",
    CASE: lambda other: f"names no file of the disc on Linux, which tells letter cases apart; the disc holds "
                        f"{other}",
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
