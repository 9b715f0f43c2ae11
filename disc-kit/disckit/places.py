"""Where the kit's programs are: the disc's programs (korvan, korvan-aarch64, Zomet.exe, startup.exe),
disc-check, the sample disc, and try-disc's work folder; and which Debian package holds a tool the
kit runs. Imports nothing of the kit.

The kit runs from one of two layouts, told apart by where this module lies:

- installed (the Debian package disc-kit, or `cmake --install BUILD --prefix PREFIX` of the linux,
  linux-aarch64 and windows-i686 builds), PREFIX/share/disc-kit/disckit/places.py:
      PREFIX/bin/make-disc-image, try-disc, disc-check
      PREFIX/lib/disc-kit/korvan, korvan-aarch64, Zomet.exe, startup.exe   (the disc's programs)
      PREFIX/share/disc-kit/disckit/                                       (this package)
      PREFIX/share/disc-kit/kit-output.schema.json                         (what --json prints)
  The same layout below every prefix: nothing here names /usr. It has no sample disc and no
  default image: --disc and --out are the publisher's to give.
- a checkout, PROJECT/disc-kit/disckit/places.py: the presets' build folders, build/linux (korvan,
  disc-check), build/linux-aarch64 (korvan), build/windows-i686 (Zomet.exe, startup.exe); the
  sample disc examples/disc, the image build/disc-image/disc.iso.

The installed layout's folders are also named in cmake/DiscKitLayout.cmake, which installs into them.
"""
import os
from dataclasses import dataclass
from pathlib import Path

KIT = Path(__file__).resolve().parent
# Below the prefix, the installed layout's folders (cmake/DiscKitLayout.cmake installs there).
INSTALLED_PROGRAMS = "lib/disc-kit"
INSTALLED_MODULE = "share/disc-kit"

# The Debian package of each tool the kit runs, named when one is missing.
TOOL_PACKAGES = {
    "xorriso": "xorriso",
    "strace": "strace",
    "wine": "wine",
    "wineserver": "wine",
    "wineboot": "wine",
    "Xvfb": "xvfb",
    "xdotool": "xdotool",
    "xwininfo": "x11-utils",
    "import": "imagemagick",
    "firefox": "firefox-esr",
    "osslsigncode": "osslsigncode",
    "openssl": "openssl",
    "p11tool": "gnutls-bin",
    "flock": "util-linux",
}


def tool_hint(tools):
    """The line that says how to install the missing tools: the Debian packages that hold them."""
    packages = sorted({TOOL_PACKAGES.get(tool, tool) for tool in tools})
    return f"install the Debian package{'s' if len(packages) > 1 else ''} {' '.join(packages)}: " \
           f"sudo apt-get install {' '.join(packages)}"


@dataclass(frozen=True)
class Places:
    """The paths the kit's commands take when no option names one."""
    layout: str  # "installed" or "checkout"
    korvan: Path
    korvan_aarch64: Path
    zomet: Path
    startup: Path
    disc_check: Path
    disc: Path | None  # the publisher's folder by default: the sample disc of a checkout
    out: Path | None  # the image by default
    schema: Path  # the JSON Schema of the commands' --json objects

    def build_hint(self, preset, target=None):
        """What to do about a program of the kit that is not there: in a checkout, build it with
        the CMake preset that makes it (and its target); installed, reinstall the package."""
        if self.layout == "installed":
            return "the kit's own copy is missing: reinstall the package disc-kit (sudo apt-get install " \
                   "--reinstall disc-kit), or give the program's option"
        return f"build it first: cmake --preset {preset} && cmake --build --preset {preset}" + \
            (f" --target {target}" if target else "")


def installed(prefix):
    prefix = Path(prefix)
    programs = prefix / INSTALLED_PROGRAMS
    return Places("installed", programs / "korvan", programs / "korvan-aarch64", programs / "Zomet.exe",
                  programs / "startup.exe", prefix / "bin/disc-check", None, None,
                  prefix / INSTALLED_MODULE / "kit-output.schema.json")


def checkout(project):
    build = Path(project) / "build"
    return Places("checkout", build / "linux/korvan", build / "linux-aarch64/korvan", build / "windows-i686/Zomet.exe",
                  build / "windows-i686/startup.exe", build / "linux/disc-check", Path(project) / "examples/disc",
                  build / "disc-image/disc.iso", Path(project) / "docs/kit-output.schema.json")


def here(kit=KIT):
    """The places of the kit that holds kit (this package's folder): a checkout where the project's
    sources lie around it (whatever its folders are called), else the installed layout."""
    project = kit.parents[1]
    if (project / "CMakePresets.json").is_file() and (project / "disc-kit/disc_check.cpp").is_file():
        return checkout(project)
    return installed(kit.parents[2])


def cache(environ=os.environ):
    """The kit's own folder of the user's cache: $XDG_CACHE_HOME/disc-kit, by default ~/.cache/disc-kit
    (a relative XDG_CACHE_HOME is ignored, as the freedesktop.org convention says)."""
    base = environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(environ.get("HOME") or os.path.expanduser("~"), ".cache")
    return Path(base) / "disc-kit"
