"""The addresses a disc's pages and style sheets refer to, as written: every href, src, poster and
background of an .html or .htm file (and the data of an <object>), as the standard library's HTML
parser reads them, and every url(...) and @import of a .css file and of a page's style blocks and
attributes. The walk of the publisher's folder reads them once per file, spread over the machine's
processors for a large folder, and keeps only the addresses, not the pages' bytes.

    links = read(pages)   # {disc path: [address, ...]} of [(disc path, file)]

    reader = Reader(pages, processes=4)   # forks its workers now, before the caller starts threads
    ...                                   # they read while the caller does other work
    links = reader.result()               # the same dict; the workers are gone

A page is not run through the parser's Python code tag by tag: one regular expression goes over
the text, end tags, comments, declarations and start tags that no handler here acts on, as far as
the next start tag that one does, which is taken apart as the parser takes it (with its own
expressions, where it is not of the plainest form). Where this scan cannot follow the parser (a
self-closing <style/>, a marked section the parser stops at with an error) the parser itself
reads the page. tests/disc/disc-rules-test's PageLinks compares the scan with the installed parser
over odd and random pages.
"""
from __future__ import annotations

import _markupbase
import html
import html.parser
import multiprocessing
import multiprocessing.connection
import os
import re

# Attributes that name a file the browser loads or goes to.
LINKING_ATTRIBUTES = {"href", "src", "poster", "background"}
CSS_COMMENT = re.compile(r"/\*.*?\*/", re.S)
CSS_URL = re.compile(r"""url\(\s*(?:"([^"]*)"|'([^']*)'|([^)'"\s]*))\s*\)|@import\s+(?:"([^"]*)"|'([^']*)')""")
# Below this many files a pool of processes costs more than it saves.
SERIAL_FILES = 200
CHUNK = 256


def css_references(text):
    return [next(g for g in m.groups() if g is not None) for m in CSS_URL.finditer(CSS_COMMENT.sub("", text))]


def _tag_references(tag, attrs):
    """(the addresses a start tag gives, whether it is a <base href>), of its name and its
    attributes as the parser gives them (names in small letters, values unquoted and decoded, None
    for an attribute without one)."""
    found = []
    for name, value in attrs:
        if value is None:
            continue
        if name in LINKING_ATTRIBUTES or (tag == "object" and name == "data"):
            found.append(value)
        elif name == "style":
            found += css_references(value)
    return found, tag == "base" and any(name == "href" for name, _ in attrs)


class _Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.references, self.base, self._style = [], False, False

    def handle_starttag(self, tag, attrs):
        found, base = _tag_references(tag, attrs)
        self.references += found
        self.base = self.base or base
        self._style = tag == "style"

    handle_startendtag = handle_starttag

    def handle_endtag(self, tag):
        self._style = False

    def parse_marked_section(self, i, report=1):
        # A marked section of a name the parser does not know (<![foo[, <![ x) stops it with an
        # AssertionError; a browser reads it as a bogus comment, up to the next '>', and so does
        # this reading: the page's links after it count.
        try:
            return super().parse_marked_section(i, report)
        except AssertionError:
            end = self.rawdata.find(">", i + 3)
            return -1 if end < 0 else end + 1

    def handle_data(self, data):
        if self._style:
            self.references += css_references(data)


def _parsed_references(text):
    """A page's addresses as the standard library's HTML parser gives them, tag by tag."""
    page = _Page()
    page.feed(text)
    page.close()
    # A <base href> makes every relative address relative to something else; such a page is
    # not judged.
    return [] if page.base else page.references


# The scan below follows html.parser's HTMLParser.goahead, fed the whole page and closed, with
# convert_charrefs: it stops only where the parser would call a handler that matters here, and
# uses the parser's own expressions for what it takes apart. feed() stops at the first construct
# without an end and close() goes on from there, so the page reads as in one pass that gives such a
# construct as text (up to the next '>', or else '<'). Outside <script> and <style> the text
# between tags matters only after a self-closing <style/>, which the scan leaves to the parser.
_STARTTAG_OPEN = html.parser.starttagopen.match
_LOCATE_TAG_END = html.parser.locatestarttagend_tolerant.match
_TAG_NAME = html.parser.tagfind_tolerant.match
_ATTRIBUTE = html.parser.attrfind_tolerant.match
_END_TAG = html.parser.endtagfind.match
_DECLARATION_NAME = _markupbase._declname_match
_SECTION_END = _markupbase._markedsectionclose.search
_OFFICE_SECTION_END = _markupbase._msmarkedsectionclose.search
_SECTIONS = {"temp", "cdata", "ignore", "include", "rcdata"}
_OFFICE_SECTIONS = {"if", "else", "endif"}
# A start tag that ends where check_for_whole_start_tag finds it unfinished.
_UNFINISHED_AFTER = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ=/")


def _raw_text_end(tag):
    """The expression with which the parser looks for the end of a <script> or <style>."""
    parser = html.parser.HTMLParser()
    parser.set_cdata_mode(tag)
    return parser.interesting.search


_RAW_TEXT_END = {tag: _raw_text_end(tag) for tag in html.parser.HTMLParser.CDATA_CONTENT_ELEMENTS}


def _letters(word):
    """word in capital and small letters alike, for names of ASCII characters only. Beyond ASCII
    just two characters lower() into ASCII letters, U+0130 (into two characters) and the Kelvin
    sign (into k, as in "background"); no name that this leaves out lower()s into word."""
    return "".join(f"[{c}{c.upper()}]" for c in word)


# A plain start tag: a name, attributes each with no value or an = and a quoted or bare value, and
# '>' or '/>', with only ASCII white space between them; a bare value ends before white space or
# '>'. For such a tag the parser's expressions (locatestarttagend_tolerant, tagfind_tolerant,
# attrfind_tolerant) come to the same ends as these: its tag name takes no more than _NAME does,
# as the next character is white space, '/' or '>', and likewise each attribute's name and value;
# a '/' stands only just before the closing '>'. Every part here is forced by the character after
# it, so the text holds no other reading of the same tag.
_WS = r"[ \t\n\r\f]"
_NAME = r"[a-zA-Z][-a-zA-Z0-9_:.]*"
_NAME_END = r"(?![-a-zA-Z0-9_:.])"
_ATTRIBUTE_NAME = r"[a-zA-Z_:][-a-zA-Z0-9_:.]*"
_BARE = r"""[^\s/>"'=<`]+"""
_VALUE = rf"""(?:"[^"]*"|'[^']*'|{_BARE}(?=[ \t\n\r\f>]))"""
_PLAIN_ATTRIBUTE = re.compile(rf"""({_ATTRIBUTE_NAME})(?:=("[^"]*"|'[^']*'|{_BARE}))?""").findall
_RAW_TEXT_NAME = rf"(?:{_letters('script')}|{_letters('style')})"
# The attributes the handlers read (data of every element, though only an <object>'s is read).
_READ_ATTRIBUTE = "(?:{})".format("|".join(_letters(name) for name in ("href", "src", "poster", "background",
                                                                         "data", "style")))

# From a point in the page's ordinary text, what the parser goes over without a call that adds an
# address, in one match, and after it the plain start tag that stopped it, if one did (its name,
# its attributes and its '/'). Each alternative, as the first match the engine finds, consumes
# exactly what the parser consumes for that construct, and since what follows the repetition
# cannot fail, no alternative is ever taken back. A '<' that none takes (a start tag with an
# attribute the handlers read, <script>, <style>, a marked section, something unfinished, a tag
# of odd form) ends the repetition. (No possessive forms: Python 3.11.2's possessive repetition
# of a group was seen to end inside a failed try.)
_SCAN = re.compile(
    r"[^<]*(?:<(?:"
    r"/[^>]*>"  # an end tag, up to the first '>' (parse_endtag)
    # A plain start tag, but <script> and <style>, none of whose attributes the handlers read.
    rf"|(?!{_RAW_TEXT_NAME}{_NAME_END}){_NAME}"
    rf"(?:{_WS}+(?!{_READ_ATTRIBUTE}{_NAME_END}){_ATTRIBUTE_NAME}(?:={_VALUE})?)*{_WS}*/?>"
    # A start tag without attributes, of any name the parser takes, but <script> and <style>;
    # as no character of its name can stand where the rest begins, it is never cut short.
    rf"|(?!{_RAW_TEXT_NAME}[\t\n\r\f />\x00])[a-zA-Z][^\t\n\r\f />\x00]*[ \t\n\r\f]*/?>"
    r"|!--.*?--\s*>"  # a comment, up to the first '--' '>' (parse_comment)
    r"|\?[^>]*>"  # a processing instruction (parse_pi)
    r"|!(?!--|\[)[^>]*>"  # <!DOCTYPE ...> and bogus comments (parse_html_declaration)
    r"|(?![a-zA-Z/!?])"  # a '<' that opens nothing: text
    r")[^<]*)*"
    rf"(?:<({_NAME})((?:{_WS}+{_ATTRIBUTE_NAME}(?:={_VALUE})?)*){_WS}*(/?)>)?", re.S).match

# Every tag that the handlers act on holds one of these in its text: the name of an attribute they
# read, or of an element that starts raw text. re.I matches every character whose lower() the
# parser would fold into one of these letters (the Kelvin sign K among them, for "background").
_LINKING_WORD = re.compile("href|src|poster|background|data|style|script", re.I).search


def _after_unfinished(text, i):
    """Where goahead goes on after a construct at i that has no end (it gives it as text)."""
    k = text.find(">", i + 1)
    if k >= 0:
        return k + 1
    k = text.find("<", i + 1)
    return k if k >= 0 else i + 1


def _start_tag(text, i):
    """(end, tag, attributes, closing) of the start tag at i as parse_starttag reads it: closing is
    what ends it, '>', '/>' or other text (then the parser gives the tag as text). Where the tag
    is unfinished (goahead goes on at end) or none of the handlers acts on it, tag, attributes and
    closing are None."""
    # check_for_whole_start_tag
    j = _LOCATE_TAG_END(text, i).end()
    after = text[j:j + 1]
    if after == ">":
        end = j + 1
    elif after == "/":
        end = j + 2 if text.startswith("/>", j) else -1
    elif not after or after in _UNFINISHED_AFTER:
        end = -1
    else:
        end = j
    if end < 0:
        return _after_unfinished(text, i), None, None, None
    if not _LINKING_WORD(text, i, end):
        return end, None, None, None
    # parse_starttag
    m = _TAG_NAME(text, i + 1)
    k = m.end()
    tag = m.group(1).lower()
    attrs = []
    while k < end:
        m = _ATTRIBUTE(text, k)
        if not m:
            break
        name, rest, value = m.group(1, 2, 3)
        if not rest:
            value = None
        elif value[:1] == "'" == value[-1:] or value[:1] == '"' == value[-1:]:
            value = value[1:-1]
        if value:
            value = html.unescape(value)
        attrs.append((name.lower(), value))
        k = m.end()
    return end, tag, attrs, text[k:end].strip()


def _scanned_references(text):
    """What _parsed_references(text) gives, or None where only the parser can tell."""
    found = []
    base = False
    n = len(text)
    i = 0
    unescape = html.unescape
    while i < n:
        m = _SCAN(text, i)
        if m.group(1) is not None:
            # A plain start tag with an attribute that _Page.handle_starttag reads, or a <script>
            # or <style> (the handler as there, on the parser's attributes).
            i = m.end()
            tag = m.group(1).lower()
            closing = m.group(3)
            attrs = []
            for name, value in _PLAIN_ATTRIBUTE(text, m.start(2), m.end(2)):
                if not value:  # no '=': the parser gives None
                    value = None
                else:
                    if value[0] in "'\"":
                        value = value[1:-1]
                    if "&" in value:
                        value = unescape(value)
                attrs.append((name.lower(), value))
        else:
            i = m.end()
            if i >= n:
                break
            if _STARTTAG_OPEN(text, i):
                i, tag, attrs, closing = _start_tag(text, i)
                if closing not in (">", "/>"):
                    continue  # nothing the handlers act on, unfinished, or given as text
                closing = closing == "/>"
            elif text.startswith("<![", i):
                # parse_marked_section and its _scan_name
                j = i + 3
                m = _DECLARATION_NAME(text, j) if j < n else None
                if j < n and not m:
                    return None  # the parser stops with an error
                if j == n or j + len(m.group()) == n:
                    i = _after_unfinished(text, i)
                    continue
                name = m.group().strip().lower()
                if name in _SECTIONS:
                    m = _SECTION_END(text, i + 3)
                elif name in _OFFICE_SECTIONS:
                    m = _OFFICE_SECTION_END(text, i + 3)
                else:
                    return None  # the parser stops with an error
                i = m.end() if m else _after_unfinished(text, i)
                continue
            else:
                # '</', '<!--', '<?' or '<!' that has no end
                i = _after_unfinished(text, i)
                continue
        # After a start tag the handler acts on, at i.
        addresses, is_base = _tag_references(tag, attrs)
        found += addresses
        base = base or is_base
        if closing:
            if tag == "style":
                # The parser then hands the text up to the next tag to the handler as a style
                # sheet, in pieces.
                return None
        elif tag in _RAW_TEXT_END:
            # Raw text up to the element's end tag; a style sheet's text is read for addresses
            # in the same pieces as the parser hands it over.
            style = tag == "style"
            raw_end = _RAW_TEXT_END[tag]
            while True:
                m = raw_end(text, i)
                if not m:
                    return [] if base else found  # no end: the parser drops the rest
                j = m.start()
                if style and i < j:
                    found += css_references(text[i:j])
                gt = text.find(">", j + 1) + 1
                m = _END_TAG(text, j)
                if m and m.group(1).lower() == tag:
                    i = gt
                    break
                i = gt  # another piece of raw text, '</', the name and '>' only: no address
    return [] if base else found


def references(path, data):
    """The addresses a page or style sheet at path refers to, as written."""
    text = data.decode("utf-8", "surrogateescape")
    if path.lower().endswith(".css"):
        return css_references(text)
    found = _scanned_references(text)
    return _parsed_references(text) if found is None else found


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


def _read_chunks(pages, chunks, next_chunk, send):
    """A worker: reads chunk after chunk of pages, taking the next number from next_chunk, and
    sends them all at the end, so that it never waits for the caller while there is work. A page
    it cannot read ends the reading of every worker after the chunk each is at; it sends the
    chunk's number and the error with what it has read."""
    done, failed, number = [], None, None
    try:
        while True:
            with next_chunk.get_lock():
                number = next_chunk.value
                next_chunk.value = number + 1
            if number >= len(chunks):
                break
            start, stop = chunks[number]
            done.append((number, [read_file(page)[1] for page in pages[start:stop]]))
    except BaseException as error:  # noqa: B902 - handed to the caller, who raises it
        with next_chunk.get_lock():
            next_chunk.value = len(chunks)
        failed = (number, error)
    try:
        send.send((done, failed))
    except Exception as error:  # noqa: B902 - an error that does not pickle
        send.send(([], (number, RuntimeError(f"page_links: {failed[1] if failed else error!r}"))))


class Reader:
    """Reads pages ([(disc path, file)]) in processes forked by the constructor, at once, so that
    the caller may start threads after it: nothing forks later. result() gives what read(pages)
    gives, or raises what it raises (the error of the first page in their order that cannot be
    read), and ends the processes. processes: how many (None: one per processor); below
    SERIAL_FILES pages, or with fewer than 2, result() reads them itself and nothing forks."""

    def __init__(self, pages, processes=None):
        self._pages = list(pages)
        self._workers = []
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
        try:
            for _ in range(min(processes, len(self._chunks))):
                receive, send = context.Pipe(duplex=False)
                worker = context.Process(target=_read_chunks, args=(self._pages, self._chunks, next_chunk, send),
                                         daemon=True)
                try:
                    worker.start()
                except BaseException:
                    receive.close()
                    raise
                finally:
                    send.close()
                self._workers.append((worker, receive))
        except BaseException:
            self.close()
            raise

    def result(self):
        """{disc path: [address, ...]} of every page, in their order."""
        if not self._workers:
            return dict(map(read_file, self._pages))
        try:
            addresses = [None] * len(self._chunks)
            failures = []
            waiting = dict((receive, worker) for worker, receive in self._workers)
            while waiting:
                for receive in multiprocessing.connection.wait(list(waiting)):
                    worker = waiting.pop(receive)
                    try:
                        done, failed = receive.recv()
                    except EOFError:
                        worker.join()
                        raise RuntimeError(f"page_links: a reading process ended without its pages (exit "
                                           f"status {worker.exitcode})") from None
                    for number, chunk in done:
                        addresses[number] = chunk
                    if failed:
                        failures.append(failed)
                    worker.join()
            if failures:
                # Every chunk before the first that failed was read to its end.
                raise min(failures, key=lambda failure: failure[0])[1]
            return dict(zip((path for path, _ in self._pages), (a for chunk in addresses for a in chunk)))
        finally:
            self.close()

    def close(self):
        """Ends the processes (result() does so itself)."""
        for worker, receive in self._workers:
            receive.close()
            if worker.exitcode is None:
                worker.terminate()
            worker.join()
        self._workers = []


def read(pages, processes=None):
    """{disc path: [address, ...]} of every (disc path, file) in pages, in their order."""
    return Reader(pages, processes).result()
