#!/usr/bin/env bash
# win-walk-compare.sh [FILES]: the hostile-names tree (make-tree.py, FILES entries,
# default 20000) copied into a Wine drive, listed by the POSIX reader and by the Windows
# reader under Wine (dirtell-walk-list in build/ and build-win/); prints what was left out
# of the copy and whether the two listings agree, entry by entry, in sizes and counts.
# Names Windows cannot hold are left out of the copy: a character of \ / : * ? " < > |,
# a control character, bytes that are no UTF-8, a name ending with a dot or a blank, and
# a name that differs from a sibling's only in letter case; so are symbolic links and
# special files, which have no Windows form.
set -euo pipefail
files=${1:-20000}
root=$(cd "$(dirname "$0")/.." && pwd)
posix="$root/build/bin/dirtell-walk-list"
windows="$root/build-win/bin/dirtell-walk-list.exe"
prefix="$root/build-win/wine-prefix"
[ -x "$posix" ] && [ -f "$windows" ] || { echo "build build/ and build-win/ first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work" "$prefix/drive_c/dirtell-hostile"' EXIT
python3 "$root/../shared/bench/make-tree.py" "$work/tree" -n "$files" >/dev/null
python3 - "$work/tree" "$prefix/drive_c/dirtell-hostile" > "$work/left-out" <<'PY'
import os, sys
source, target = sys.argv[1], sys.argv[2]
bad = set('\\/:*?"<>|')
def windows_name(name):
    try:
        text = name.decode('utf-8')
    except UnicodeDecodeError:
        return False
    return not (any(c in bad or ord(c) < 32 for c in text) or text.endswith(('.', ' ')))
def copy_file(src, dst):
    # Only the data is copied; holes stay holes (the tree's large files are sparse).
    with open(src, 'rb') as i, open(dst, 'wb') as o:
        size = os.fstat(i.fileno()).st_size
        at = 0
        while at < size:
            try:
                at = os.lseek(i.fileno(), at, os.SEEK_DATA)
            except OSError:
                break
            end = os.lseek(i.fileno(), at, os.SEEK_HOLE)
            i.seek(at)
            o.seek(at)
            o.write(i.read(end - at))
            at = end
        o.truncate(size)
def copy(src, dst):
    os.mkdir(dst)
    names = sorted(os.listdir(src))
    folded = {}
    for name in names:
        folded.setdefault(name.decode('utf-8', 'replace').lower(), []).append(name)
    for name in names:
        path = os.path.join(src, name)
        shown = os.fsdecode(path[len(source) + 1:])
        if not windows_name(name) or len(folded[name.decode('utf-8', 'replace').lower()]) > 1:
            print('name\t' + repr(shown)); continue
        if os.path.islink(path):
            print('link\t' + repr(shown)); continue
        if os.path.isdir(path):
            copy(path, os.path.join(dst, name))
        elif os.path.isfile(path):
            copy_file(path, os.path.join(dst, name))
        else:
            print('special\t' + repr(shown))
copy(os.fsencode(source), os.fsencode(target))
PY
"$posix" "$prefix/drive_c/dirtell-hostile" > "$work/posix.txt"
"$root/cmake/wine-run.sh" "$prefix" "$windows" 'C:\dirtell-hostile' | tr -d '\r' > "$work/windows.txt"
echo "left out of the copy: $(wc -l < "$work/left-out") ($(cut -f1 "$work/left-out" | sort | uniq -c | xargs))"
cut -f2 "$work/left-out" | head -n 40 | sed 's/^/  /'
echo "posix:   $(tail -n 1 "$work/posix.txt")"
echo "windows: $(tail -n 1 "$work/windows.txt")"
if diff -q "$work/posix.txt" "$work/windows.txt" >/dev/null; then
  echo "the listings agree: every entry, size and count"
else
  echo "the listings differ:"
  diff "$work/posix.txt" "$work/windows.txt" | head -n 40
  exit 1
fi
