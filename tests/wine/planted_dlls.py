"""The DLL that the Wine suites plant on the disc (planted_dll.c, built as planted.dll beside the
suites' recorder) under the names of system DLLs that a program of the disc would find beside itself
before the system's. Should one be loaded, its DllMain appends "DLL<tab>PROGRAM" to MARK."""
import os
import shutil

NAMES = ("shcore shlwapi version uxtheme comctl32 propsys dwmapi profapi userenv windows.storage "
         "urlmon iertutil imm32 msvcrt ole32 oleaut32 combase shell32 user32 gdi32 advapi32 rpcrt4 "
         "sechost kernelbase cryptbase setupapi winmm").split()
MARK = r"C:\planted-dll-loaded.txt"


def plant(folder, recorder):
    """Puts the DLL built beside recorder into folder under every name of NAMES."""
    planted = os.path.join(os.path.dirname(os.path.abspath(recorder)), "planted.dll")
    for name in NAMES:
        shutil.copyfile(planted, os.path.join(folder, name + ".dll"))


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
