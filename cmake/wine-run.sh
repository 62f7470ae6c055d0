#!/bin/sh
# Runs a Windows program under Wine in the given prefix (made on first use), quietly:
#   wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No browser or .NET runtime is offered to install into the prefix.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# Wine's recycle bin is the desktop's trash under XDG_DATA_HOME: the prefix's own, so
# that nothing a test deletes reaches the user's trash.
export XDG_DATA_HOME="$prefix/xdg-data"
mkdir -p "$XDG_DATA_HOME"
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
exec "$wine" "$@"
