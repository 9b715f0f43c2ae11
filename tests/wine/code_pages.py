"""Runs of Wine programs under another ANSI code page than the suites' own 1252.

Wine takes a process's code pages from its locale; the locale is built here with localedef into a
folder of the suite's own (LOCPATH), so that no locale needs to be installed on the machine.
"""
import fcntl
import os
import shutil
import subprocess

# The Windows code page: the host locale whose programs get it, and a character of that code page
# outside 1252 that shows it at work.
LOCALES = {"932": ("ja_JP", "UTF-8", "\u8868"), "936": ("zh_CN", "UTF-8", "\u4e2d"),
           "949": ("ko_KR", "UTF-8", "\ud55c"), "950": ("zh_TW", "UTF-8", "\u4e2d"),
           # A locale of Unicode only (no ANSI code page of its own): Wine gives its programs UTF-8.
           "65001": ("hi_IN", "UTF-8", "\u4e2d")}


class CodePageError(Exception):
    pass


def code_page_env(prefix, work, code_page):
    """The variables that give a Wine program of prefix the ANSI code page code_page ("932"), after
    checking that they do: {} for "1252", the suites' own. The locale is built once in work/locales,
    which the workers of a suite share (under a lock)."""
    if code_page == "1252":
        return {}
    source, charmap, probe = LOCALES[code_page]
    locales = os.path.join(os.path.abspath(work), "locales")
    name = "%s.%s" % (source, charmap)
    os.makedirs(locales, exist_ok=True)
    with open(os.path.join(locales, name + ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(os.path.join(locales, name)):
            partial = os.path.join(locales, name + ".part")
            shutil.rmtree(partial, ignore_errors=True)
            built = subprocess.run(["localedef", "--no-warnings=ascii", "-i", source, "-f", charmap, partial],
                                   capture_output=True, text=True, timeout=120)
            if built.returncode != 0:
                raise CodePageError("localedef %s: %s" % (name, built.stdout + built.stderr))
            os.rename(partial, os.path.join(locales, name))
    env = {"LOCPATH": locales, "LC_ALL": name, "LANG": name}
    # cmd writes what it echoes, away from a console, in the ANSI code page.
    shown = subprocess.run(["wine", "cmd", "/c", "echo", probe], env=dict(prefix.env, **env), capture_output=True,
                           timeout=120)
    if probe.encode("cp" + code_page) not in shown.stdout:
        raise CodePageError("a Wine program under %s does not get code page %s: cmd echoed %r for %r"
                            % (name, code_page, shown.stdout, probe))
    return env
