"""The addresses a disc's pages and style sheets refer to, as written, read by a grammar of our own
(below), as a browser's tokenizer reads a page; the standard library's HTML parser is not used. The
walk of the publisher's folder reads them once per file, spread over the machine's processors for a
large folder, and keeps only the addresses, not the pages' bytes.

    links = read(pages)   # {disc path: [address, ...]} of [(disc path, file)]

    reader = Reader(pages, processes=4)   # forks its workers now, before the caller starts threads
    ...                                   # they read while the caller does other work
    links = reader.result()               # the same dict; the workers are gone

    reader = Reader(pages, collect=verdicts)   # each page's addresses handed to verdicts where they
    judged = reader.result(progress)           # are read; what verdicts keeps, merged

What a page links: of every start tag, href, src, poster, background, srcset and imagesrcset (each
candidate's address), xlink:href, formaction, a <form>'s action, an <object>'s data, the url(...)s
and image-set(...)s of a style attribute, and the address of <meta http-equiv=refresh content="N;
url=...">; the url(...)s, image-set(...)s and @imports of every <style> element and of .css files.
An .svg file is read as an XHTML page (its <image>, <use> and <a> links, its style sheets). A page
with a <base href> gives none (its links are relative to something else): an empty list of the
class Based, which the judge of the links names.

The charset of a page (.html, .htm): a byte-order mark; else a <meta charset> or <meta
http-equiv=content-type content="...; charset=..."> in its first 1024 bytes (the prescan browsers
make); else UTF-8 when the page is valid UTF-8, windows-1252 when not; a <meta> naming another
charset later in the page has it read again in that one. Charset names are the Encoding Standard's
labels (iso-8859-1 and ascii are windows-1252). An XHTML page (.xhtml, .xht): a byte-order mark,
else the encoding of its <?xml ...?> declaration, else UTF-8 (windows-1252 when not valid).

The grammar (the page's text after decoding; WS is tab, LF, FF, CR and space; letters are ASCII):

    text        anything up to the next '<'
    '<' letter  a start tag:   '<' NAME ATTRIBUTES ('>' | '/>')
    '</' letter an end tag:    '</' NAME ATTRIBUTES ('>' | '/>')   (nothing of it is read)
      NAME        a letter, then everything up to WS, '/' or '>'; ASCII letters folded to small
      ATTRIBUTES  any sequence of WS; of '/' not before '>'; and of attributes:
                  ANAME [WS* '=' WS* VALUE]: ANAME is a character other than WS, '/' and '>' (an
                  '=' too), then everything up to WS, '/', '>' or '='; VALUE is "...", '...', or
                  everything up to WS or '>' (empty just before '>'). The first of two attributes
                  of one name counts. &-references in values are decoded as in attributes (the
                  HTML standard's table; a name without ';' before '=' or a letter or digit stays).
      A tag without its end (the page ends in it) is dropped with the rest of the page.
    '<!--'      a comment: '<!-->', '<!--->', or up to the first '-->' or '--!>' (or the end)
    '<!' '<?'   a declaration, a processing instruction or a bogus comment, up to the first '>'
                (or the end); in XHTML '<![CDATA[' runs to the first ']]>' (text, no markup)
    '</' not a letter  '</>' is nothing; '</' at the end is text; else a bogus comment up to '>'
    '<' other   text
After the start tag of a raw-text element its content is text up to '</' NAME (its own name, any
case) followed by WS, '/' or '>', then that end tag: style, xmp, iframe, noembed, noframes (raw
text), textarea and title (their &-references do not matter), and script, whose content also keeps
a '</script' that follows '<!--' ... '<script' (and stops keeping it after a later '</script' or
at a '-->'), as a browser's script states do; after <plaintext> the rest of the page is text. The
element's name alone decides (in XHTML, a tag that closes itself, '<style/>', opens none); a
<noscript>'s content is read as markup (as a browser without scripts shows it). The style sheet of
a <style> is its text. Style sheets: comments /* ... */ (an open one runs to the end) are left
out, then url( WS* ("..." | '...' | anything but ) ' " WS) WS* ) and @import WS+ "..." or '...';
in image-set( ... ) (any letter case, -webkit-image-set too), each candidate that is a string
"..." or '...' (one that is a url(...) is read as url(...) is). A candidate is what lies between
the '(' or a ',' outside parentheses and the next such ','; a nested image-set( is read as part of
the one around it.

Every part is found by str.find or a regular expression of which each piece ends where the next
character forces it to, so no match is tried two ways and the reading takes time in proportion to
the page. A first expression (_SKIP) goes over text and over tags that nothing reads in one match;
the rest reads construct by construct (tests/disc/page-links-test compares the two, and a reading
by the grammar character by character; tests/fuzz/page_links_fuzz.py times random and mutated
pages).
"""
from __future__ import annotations

import codecs
import gc
import html.entities
import multiprocessing
import multiprocessing.connection
import os
import re
import time

from . import disc_folder
from .problems import DiscError

# Below this many files a pool of processes costs more than it saves.
SERIAL_FILES = 200
CHUNK = 256
# A page a worker takes longer than this to read (plus PAGE_SECONDS_PER_MB for each MB of it)
# stops the reading with a line naming it: the reading of a page takes time in proportion to its
# size, a few MB a second at the least on any input.
PAGE_SECONDS = 60.0
PAGE_SECONDS_PER_MB = 5.0
# How long a worker is given to end once told to.
END_SECONDS = 5.0

PAGE_SUFFIXES = (".html", ".htm")
XHTML_SUFFIXES = (".xhtml", ".xht")
IMAGE_SUFFIXES = (".svg",)  # read as XHTML
STYLE_SUFFIXES = (".css",)
SUFFIXES = PAGE_SUFFIXES + XHTML_SUFFIXES + IMAGE_SUFFIXES + STYLE_SUFFIXES


def pages(listing):
    """(disc path, source) of every page and style sheet of the publisher's in the listing (by the
    suffix of its name, in any case), in the listing's order: what the reader reads."""
    return [(e.path, e.source) for e in listing.entries
            if e.kind == disc_folder.FILE and not e.kit and e.path.rpartition("/")[2].lower().endswith(SUFFIXES)]


class PageLinksError(DiscError):
    """The pages' links could not be read, in one line: what happened and what to do."""


# --- Style sheets -------------------------------------------------------------------------------

_CSS_START = re.compile(r"(?i:url\(|@import|image-set\()", re.A).search
_CSS_BARE = re.compile(r"""[^()'"\t\n\f\r ]*""").match
_CSS_WS = re.compile(r"[\t\n\f\r ]*").match


def _without_comments(text):
    if "/*" not in text:
        return text
    kept, i = [], 0
    while True:
        j = text.find("/*", i)
        if j < 0:
            kept.append(text[i:])
            return "".join(kept)
        kept.append(text[i:j])
        k = text.find("*/", j + 2)
        if k < 0:
            return "".join(kept)
        i = k + 2


def css_references(text):
    """The url(...)s and @imports of a style sheet, as written."""
    if "url(" not in text and "@import" not in text and "(" not in text:
        return []
    text = _without_comments(text)
    found, i = [], 0
    image_set = 0  # where the last image-set( read ends: one that begins before is part of it
    while True:
        m = _CSS_START(text, i)
        if not m:
            return found
        if m.group()[0] in "iI":
            if m.start() >= image_set:
                image_set = _image_set(text, m.end(), found)
            i = m.end()
            continue
        i = _CSS_WS(text, m.end()).end()
        quote = text[i:i + 1]
        if m.group()[0] == "@":
            if i > m.end() and quote in ("'", '"'):
                k = text.find(quote, i + 1)
                if k < 0:
                    return found
                found.append(text[i + 1:k])
                i = k + 1
            continue
        if quote in ("'", '"'):
            k = text.find(quote, i + 1)
            if k < 0:
                return found
            value, i = text[i + 1:k], _CSS_WS(text, k + 1).end()
        else:
            j = _CSS_BARE(text, i).end()
            value, i = text[i:j], _CSS_WS(text, j).end()
        if text.startswith(")", i):
            found.append(value)
            i += 1
        elif quote not in ("'", '"'):
            # A bad url(: the rest of it up to ')' is no more than that.
            k = text.find(")", i)
            if k < 0:
                return found
            i = k + 1


_IMAGE_SET_MARK = re.compile(r"""['"(),]""").search


def _image_set(text, i, found):
    """Reads the candidates of an image-set( whose content begins at i: appends to found each that
    is a string; gives where it ends (after its ')', or the text's end). The url(...)s in it are
    left to the reading of the sheet. Each character is looked at once."""
    depth, fresh, n = 0, True, len(text)
    while True:
        m = _IMAGE_SET_MARK(text, i)
        if not m:
            return n
        k, c = m.start(), m.group()
        if fresh and text[i:k].strip(_WS):
            fresh = False  # the candidate began with something else
        i = k + 1
        if c in "'\"":
            end = text.find(c, k + 1)
            if end < 0:
                return n
            if depth == 0 and fresh:
                found.append(text[k + 1:end])
            fresh, i = False, end + 1
        elif c == "(":
            depth, fresh = depth + 1, False
        elif c == ")":
            if depth == 0:
                return i
            depth -= 1
        elif depth == 0:
            fresh = True


# --- &-references in attribute values -----------------------------------------------------------

_ENTITIES = html.entities.html5
_LONGEST_ENTITY = max(map(len, _ENTITIES))
_REFERENCE = re.compile(r"&(?:#[xX]([0-9a-fA-F]+);?|#([0-9]+);?|([a-zA-Z0-9]+)(;?))", re.A)
# Numeric references to C1 controls mean windows-1252's characters.
_C1 = {}
for _byte in range(0x80, 0xA0):
    try:
        _C1[_byte] = bytes([_byte]).decode("cp1252")
    except UnicodeDecodeError:
        pass


def _numeric(digits, base):
    digits = digits.lstrip("0") or "0"
    code = int(digits, base) if len(digits) <= 8 else 0x110000
    if code == 0 or code > 0x10FFFF or 0xD800 <= code <= 0xDFFF:
        return "\ufffd"
    return _C1.get(code) or chr(code)


def _reference(m):
    hexa, decimal, name, semicolon = m.groups()
    if hexa is not None:
        return _numeric(hexa, 16)
    if decimal is not None:
        return _numeric(decimal, 10)
    if semicolon and name + ";" in _ENTITIES:
        return _ENTITIES[name + ";"]
    after = m.string[m.end(3):m.end(3) + 1]
    for size in range(min(len(name), _LONGEST_ENTITY), 0, -1):
        if name[:size] in _ENTITIES:
            # A name without ';' followed by a letter, a digit or '=' stays as written in a value.
            if size < len(name) or after == "=":
                return m.group()
            return _ENTITIES[name[:size]] + semicolon
    return m.group()


def decoded_value(value):
    """An attribute's value with its &-references decoded as a browser decodes them in values."""
    if "&" in value:
        value = _REFERENCE.sub(_reference, value)
    if "\x00" in value:
        value = value.replace("\x00", "\ufffd")
    return value


# --- Pages: the grammar's pieces ----------------------------------------------------------------

_WS = "\t\n\f\r "
_W = r"[\t\n\f\r ]"
# The parts of a tag; each ends where the character after it forces it to (see the grammar).
_TAG_NAME = r"[a-zA-Z][^\t\n\f\r />]*(?![^\t\n\f\r />])"
_ATTRIBUTE_NAME = r"[^\t\n\f\r />][^\t\n\f\r />=]*(?![^\t\n\f\r />=])"
_VALUE = r"""(?:"[^"]*"|'[^']*'|[^"'\t\n\f\r >][^\t\n\f\r >]*(?![^\t\n\f\r >])|(?=>))"""
# Each attribute with the blanks and '/'s before it; after the last, the tag's end: blanks and
# '/'s, the fewest that let the '/' of '/>' be taken apart.
_SEPARATORS = r"[\t\n\f\r /]*"
_ATTRIBUTES = rf"(?:{_SEPARATORS}{_ATTRIBUTE_NAME}(?:{_W}*={_W}*{_VALUE}|(?!{_W}*=)))*"
_TAG_END = r"[\t\n\f\r /]*?(/?)>"
# A whole tag: its '/' for an end tag, its name, its attributes and its '/' before '>'.
_TAG = re.compile(rf"<(/?)({_TAG_NAME})({_ATTRIBUTES}){_TAG_END}", re.A | re.S).match
# One attribute of a tag's attributes (as _TAG found them): its name and its value as written.
_ATTRIBUTE = re.compile(rf"""[\t\n\f\r /]*({_ATTRIBUTE_NAME})(?:{_W}*(=){_W}*("[^"]*"|'[^']*'|(?!["'])[^\t\n\f\r >]*))?""",
                        re.A | re.S).findall

# Elements whose content is text up to their own end tag.
RAW_TEXT = {"style", "xmp", "iframe", "noembed", "noframes", "textarea", "title", "script"}
# Start tags that matter by their name: raw text, the rest of the page as text, a page's <base>
# and <meta>.
_SPECIAL = RAW_TEXT | {"plaintext"}
_NAMED = sorted(_SPECIAL | {"base", "meta"})
# Attributes read of any element (an <object>'s data: of every element, for the skip).
LINKING_ATTRIBUTES = {"href", "src", "poster", "background", "xlink:href", "formaction"}
_READ_HERE = LINKING_ATTRIBUTES | {"srcset", "imagesrcset", "style", "data", "action"}
_READ = sorted(_READ_HERE)


def _any_case(words):
    return "(?i:{})".format("|".join(re.escape(w) for w in words))


# Text, end tags, comments, declarations and start tags with nothing to read, in one match; it
# stops before anything else (a start tag with an attribute that is read or of a name in _NAMED,
# or a construct that the page ends in). Each alternative consumes what the grammar gives that
# construct, and nothing follows the repetition, so the match never goes back.
_SKIPPED = [
    r"[^<]+",
    rf"<(?!{_any_case(_NAMED)}(?![^\t\n\f\r />])){_TAG_NAME}"  # a start tag with nothing to read
    rf"(?:{_SEPARATORS}(?!{_any_case(_READ)}(?![^\t\n\f\r />=])){_ATTRIBUTE_NAME}"
    rf"(?:{_W}*={_W}*{_VALUE}|(?!{_W}*=)))*[\t\n\f\r /]*>",
    rf"</(?:{_TAG_NAME}{_ATTRIBUTES}[\t\n\f\r /]*>|>)",  # an end tag, '</>'
    r"<(?![a-zA-Z/!?])",  # a '<' that opens nothing
    r"</(?![a-zA-Z>])[^>]*>",  # a bogus comment
    r"<!--(?:>|->|.*?--!?>)",  # a comment
]
# After what it skips, the start tag that stopped it, if it is whole: its name, attributes and '/'.
_STOP = rf"(?:<({_TAG_NAME})({_ATTRIBUTES}){_TAG_END})?"
_SKIP = {
    False: re.compile("(?:{})*{}".format("|".join(_SKIPPED + [r"<[!?](?!--)[^>]*>"]), _STOP), re.A | re.S).match,
    True: re.compile("(?:{})*{}".format("|".join(_SKIPPED + [r"<!\[CDATA\[.*?\]\]>", r"<[!?](?!--|\[CDATA\[)[^>]*>"]),
                                        _STOP), re.A | re.S).match,
}


def _raw_end(name):
    return re.compile(rf"</{_any_case([name])}[\t\n\f\r />]", re.A).search


_RAW_END = {name: _raw_end(name) for name in RAW_TEXT}
# A script's states (the HTML standard's script data, escaped and double escaped states): what
# ends each, and the state after it.
_SCRIPT_DATA = re.compile(r"</(?i:script)[\t\n\f\r />]|<!--", re.A).search
_SCRIPT_ESCAPED = re.compile(r"-->|</(?i:script)[\t\n\f\r />]|<(?i:script)[\t\n\f\r />]", re.A).search
_SCRIPT_DOUBLE = re.compile(r"-->|</(?i:script)[\t\n\f\r />]", re.A).search


def _script_end(text, i):
    """Where the end tag of a script whose content begins at i begins, or -1."""
    state = _SCRIPT_DATA
    while True:
        m = state(text, i)
        if not m:
            return -1
        found = m.group()
        if state is _SCRIPT_DATA:
            if found.startswith("</"):
                return m.start()
            state, i = _SCRIPT_ESCAPED, m.start() + 2  # its '--' may end it: <!-->
        elif found == "-->":
            state, i = _SCRIPT_DATA, m.end()
        elif state is _SCRIPT_ESCAPED:
            if found.startswith("</"):
                return m.start()
            state, i = _SCRIPT_DOUBLE, m.end()
        else:
            state, i = _SCRIPT_ESCAPED, m.end()


def _lower(name):
    """A name with its ASCII letters made small (no other character is folded)."""
    return name.lower() if name.isascii() else re.sub("[A-Z]+", lambda m: m.group().lower(), name)


def _attributes(text, start, end):
    """{name: value as written} of the attributes in text[start:end] (the first of a name counts)."""
    found = {}
    for name, _, value in _ATTRIBUTE(text, start, end):
        if not (name.islower() and name.isascii()):
            name = _lower(name)
            if "\x00" in name:
                name = name.replace("\x00", "\ufffd")
        if name not in found:
            found[name] = value[1:-1] if value[:1] in _QUOTES else value
    return found


_QUOTES = ("'", '"')


def srcset_addresses(value):
    """The address of each candidate of a srcset, as the HTML standard splits it."""
    found, i, n = [], 0, len(value)
    while True:
        while i < n and (value[i] in _WS or value[i] == ","):
            i += 1
        if i >= n:
            return found
        j = i
        while j < n and value[j] not in _WS:
            j += 1
        url = value[i:j]
        i = j
        if url.endswith(","):
            found.append(url.rstrip(","))
            continue
        found.append(url)
        # Its descriptors, up to a ',' outside parentheses.
        inside = False
        while i < n:
            c = value[i]
            i += 1
            if inside:
                inside = c != ")"
            elif c == "(":
                inside = True
            elif c == ",":
                break


def refresh_address(content):
    """The address of a <meta http-equiv=refresh content=...>, as the HTML standard reads it, or
    None (the page itself, or no refresh)."""
    s, i, n = content, 0, len(content)
    while i < n and s[i] in _WS:
        i += 1
    j = i
    while j < n and s[j].isascii() and s[j].isdigit():
        j += 1
    if j == i and not s.startswith(".", j):
        return None
    while j < n and (s[j] == "." or (s[j].isascii() and s[j].isdigit())):
        j += 1
    i = j
    if i >= n or s[i] not in _WS + ";,":
        return None
    while i < n and s[i] in _WS:
        i += 1
    if i < n and s[i] in ";,":
        i += 1
        while i < n and s[i] in _WS:
            i += 1
    if i >= n:
        return None
    url = s[i:]
    if s[i:i + 3].lower() == "url":
        k = i + 3
        while k < n and s[k] in _WS:
            k += 1
        if k < n and s[k] == "=":
            k += 1
            while k < n and s[k] in _WS:
                k += 1
            i = k
            url = s[i:]
    if i < n and s[i] in "\"'":
        quote = s[i]
        url = s[i + 1:]
        if quote in url:
            url = url[:url.index(quote)]
    return url


def tag_references(tag, attrs):
    """(the addresses a start tag gives, whether it is a <base href>), of its name and its
    attributes ({name: value as written}), names in small letters."""
    found = []
    for name, value in attrs.items():
        if name in _READ_HERE:
            if name in LINKING_ATTRIBUTES:
                found.append(decoded_value(value) if "&" in value or "\x00" in value else value)
            elif name == "data":
                if tag == "object":
                    found.append(decoded_value(value))
            elif name == "action":
                if tag == "form":
                    found.append(decoded_value(value))
            elif name == "style":
                found += css_references(decoded_value(value))
            else:
                found += srcset_addresses(decoded_value(value))
    address = meta_refresh(tag, attrs)
    if address is not None:
        found.append(address)
    return found, tag == "base" and "href" in attrs


def meta_refresh(tag, attrs):
    """The address a <meta http-equiv=refresh content=...> leads to, or None (another tag, no
    refresh, or the page itself)."""
    if tag == "meta" and "content" in attrs and decoded_value(attrs.get("http-equiv", "")).lower() == "refresh":
        return refresh_address(decoded_value(attrs["content"]))
    return None


def _bogus_end(text, i):
    k = text.find(">", i)
    return len(text) if k < 0 else k + 1


class _Reading:
    """What a page gives: its addresses, whether it has a <base href>, and the charset the first
    <meta> that names one names (for a page whose charset was not certain)."""

    def __init__(self):
        self.found, self.base, self.charset = [], False, None
        self.refresh = None  # the address the page's first <meta http-equiv=refresh> leads to


def scan(text, xhtml=False, skip=True):
    """Reads text by the grammar: a _Reading. skip=False reads every construct one by one (the same
    result, slower: for the tests)."""
    reading = _Reading()
    skipper = _SKIP[xhtml]
    n = len(text)
    i = 0
    while i < n:
        if skip:
            m = skipper(text, i)
            i = m.end()
            if m.start(1) >= 0:  # a whole start tag, which the skip took apart
                i = _start_tag(reading, text, i, m.group(1), m.start(2), m.end(2), m.group(3), xhtml)
                continue
            if i >= n:
                break
        elif text[i] != "<":
            i = text.find("<", i)
            if i < 0:
                break
        # At a '<'.
        nxt = text[i + 1:i + 2]
        if nxt.isascii() and nxt.isalpha():
            m = _TAG(text, i)
            if not m:
                break  # the page ends inside the tag: it is dropped
            i = m.end()
            if not m.group(1):
                i = _start_tag(reading, text, i, m.group(2), m.start(3), m.end(3), m.group(4), xhtml)
        elif nxt == "/":
            after = text[i + 2:i + 3]
            if after.isascii() and after.isalpha():
                m = _TAG(text, i)
                if not m:
                    break
                i = m.end()
            elif after == ">":
                i += 3
            elif not after:
                break
            else:
                i = _bogus_end(text, i + 2)
        elif text.startswith("<!--", i):
            if text.startswith(">", i + 4):
                i += 5
            elif text.startswith("->", i + 4):
                i += 6
            else:
                ends = [k for k in (text.find("-->", i + 4), text.find("--!>", i + 4)) if k >= 0]
                if not ends:
                    break
                k = min(ends)
                i = k + (3 if text.startswith("-->", k) else 4)
        elif xhtml and text.startswith("<![CDATA[", i):
            k = text.find("]]>", i + 9)
            if k < 0:
                break
            i = k + 3
        elif nxt == "!" or nxt == "?":
            i = _bogus_end(text, i + 2)
        else:
            i += 1
    return reading


def _start_tag(reading, text, i, name, start, end, closed, xhtml):
    """Reads a start tag (its name, its attributes in text[start:end], its '/' before '>') that
    ends at i: gives where the reading goes on (len(text): nothing more to read)."""
    tag = name if name.islower() and name.isascii() else _lower(name)
    if start < end:
        attrs = _attributes(text, start, end)
        if attrs:
            addresses, base = tag_references(tag, attrs)
            reading.found += addresses
            if base:
                reading.base = True
            if tag == "meta" and reading.charset is None:
                reading.charset = _meta_charset(attrs)
            if tag == "meta" and reading.refresh is None:
                reading.refresh = meta_refresh(tag, attrs)
    if tag not in _SPECIAL:
        return i
    if tag in RAW_TEXT and not (xhtml and closed):
        if tag == "script":
            j = _script_end(text, i)
        else:
            m = _RAW_END[tag](text, i)
            j = m.start() if m else -1
        if tag == "style":
            reading.found += css_references(text[i:] if j < 0 else text[i:j])
        return len(text) if j < 0 else j
    if tag == "plaintext" and not (xhtml and closed):
        return len(text)
    return i


# --- Charsets ------------------------------------------------------------------------------------

# The Encoding Standard's labels of the charsets a page may name, and the codec that reads each.
_LABELS = {
    "utf-8": "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8",
    "cp866": "866 cp866 csibm866 ibm866",
    "iso8859-2": "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2",
    "iso8859-3": "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3",
    "iso8859-4": "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4",
    "iso8859-5": "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988",
    "iso8859-6": "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
                 "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987",
    "iso8859-7": "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
                 "iso_8859-7 iso_8859-7:1987 sun_eu_greek",
    "iso8859-8": "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
                 "iso_8859-8 iso_8859-8:1988 visual csiso88598i iso-8859-8-i logical",
    "iso8859-10": "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6",
    "iso8859-13": "iso-8859-13 iso8859-13 iso885913",
    "iso8859-14": "iso-8859-14 iso8859-14 iso885914",
    "iso8859-15": "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9",
    "iso8859-16": "iso-8859-16",
    "koi8-r": "cskoi8r koi koi8 koi8-r koi8_r",
    "koi8-u": "koi8-ru koi8-u",
    "mac-roman": "csmacintosh mac macintosh x-mac-roman",
    "cp874": "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874",
    "cp1250": "cp1250 windows-1250 x-cp1250",
    "cp1251": "cp1251 windows-1251 x-cp1251",
    "windows-1252": "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
                    "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252 x-user-defined",
    "cp1253": "cp1253 windows-1253 x-cp1253",
    "cp1254": "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
              "windows-1254 x-cp1254",
    "cp1255": "cp1255 windows-1255 x-cp1255",
    "cp1256": "cp1256 windows-1256 x-cp1256",
    "cp1257": "cp1257 windows-1257 x-cp1257",
    "cp1258": "cp1258 windows-1258 x-cp1258",
    "mac-cyrillic": "x-mac-cyrillic x-mac-ukrainian",
    "gb18030": "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk gb18030",
    "big5hkscs": "big5 big5-hkscs cn-big5 csbig5 x-x-big5",
    "euc-jp": "cseucpkdfmtjapanese euc-jp x-euc-jp",
    "iso2022-jp": "csiso2022jp iso-2022-jp",
    "cp932": "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis",
    "cp949": "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 "
             "windows-949",
    # A page cannot name UTF-16 for itself: a <meta> that says so means UTF-8.
    "utf-8 ": "unicodefffe utf-16be csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le",
    # Charsets that browsers do not read: the page reads as one character.
    "replacement": "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement",
}
CHARSETS = {label: codec.strip() for codec, labels in _LABELS.items() for label in labels.split()}
# windows-1252 as browsers read it: the five bytes Python's cp1252 leaves out are the C1 controls.
_WINDOWS_1252 = "".join(bytes([b]).decode("cp1252", "ignore") or chr(b) for b in range(256))


def charset(label):
    """The codec a charset label names (the Encoding Standard's labels), or None."""
    return CHARSETS.get(label.strip(_WS).lower())


def decode(data, codec):
    if codec == "windows-1252":
        return codecs.charmap_decode(data, "strict", _WINDOWS_1252)[0]
    if codec == "replacement":
        return "\ufffd" if data else ""
    return data.decode(codec, "replace")


_CONTENT_CHARSET = re.compile(rb"""charset[\t\n\f\r ]*=[\t\n\f\r ]*(?:"([^"]*)"|'([^']*)'|(["']?)([^\t\n\f\r ;"']*))""",
                              re.I)


def _content_charset(content):
    """The charset a content-type names (the HTML standard's reading of <meta content>), or None."""
    data = content.encode("utf-8", "surrogateescape") if isinstance(content, str) else content
    for m in _CONTENT_CHARSET.finditer(data):
        double, single, lone, bare = m.groups()
        if double is not None or single is not None:
            return charset((double if double is not None else single).decode("latin-1"))
        if lone:
            return None  # a quote without its end
        return charset(bare.decode("latin-1")) if bare else None
    return None


def _meta_charset(attrs):
    """The codec a <meta> names for its page ({name: value as written}), or None."""
    if "charset" in attrs:
        return charset(decoded_value(attrs["charset"]))
    if "content" in attrs and decoded_value(attrs.get("http-equiv", "")).strip(_WS).lower() == "content-type":
        return _content_charset(decoded_value(attrs["content"]))
    return None


_PRESCAN_ATTRIBUTE = re.compile(
    rb"""[\t\n\f\r /]*([^\t\n\f\r />][^\t\n\f\r /=>]*)(?:[\t\n\f\r ]*=[\t\n\f\r ]*("[^"]*"|'[^']*'|[^\t\n\f\r >]*))?""")
_PRESCAN_STEP = re.compile(rb"<!--|<(?i:meta)[\t\n\f\r /]|</?[a-zA-Z]|<[!/?]")


def prescan(data):
    """The codec the <meta> of a page's first 1024 bytes names, as browsers look for it before
    reading the page (the HTML standard's prescan), or None."""
    data = data[:1024]
    n, i = len(data), 0
    while True:
        m = _PRESCAN_STEP.search(data, i)
        if not m:
            return None
        i, found = m.start(), m.group()
        if found == b"<!--":
            k = data.find(b"-->", i + 2)
            if k < 0:
                return None
            i = k + 3
            continue
        if found[1:2] in (b"!", b"/", b"?") and not found[2:3].isalpha():
            k = data.find(b">", i)
            if k < 0:
                return None
            i = k + 1
            continue
        meta = found[1:5].lower() == b"meta"
        if meta:
            i = m.end() - 1
        else:
            i += len(found)
            while i < n and data[i] not in b"\t\n\f\r >":
                i += 1
        attrs, pragma, need, codec = set(), False, None, None
        while i < n:
            a = _PRESCAN_ATTRIBUTE.match(data, i)
            if data[i:i + 1] == b">" or not a or a.end() == i:
                break
            i = a.end()
            if i >= n:
                return None  # the attribute may go on past the bytes looked at
            name = a.group(1).lower()
            value = a.group(2) or b""
            if value[:1] in (b'"', b"'"):
                value = value[1:-1]
            if not meta or name in attrs:
                continue
            attrs.add(name)
            if name == b"http-equiv" and value.lower() == b"content-type":
                pragma = True
            elif name == b"content" and codec is None:
                codec = _content_charset(value)
                if codec is not None:
                    need = True
            elif name == b"charset":
                codec, need = charset(value.decode("latin-1")), False
        if meta and need is not None and (pragma or not need) and codec is not None:
            return codec
        i += 1


_XML_ENCODING = re.compile(rb"""<\?xml[\t\n\r ]+version[\t\n\r ]*=[\t\n\r ]*(?:"[^"]*"|'[^']*')[\t\n\r ]+"""
                           rb"""encoding[\t\n\r ]*=[\t\n\r ]*(?:"([^"]*)"|'([^']*)')""")
_BOMS = ((codecs.BOM_UTF8, "utf-8"), (codecs.BOM_UTF16_LE, "utf-16-le"), (codecs.BOM_UTF16_BE, "utf-16-be"))


_CSS_CHARSET = re.compile(rb'@charset "([^"]*)";')
HTML, XHTML, CSS = "html", "xhtml", "css"


def page_text(data, kind=HTML):
    """(the text of a page or style sheet, the codec it was read with, whether that is certain):
    a byte-order mark; a page's <meta> (prescan), an XHTML page's <?xml encoding>, a style sheet's
    @charset; else UTF-8 if the bytes are, windows-1252 if not."""
    for bom, codec in _BOMS:
        if data.startswith(bom):
            return data[len(bom):].decode(codec, "replace"), codec, True
    if kind == XHTML:
        m = _XML_ENCODING.match(data)
        codec = m and charset((m.group(1) if m.group(1) is not None else m.group(2)).decode("latin-1"))
    elif kind == CSS:
        m = _CSS_CHARSET.match(data)
        codec = m and charset(m.group(1).decode("latin-1"))
    else:
        codec = prescan(data)
    if codec:
        return decode(data, codec), codec, True
    try:
        return data.decode("utf-8"), "utf-8", False
    except UnicodeDecodeError:
        return decode(data, "windows-1252"), "windows-1252", False


class Based(list):
    """The addresses of a page with a <base href>: none (they are relative to what it names), and
    the page named for it."""
    __slots__ = ()


def page_refresh(data, kind=HTML):
    """The address a page's first <meta http-equiv=refresh> leads to, as written, or None: where a
    browser goes on from the page once it has shown it."""
    text, _, _ = page_text(data, kind)
    return scan(text, kind == XHTML).refresh


def page_references(data, kind=HTML, skip=True):
    """The addresses a page's bytes link (none for a page with a <base href>: Based())."""
    text, codec, certain = page_text(data, kind)
    xhtml = kind == XHTML
    reading = scan(text, xhtml, skip)
    if not certain and not xhtml and reading.charset is not None and reading.charset != codec:
        # A <meta> past the first 1024 bytes names the charset: the page is read again in it.
        reading = scan(decode(data, reading.charset), xhtml, skip)
    return Based() if reading.base else reading.found


def kind_of(path):
    """HTML, XHTML or CSS, by the file's name; None for a file that links nothing."""
    lower = path.lower()
    if lower.endswith(STYLE_SUFFIXES):
        return CSS
    if lower.endswith(XHTML_SUFFIXES + IMAGE_SUFFIXES):
        return XHTML
    if lower.endswith(PAGE_SUFFIXES):
        return HTML
    return None


def references(path, data, skip=True):
    """The addresses a page or style sheet at path refers to, as written."""
    kind = kind_of(path) or HTML
    if kind == CSS:
        return css_references(page_text(data, CSS)[0])
    return page_references(data, kind, skip)


# --- Reading many pages ---------------------------------------------------------------------------

def _contents(source):
    """The bytes of the file source, read to its end (with fewer calls than open() makes)."""
    fd = os.open(source, os.O_RDONLY | os.O_CLOEXEC)
    try:
        parts = [os.read(fd, os.fstat(fd).st_size + 1)]
        while parts[-1]:
            parts.append(os.read(fd, 1 << 16))
    finally:
        os.close(fd)
    return b"".join(parts)


def read_file(page):
    """(disc path, its addresses) of page, a (disc path, file) pair."""
    path, source = page
    return path, references(path, _contents(source))


# What a worker is at, three numbers each in shared memory: the page (-1: none), when it began
# reading it (time.monotonic) and its size.
_AT, _SINCE, _SIZE = range(3)


def _read_chunks(pages, chunks, next_chunk, status, slot, send, collect=None, pages_done=None):
    """A worker: reads chunk after chunk of pages, taking the next number from next_chunk and
    saying in status which page it reads, and sends them all at the end, so that it never waits
    for the caller while there is work. A page it cannot read ends the reading of every worker
    after the chunk each is at; it sends the chunk's number and the error with what it has read.
    With collect, each page's addresses go to collect.add as they are read and the worker sends
    what collect.take() gives instead of the addresses; pages_done counts the pages read."""
    done, failed, number = [], None, None
    base = slot * 3
    try:
        while True:
            with next_chunk.get_lock():
                number = next_chunk.value
                next_chunk.value = number + 1
            if number >= len(chunks):
                break
            start, stop = chunks[number]
            addresses = []
            for at in range(start, stop):
                path, source = pages[at]
                status[base + _SIZE] = 0
                status[base + _SINCE] = time.monotonic()
                status[base + _AT] = at
                data = _contents(source)
                status[base + _SIZE] = len(data)
                if collect is None:
                    addresses.append(references(path, data))
                else:
                    collect.add(at, path, references(path, data))
            status[base + _AT] = -1
            if pages_done is not None:
                with pages_done.get_lock():
                    pages_done.value += stop - start
            done.append((number, addresses))
    except BaseException as error:  # noqa: B902 - handed to the caller, who raises it
        with next_chunk.get_lock():
            next_chunk.value = len(chunks)
        failed = (number, error)
    status[base + _AT] = -1
    if collect is not None:
        done = [(number, []) for number, _ in done]
        try:
            taken = collect.take()
        except BaseException as error:  # noqa: B902 - handed to the caller, who raises it
            taken, failed = None, (len(chunks), error)
    else:
        taken = None
    try:
        send.send((done, failed, taken))
    except Exception as error:  # noqa: B902 - an error that does not pickle
        send.send(([], (number, PageLinksError(f"reading the pages' links failed: {failed[1] if failed else error!r}")),
                   None))


def _ended(worker):
    """How a worker process ended, in words."""
    code = worker.exitcode
    if code is None:
        return "stopped answering"
    if code < 0:
        import signal
        try:
            name = signal.Signals(-code).name
        except ValueError:
            name = f"signal {-code}"
        return f"was killed by {name}"
    return f"ended with status {code}"


class Reader:
    """Reads pages ([(disc path, file)]) in processes forked by the constructor, at once, so that
    the caller may start threads after it: nothing forks later. result() gives what read(pages)
    gives, or raises what it raises (the error of the first page in their order that cannot be
    read), and ends the processes; a worker that dies, or that reads one page for longer than
    PAGE_SECONDS (and PAGE_SECONDS_PER_MB for each MB of it), ends the reading with a
    PageLinksError of one line. processes: how many (None: one per processor); below SERIAL_FILES
    pages, or with fewer than 2, result() reads them itself and nothing forks.

    collect: an object whose add(index, disc path, addresses) each worker calls for every page it
    reads (on its own copy, made by the fork: what it holds is shared until written) and whose
    take() it sends back at its end; result() then gives collect.merge([what each gave]) instead of
    the addresses, and only what take() gives ever crosses between the processes."""

    def __init__(self, pages, processes=None, collect=None):
        self._pages = pages if isinstance(pages, list) else list(pages)
        self._workers = []
        self._collect = collect
        self.done = None
        if processes is None:
            processes = os.cpu_count() or 1
        count = len(self._pages)
        if count < SERIAL_FILES or processes < 2:
            return
        # Chunks small enough that every worker takes several, so that they end together.
        size = max(1, min(CHUNK, count // (processes * 4)))
        self._chunks = [(start, min(start + size, count)) for start in range(0, count, size)]
        context = multiprocessing.get_context("fork")
        next_chunk = context.Value("q", 0)
        self.done = context.Value("q", 0)
        workers = min(processes, len(self._chunks))
        self._status = context.Array("d", [-1.0, 0.0, 0.0] * workers, lock=False)
        # What the workers are given is shared with them, not copied: the collector of this
        # process leaves its objects where they are (frozen), so that it writes nothing of them
        # in a worker.
        gc.freeze()
        try:
            for slot in range(workers):
                receive, send = context.Pipe(duplex=False)
                worker = context.Process(target=_read_chunks, daemon=True, args=(
                    self._pages, self._chunks, next_chunk, self._status, slot, send, collect, self.done))
                try:
                    worker.start()
                except BaseException:
                    receive.close()
                    raise
                finally:
                    send.close()
                self._workers.append((worker, receive, slot))
        except BaseException:
            self.close()
            raise
        finally:
            gc.unfreeze()

    def _stalled(self, now):
        """A PageLinksError for the first worker that has read its page too long, or None."""
        for worker, _, slot in self._workers:
            at = int(self._status[slot * 3 + _AT])
            if at < 0:
                continue
            size = self._status[slot * 3 + _SIZE]
            limit = PAGE_SECONDS + PAGE_SECONDS_PER_MB * size / 1e6
            if now - self._status[slot * 3 + _SINCE] > limit:
                return PageLinksError(
                    f"reading the links of {self._pages[at][0]} ({int(size):,} bytes) took more than {limit:.0f} s "
                    f"(process {worker.pid}); the reading was stopped: run the build again on a less busy "
                    f"machine, and if it stops at this page again, report it with the page")
        return None

    def result(self, progress=None):
        """{disc path: [address, ...]} of every page, in their order (with collect, what its merge
        gives). progress(pages read, pages), when given, is called a few times a second."""
        collect, count = self._collect, len(self._pages)
        if not self._workers:
            if collect is None:
                return dict(map(read_file, self._pages))
            for at, (path, source) in enumerate(self._pages):
                collect.add(at, path, references(path, _contents(source)))
                if progress is not None and at % 64 == 0:
                    progress(at, count)
            return collect.merge([collect.take()])
        try:
            addresses = [None] * len(self._chunks)
            failures, taken = [], []
            waiting = {receive: (worker, slot) for worker, receive, slot in self._workers}
            while waiting:
                ready = multiprocessing.connection.wait(list(waiting), timeout=0.25)
                if progress is not None:
                    progress(self.done.value, count)
                if not ready:
                    stalled = self._stalled(time.monotonic())
                    if stalled is not None:
                        raise stalled
                for receive in ready:
                    worker, slot = waiting.pop(receive)
                    try:
                        done, failed, part = receive.recv()
                    except (EOFError, OSError):
                        worker.join(END_SECONDS)
                        at = int(self._status[slot * 3 + _AT])
                        page = f" while it read {self._pages[at][0]}" if at >= 0 else ""
                        raise PageLinksError(
                            f"a process reading the pages' links (process {worker.pid}) {_ended(worker)}{page}, "
                            f"before it was done; nothing was built: run the build again, and if it ends so again, "
                            f"see what ended it (the system's log names a process the kernel ended for want of "
                            f"memory)") from None
                    for number, chunk in done:
                        addresses[number] = chunk
                    if failed:
                        failures.append(failed)
                    elif part is not None:
                        taken.append(part)
                    worker.join(END_SECONDS)
            if failures:
                # Every chunk before the first that failed was read to its end.
                raise min(failures, key=lambda failure: failure[0])[1]
            if collect is not None:
                return collect.merge(taken)
            return dict(zip((path for path, _ in self._pages), (a for chunk in addresses for a in chunk)))
        finally:
            self.close()

    def close(self):
        """Ends the processes (result() does so itself)."""
        for worker, receive, _ in self._workers:
            receive.close()
            if worker.exitcode is None:
                worker.terminate()
        for worker, _, _ in self._workers:
            worker.join(END_SECONDS)
            if worker.exitcode is None:
                worker.kill()
                worker.join(END_SECONDS)
        self._workers = []


def read(pages, processes=None, collect=None):
    """{disc path: [address, ...]} of every (disc path, file) in pages, in their order; with
    collect, what Reader gives with it."""
    return Reader(pages, processes, collect).result()
