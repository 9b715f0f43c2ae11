"""The proof sheet: IMAGE.proof.html beside the image, one page for the pressing plant and QA: the
label, the media and whether the image fits, the image's size and SHA-256, each launcher's start
page, each signed program's signer, issuer, expiry, timestamp and SHA-256, the warnings grouped by
the file they are about (for links: the target, with the pages that link it), and every file with
its size, SHA-256 and the name each system reads. try-disc --proof adds its verdict and pictures.

The page is self-contained: no script runs, nothing is fetched (the pictures are in it as data:
addresses), so it opens in a browser without a network. The data it shows is in it too, as the
JSON object make-disc-image --json prints (with "files" and "tried"), which try-disc reads back.

    write(path, data)                  # data: Outcome.data(...) with "files"
    data = read(path)                  # the data of a proof sheet
"""
from __future__ import annotations

import base64
import html
import json
import re
from pathlib import Path

DATA_ID = "proof-data"
STYLE = """
body { font: 14px/1.4 sans-serif; margin: 2em; color: #111; }
h1 { font-size: 1.5em; } h2 { font-size: 1.15em; margin-top: 1.6em; border-bottom: 1px solid #999; }
table { border-collapse: collapse; } td, th { border: 1px solid #bbb; padding: 2px 6px; text-align: left;
vertical-align: top; } td.n { text-align: right; } code, .h { font-family: monospace; } .h { font-size: 12px; }
.pass { color: #060; font-weight: bold; } .fail { color: #a00; font-weight: bold; } img { max-width: 480px;
border: 1px solid #999; }
"""


def counted(number, thing):
    return f"{number:,} {thing}{'' if number == 1 else 's'}"


def e(value):
    return html.escape("" if value is None else str(value), quote=True)


def _rows(pairs):
    return "<table>" + "".join(f"<tr><th>{e(k)}</th><td>{v}</td></tr>" for k, v in pairs) + "</table>"


def render(data):
    """The page for data (see write)."""
    summary = data.get("summary") or {}
    image = data.get("image") or {}
    media = summary.get("media") or {}
    label = summary.get("label")
    parts = [f"<h1>Proof sheet: {e(label or 'no label')}</h1>"]
    fits = ", ".join(media.get("fits", [])) or "no single disc"
    parts.append("<h2>Disc</h2>" + _rows([
        ("Volume label", f"<code>{e(label)}</code>"),
        ("Media asked", e(media.get("asked") or "none (--media not given)")),
        ("Fits", e(fits)),
        ("Image", f"<code>{e(image.get('path'))}</code>"),
        ("Image size", f"{image.get('bytes', 0):,} bytes" if image else ""),
        ("Image SHA-256", f"<span class=h>{e(image.get('sha256'))}</span>"),
        ("Files", f"{counted(summary.get('files', 0), 'file')}, {counted(summary.get('folders', 0), 'folder')}, "
                  f"{summary.get('bytes', 0):,} bytes"),
    ]))
    launchers = summary.get("launchers", {})
    parts.append("<h2>Start pages</h2>" + _rows([
        (name, e(launchers.get(key, {}).get("opens")))
        for name, key in (("Zomet.exe (Windows)", "zomet"), ("korvan (Linux)", "korvan"))]))
    signers = summary.get("signers", [])
    parts.append("<h2>Signatures</h2>" + ("<table><tr><th>Program</th><th>Signer</th><th>Issuer</th><th>Expires</th>"
                                          "<th>Timestamp</th><th>SHA-256</th></tr>" + "".join(
        f"<tr><td>{e(s['program'])}</td><td>{e(s['signer'])}</td><td>{e(s['issuer'])}</td><td>{e(s['expires'])}"
        f"</td><td>{e(s['timestamp'] or 'none')}</td><td class=h>{e(s.get('sha256'))}</td></tr>" for s in signers)
        + "</table>" if signers else "<p>Not signed: AutoPlay shows the publisher as unknown.</p>"))
    warnings = data.get("warnings", [])
    grouped = {}
    for warning in warnings:
        grouped.setdefault(warning["path"], []).append(warning)
    parts.append(f"<h2>Warnings ({len(warnings)})</h2>" + ("".join(
        f"<h3><code>{e(path)}</code></h3><ul>" + "".join(
            f"<li>{e(w['message'])}" + (f" <i>Cure: {e(w['cure'])}</i>" if w.get("cure") else "") + "</li>"
            for w in items) + "</ul>" for path, items in grouped.items()) if warnings else "<p>None.</p>"))
    tried = data.get("tried")
    if tried:
        parts.append("<h2>Tried (try-disc)</h2>" + _rows([
            ("Verdict", f"<span class={'pass' if tried['verdict'] == 'pass' else 'fail'}>"
                        f"{e(tried['verdict'].upper())}</span>"),
            ("Windows", e("reached the content" if tried["windows"]["reached"] else tried["windows"]["reason"])),
            ("Linux", e("reached the content" if tried["linux"]["reached"] else tried["linux"]["reason"])),
        ]) + "".join(f"<figure><img alt=\"{e(p['shows'])}\" src=\"{p['data']}\"><figcaption>{e(p['shows'])}"
                     f"</figcaption></figure>" for p in tried.get("pictures", [])))
    files = data.get("files", [])
    parts.append(f"<h2>Files ({len(files):,})</h2><table><tr><th>Path</th><th>Windows reads</th><th>Linux reads</th>"
                 f"<th>Bytes</th><th>SHA-256</th></tr>" + "".join(
                     f"<tr><td>{e(f['path'])}{' (kit)' if f.get('kit') else ''}</td><td>{e(f['windows'])}</td>"
                     f"<td>{e(f['linux'])}</td><td class=n>{f['bytes']:,}</td><td class=h>{e(f['sha256'])}</td></tr>"
                     for f in files) + "</table>")
    embedded = json.dumps(data, ensure_ascii=True).replace("</", "<\\/")
    return (f"<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8>"
            f"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
            f"style-src 'unsafe-inline'\"><title>Proof sheet: {e(label)}</title><style>{STYLE}</style></head>"
            f"<body>{''.join(parts)}<script type=\"application/json\" id=\"{DATA_ID}\">{embedded}</script>"
            f"</body></html>\n")


def write(path, data):
    Path(path).write_bytes(render(data).encode("utf-8", "backslashreplace"))


def read(path):
    """The data a proof sheet was made from; ValueError when the page holds none."""
    text = Path(path).read_text(encoding="utf-8")
    found = re.search(f'<script type="application/json" id="{DATA_ID}">(.*?)</script>', text, re.S)
    if found is None:
        raise ValueError(f"{path}: not a proof sheet of make-disc-image (it holds no {DATA_ID})")
    return json.loads(found.group(1))  # "<\/" is JSON's own escape of "</"


def picture(path, shows):
    """A picture for the sheet: the PNG at path as a data: address, with what it shows."""
    return {"shows": shows, "data": "data:image/png;base64," + base64.b64encode(Path(path).read_bytes()).decode()}
