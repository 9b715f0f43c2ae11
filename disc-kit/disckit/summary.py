"""The lines that say what a disc is, for the publisher: its files and bytes, its label, what each
launcher opens, the image's size and the media it fits, and what the builder left out, kept or
mended. They need no rule to pass: --check shows them for a disc that would not build too."""
from __future__ import annotations

import os

from . import disc_folder, disc_rules, kit_files
from .disc_format import LARGE_FILE
from .disc_rules import KORVAN_CFG, ZOMET_INI
from .layout import ESTIMATE_MARGIN, media_fitting
from .problems import fold, shown


def opens(report, who, listing=None):
    """What a launcher's address opens, as disc-check reports it, for the summary; given the
    listing, a file it names that is not a file of the disc is said to be so (the address rules
    refuse it)."""
    if who == "zomet":
        kind, address = report.get("zomet.kind"), report.get("zomet.OriginalURL", b"")
    else:
        kind, address = report.get("korvan.kind"), report.get("korvan.url", b"")
    if kind == b"web":
        return f"{shown(address)} (a web address)"
    if kind == b"file":
        target = report[who + ".target"]
        if listing is not None:
            name = os.fsdecode(target)
            entry = disc_rules.find(listing, [p for p in name.split("/") if p], fold_case=who == "zomet")
            if entry is None:
                return f"{shown(target)} (not on the disc)"
            if entry.kind != disc_folder.FILE or (who == "korvan" and name.endswith("/")):
                return f"{shown(target)} (not a file of the disc)"
        return f"{shown(target)} (a file of the disc)"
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
             f"Zomet.exe opens {opens(report, 'zomet', listing)}",
             f"korvan opens {opens(report, 'korvan', listing)}",
             image]
    if any(e.size and e.size >= LARGE_FILE for e in files):
        lines.append("a file of 4 GiB or more: the image is written with ISO 9660 level 3 (the file in several "
                     "extents; the read-back checks that both trees hold it whole)")
    if listing.links_followed:
        lines.append(f"followed {listing.links_followed} symbolic link{'s' if listing.links_followed > 1 else ''} "
                     f"whose target lies inside the folder (the disc holds the content; Windows sees no links)")
    inf = listing.autorun_inf()
    made = kit_files.autorun_crlf(listing.texts[inf])[1] if inf else 0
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
    own = listing.get(kit_files.AUTOOPEN)
    if own is not None and not own.kit:
        lines.append("the disc folder's own autoopen is kept; none is written from the address")
    readme = kit_files.linux_readme(listing)
    if readme != kit_files.README:
        own = next(n for n in listing.children("") if fold(n) == fold(kit_files.README))
        lines.append(f"{shown(own)} is the folder's own, kept as it is; the instructions for Linux users are in "
                     f"{readme}")
    return lines
