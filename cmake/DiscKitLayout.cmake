# The installed kit's layout below the prefix, the same for the Debian package and for every
# `cmake --install BUILD --prefix PREFIX` (disc-kit/disckit/places.py finds its programs there):
#   bin/                make-disc-image, try-disc, disc-check (and korvan, the native one)
#   lib/disc-kit/       the programs the kit puts on a disc, as they are built: korvan,
#                       korvan-aarch64 (from the linux-aarch64 build), Zomet.exe and startup.exe
#                       (from the windows-i686 build); private to the kit, as Debian's policy wants
#   share/disc-kit/     the Python package disckit (a private module: nothing imports it but the kit)
# Each build installs what it makes: the linux build the commands, the kit and its korvan, the
# linux-aarch64 build korvan-aarch64, the windows-i686 build Zomet.exe and startup.exe. Fixed
# folder names, not GNUInstallDirs' (lib/<multiarch> on Debian): places.py knows one layout.
set(DISC_KIT_PROGRAMS_DIR lib/disc-kit)
set(DISC_KIT_MODULE_DIR share/disc-kit)
