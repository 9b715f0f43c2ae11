"""The DLL that the Wine suites plant on the disc (planted_dll.c, built as planted.dll beside the
suites' recorder) under the names of system DLLs that a program of the disc would find beside itself
before the system's. Should one be loaded, its DllMain appends "DLL<tab>PROGRAM" to MARK.

NAMES are the names that Wine 8 does take from a program's own folder: a plain program that loads
each of 75 system DLL names by its bare name (load_dlls.c, the suites' control row) got these 21
from its folder, for i686 and x86_64 alike; the others (version, uxtheme, user32, msvcrt, comctl32,
shlwapi, ole32, ...) Wine always takes from its own builtin DLLs, so planting them proves nothing.
"""
import os
import shutil

NAMES = ("apphelp avrt cryptbase dbgcore devobj dwmapi edgegdi glu32 hid iertutil msasn1 msctf msftedit ncrypt "
         "profapi propsys shcore textinputframework userenv windows.storage winspool").split()
MARK = r"C:\planted-dll-loaded.txt"
# The control program, planted beside the DLLs (it is a program of the disc that nothing starts but
# the control row).
LOADER = "load_dlls.exe"


def plant(folder, recorder):
    """Puts the DLL built beside recorder into folder under every name of NAMES, and the control
    program beside them."""
    built = os.path.dirname(os.path.abspath(recorder))
    for name in NAMES:
        shutil.copyfile(os.path.join(built, "planted.dll"), os.path.join(folder, name + ".dll"))
    shutil.copyfile(os.path.join(built, LOADER), os.path.join(folder, LOADER))


def clear(prefix):
    mark = prefix.unix_path(MARK)
    if os.path.exists(mark):
        os.remove(mark)


def loaded(prefix):
    """["E:\\shcore.dll into E:\\startup.exe", ...]: every load since the last clear."""
    mark = prefix.unix_path(MARK)
    if not os.path.exists(mark):
        return []
    lines = open(mark, encoding="utf-8", errors="replace").read().split("\n")
    return [" into ".join(line.split("\t")) for line in lines if line]


def control_faults(prefix, folder):
    """After the control program of folder (a Windows path, "E:") ran with every name of NAMES:
    the names whose planted copy it did not load, so that a row of the suite could not fail on
    them. Clears the mark."""
    program = folder.rstrip("\\") + "\\" + LOADER
    got = set()
    for line in loaded(prefix):
        dll, _, into = line.partition(" into ")
        if into.lower() == program.lower() and dll.lower().startswith(folder.rstrip("\\").lower() + "\\"):
            got.add(dll.rsplit("\\", 1)[-1][:-len(".dll")].lower())
    clear(prefix)
    missing = [name for name in NAMES if name.lower() not in got]
    return ["the control program loaded no planted %s.dll from %s: no row can fail on it" % (name, folder)
            for name in missing]
