#!/bin/sh
# Runs a Windows program under Wine in the given prefix (made on first use), quietly:
#   wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No browser or .NET runtime is offered to install into the prefix.
# No menu entries or file associations are written for the desktop.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
# A home of the prefix's own: Wine links the prefix's user folders to the home's, and its
# recycle bin is the desktop's trash under XDG_DATA_HOME. Nothing a test deletes or
# writes reaches the user's files or trash.
export HOME="$prefix/home" XDG_DATA_HOME="$prefix/home/.local/share" XDG_CONFIG_HOME="$prefix/home/.config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
exec "$wine" "$@"
