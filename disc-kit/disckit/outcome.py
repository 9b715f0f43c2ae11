"""What a run of the kit's tools found, as data: the one JSON object that make-disc-image --json
and try-disc --json print on standard output (the human lines go to standard error), and what the
proof sheet (proof_sheet) is made from. Its form is docs/kit-output.schema.json (JSON Schema).

    result = Outcome("make-disc-image", check=False)
    result.problems += [...]; result.warnings += [...]     # Problem objects, or lines of text
    result.summary = summary(listing, report, size, estimated, media, signatures)
    result.image = {"path": ..., "bytes": ..., "sha256": ...}
    print(result.json(status))
"""
from __future__ import annotations

import hashlib
import json
import re

from . import PROJECT, disc_folder, summary as summary_lines
from .disc_format import windows_name
from .layout import media_fitting
from .problems import Problem, shown

SCHEMA = PROJECT / "docs/kit-output.schema.json"
VERSION = 1


def as_problem(item):
    """A problem or a warning as {"path", "message", "cure"?}: a Problem's own fields; a line of
    text (an error that names its file first, "FILE: what") split at its first ": "."""
    if isinstance(item, Problem):
        path, message, cure = item.path, item.what, item.cure
    else:
        text = str(item)
        head, sep, rest = text.partition(": ")
        if sep and head and (head.startswith(("/", "--", ".")) or "/" in head or re.search(r"\.\w+$", head)):
            path, message = head, rest
        else:
            path, message = "", text
        cure = ""
        if "; " in message:
            message, cure = message.split("; ", 1)
    result = {"path": shown(path), "message": message}
    if cure:
        result["cure"] = cure
    return result


def launcher(report, who, listing=None):
    """What a launcher opens as disc-check reads its file: kind (file, web, refused, parent, other,
    none), the address as written, the file of the disc it names, and the summary's words."""
    kind = report.get(f"{who}.kind")
    address = report.get("zomet.OriginalURL" if who == "zomet" else "korvan.url")
    result = {"kind": kind.decode("ascii") if kind else "none",
              "address": shown(address) if address is not None else None,
              "opens": summary_lines.opens(report, who, listing)}
    if kind == b"file":
        result["file"] = shown(report[f"{who}.target"])
    return result


def signer_records(signatures, listing=None):
    """{program: Signature} as records: signer, issuer, expiry, timestamp (None when it has none)
    and, given the disc's listing, the program's SHA-256 as it goes on the disc."""
    records = []
    for name, signature in signatures.items():
        record = {"program": name, "signer": signature.subject, "issuer": signature.issuer,
                  "expires": signature.expiry, "timestamp": signature.timestamp_time if signature.timestamp_ok
                  else None}
        entry = listing.get(name) if listing is not None else None
        if entry is not None and entry.source:
            record["sha256"] = file_sha256(entry.source)
        records.append(record)
    return records


def summary(listing, report, size, estimated, media, signatures=None, lines=()):
    """The summary as data: counts, bytes, the image's size (or estimate) and the media it fits,
    the label, what each launcher opens, the signers; lines: the summary's lines as printed."""
    files = [e for e in listing.entries if e.kind == disc_folder.FILE]
    fits, near = media_fitting(size, estimated)
    label = report.get("zomet.VOLUME_ID")
    return {"files": len(files), "folders": sum(1 for e in listing.entries if e.kind == disc_folder.DIR),
            "bytes": sum(e.size or 0 for e in files), "image_bytes": size, "estimated": estimated,
            "media": {"asked": media, "fits": fits, "near": [name for name, _ in near]},
            "label": shown(label) if label else None,
            "launchers": {"zomet": launcher(report, "zomet", listing), "korvan": launcher(report, "korvan", listing)},
            "signers": signer_records(signatures or {}, listing),
            "lines": list(lines)}


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                return digest.hexdigest()
            digest.update(chunk)


def files(listing):
    """Every file of the disc: its path, the name Windows reads (the Joliet tree's) and the one
    Linux reads (Rock Ridge's), its size and SHA-256, and whether it is the kit's."""
    return [{"path": shown(e.path), "windows": shown("\\".join(windows_name(part) for part in e.path.split("/"))),
             "linux": shown(e.path), "bytes": e.size or 0, "sha256": file_sha256(e.source), "kit": e.kit}
            for e in listing.entries if e.kind == disc_folder.FILE and e.source]


class Outcome:
    """One run's result, filled in as the run goes; json() gives the object printed."""

    def __init__(self, tool, check=False):
        self.tool, self.check = tool, check
        self.problems, self.warnings = [], []
        self.summary = self.image = self.error = None
        self.extra = {}

    def data(self, status):
        result = {"tool": self.tool, "version": VERSION, "status": status,
                  "problems": [as_problem(p) for p in self.problems],
                  "warnings": [as_problem(w) for w in self.warnings]}
        if self.tool == "make-disc-image":
            result["check"] = self.check
            result["summary"] = self.summary
            result["image"] = self.image
        if self.error is not None:
            result["error"] = self.error
        result.update(self.extra)
        return result

    def json(self, status):
        return json.dumps(self.data(status), indent=2)  # ASCII: a name that is no UTF-8 stays writable


def schema():
    with open(SCHEMA, encoding="utf-8") as f:
        return json.load(f)
