#!/bin/sh
# Run by a Linux desktop that offers to start a medium's autorun program (it asks the user first):
# starts korvan from this disc with the disc's own Korvan.cfg. The address opens in the desktop's
# preferred browser; KORVAN_BROWSER names another program, options included ("firefox -new-window").
cd "$(dirname "$0")" || exit 1
# korvan takes the device first; it does not use it, but it is the honest value.
device=$(findmnt -n -o SOURCE --target . 2>/dev/null) || device=
exec ./korvan "${device:-/dev/cdrom}" ./Korvan.cfg "${KORVAN_BROWSER:-xdg-open}"
