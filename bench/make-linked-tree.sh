#!/usr/bin/env bash
# make-linked-tree.sh OUT [FILES]: the shared benchmark tree (make-tree.py) with a sibling
# copy made by `cp -al` of 30 % of its top-level folders ("NAME.links"), as backup tools
# that keep snapshots as hard links do. For dirtell-reclaim-bench.
set -euo pipefail
out=$1
files=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/../../shared/bench/make-tree.py" "$out" -n "$files" >/dev/null
# The generated tree's folders, below its "tree" folder.
cd "$out"
[ -d tree ] && cd tree
top=$(find . -mindepth 1 -maxdepth 1 -type d | sort)
count=$(printf '%s\n' "$top" | wc -l)
want=$(( count * 3 / 10 ))
# Every folder at a fixed stride, so that the copies are spread over the tree.
printf '%s\n' "$top" | awk -v n="$count" -v w="$want" 'w > 0 && NR % int(n / w) == 0' | head -n "$want" |
  while IFS= read -r dir; do cp -al -- "$dir" "$dir.links"; done
echo "linked $want of $count top-level folders in $out"
