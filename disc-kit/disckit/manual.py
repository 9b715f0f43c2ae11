"""The manual page and the bash completion of make-disc-image and try-disc, made from the same
argparse parser that their --help prints (build.parser, try_disc.parser), with the defaults of the
layout installed under a prefix (places.installed), so that neither can drift from --help. Run at
build time (disc-kit/CMakeLists.txt):

    python3 -m disckit.manual page COMMAND PREFIX VERSION > COMMAND.1
    python3 -m disckit.manual completion COMMAND PREFIX > COMMAND

The page's date is SOURCE_DATE_EPOCH's day when it is set (the package build sets it from
debian/changelog), else 1970-01-01: never the day of the build. The page's DESCRIPTION is the
command module's own text, the one that opens with the synopsis.
"""
import argparse
import datetime
import os
import re
import sys
from pathlib import Path

from . import build, places, try_disc

COMMANDS = {"make-disc-image": (build, build.parser), "try-disc": (try_disc, try_disc.parser)}
# The NAME line of each page (what whatis and apropos show).
SUMMARIES = {"make-disc-image": "make a disc image from a publisher's folder and the disc's programs",
             "try-disc": "run a disc image or a disc's folder as its users would, and say whether it works"}
SEE_ALSO = ("make-disc-image", "try-disc", "disc-check", "korvan")


def roff(text):
    """text as roff's running text: backslashes and hyphens escaped, no line taken for a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\n".join(("\\&" + line) if line[:1] in (".", "'") else line for line in text.split("\n"))


def help_text(action, prog):
    """An option's help as the parser's --help prints it (ArgumentDefaultsHelpFormatter's default)."""
    text = action.help or ""
    if "%(default)" not in text and action.default is not argparse.SUPPRESS and \
            (action.option_strings or action.nargs in ("?", "*")):
        text += " (default: %(default)s)"
    fields = dict(vars(action), prog=prog)
    for name in ("choices",):
        if fields.get(name) is not None:
            fields[name] = ", ".join(map(str, fields[name]))
    return text % fields


def invocation(action):
    metavar = action.metavar or (("{" + ",".join(action.choices) + "}") if action.choices else action.dest.upper())
    if not action.option_strings:
        return "\\fI" + roff(metavar) + "\\fR"
    value = "" if action.nargs == 0 else " \\fI" + roff(metavar) + "\\fR"
    return ", ".join("\\fB" + roff(option) + "\\fR" + value for option in action.option_strings)


def description(doc):
    """The module's text as roff paragraphs: indented lines (the synopsis) kept as they are."""
    out = []
    for paragraph in doc.strip("\n").split("\n\n"):
        lines = paragraph.split("\n")
        if all(line.startswith("    ") for line in lines if line):
            out += [".PP", ".RS", ".nf", roff("\n".join(line[4:] for line in lines)), ".fi", ".RE"]
        else:
            out += [".PP", roff(" ".join(line.strip() for line in lines))]
    return out


def page(command, prefix, version, environ=os.environ):
    module, make_parser = COMMANDS[command]
    parser = make_parser(places.installed(prefix))
    epoch = int(environ.get("SOURCE_DATE_EPOCH", "0"))
    day = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%d")
    usage = parser.format_usage().removeprefix("usage: ").strip()
    lines = [f'.TH {command.upper()} 1 "{day}" "disc-kit {version}" "User Commands"',
             ".SH NAME", f"{roff(command)} \\- {roff(SUMMARIES[command])}",
             ".SH SYNOPSIS", ".nf", roff(re.sub(r"\n\s+", "\n    ", usage)), ".fi",
             ".SH DESCRIPTION", *description(module.__doc__), ".SH OPTIONS"]
    for action in parser._actions:
        lines += [".TP", invocation(action), roff(help_text(action, parser.prog))]
    lines += [".SH FILES", ".TP", roff(f"{prefix}/{places.INSTALLED_PROGRAMS}/"),
              "the programs the kit puts on a disc: korvan, korvan\\-aarch64, Zomet.exe, startup.exe"]
    if command == "try-disc":
        lines += [".TP", "\\fI$XDG_CACHE_HOME/disc\\-kit/\\fR (\\fI~/.cache/disc\\-kit/\\fR)",
                  "the shared Wine prefix (wine/) and each run's work folder (try\\-disc/run\\-*)"]
    lines += [".SH SEE ALSO", ",\n".join(f".BR {name} (1)" for name in SEE_ALSO if name != command)]
    return "\n".join(lines) + "\n"


def completion(command, prefix):
    """A bash completion of command's options: the option names, the choices of an option that has
    them, file names for an option that takes a path, nothing for one that takes a text."""
    parser = COMMANDS[command][1](places.installed(prefix))
    options, cases = [], []
    takes_path = False
    for action in parser._actions:
        options += action.option_strings
        if not action.option_strings:
            takes_path = takes_path or action.type is Path
            continue
        if action.nargs == 0:
            continue
        names = "|".join(action.option_strings)
        if action.choices:
            cases.append(f'    {names}) COMPREPLY=($(compgen -W "{" ".join(action.choices)}" -- "$cur")); return ;;')
        elif action.type is Path:
            cases.append(f'    {names}) COMPREPLY=($(compgen -f -- "$cur")); return ;;')
        else:
            cases.append(f"    {names}) return ;;")
    function = "_" + command.replace("-", "_")
    rest = 'COMPREPLY=($(compgen -f -- "$cur"))' if takes_path else "COMPREPLY=()"
    return "\n".join([
        f"# bash completion of {command}'s options (made from its parser by disckit.manual)",
        f"{function}() {{",
        '  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}',
        '  case $prev in', *cases, '  esac',
        '  if [[ $cur == -* ]]; then',
        f'    COMPREPLY=($(compgen -W "{" ".join(options)}" -- "$cur"))',
        '  else', f'    {rest}', '  fi', '}',
        f"complete -o filenames -F {function} {command}", ""])


def main(argv=None):
    ap = argparse.ArgumentParser(prog="disckit.manual")
    ap.add_argument("what", choices=("page", "completion"))
    ap.add_argument("command", choices=sorted(COMMANDS))
    ap.add_argument("prefix", help="the prefix the kit is installed under (CMAKE_INSTALL_PREFIX)")
    ap.add_argument("version", nargs="?", default="")
    a = ap.parse_args(argv)
    sys.stdout.write(page(a.command, a.prefix, a.version) if a.what == "page" else completion(a.command, a.prefix))
    return 0


if __name__ == "__main__":
    sys.exit(main())
