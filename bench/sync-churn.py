#!/usr/bin/env python3
"""Changes a scanned tree the way a busy user or a build does, for dirtell-sync-bench.

    sync-churn.py PATH [--seed N] [--folders 1000] [--files-per-folder 100]
                       [--writes 10000] [--renames 10000] [--deletes 50]
    sync-churn.py PATH --pairs N     # N files created, written and deleted in PATH/pairs

Creates FOLDERS new folders below random existing folders with FILES-PER-FOLDER files
of random sizes each, appends to WRITES existing regular files, renames RENAMES files
(half within their folder, half into another folder) and deletes DELETES subtrees.
Files with more than one name (hard links) are not written to: a change through one
name is reported for that name's folder only. Deterministic for a seed and a tree.
"""
import argparse
import os
import random
import shutil
import stat


def main():
    p = argparse.ArgumentParser()
    p.add_argument("path")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--folders", type=int, default=1000)
    p.add_argument("--files-per-folder", type=int, default=100)
    p.add_argument("--writes", type=int, default=10000)
    p.add_argument("--renames", type=int, default=10000)
    p.add_argument("--deletes", type=int, default=50)
    p.add_argument("--pairs", type=int, default=0,
                   help="only create and delete one file this many times in PATH/pairs")
    a = p.parse_args()
    rnd = random.Random(a.seed)
    root = os.fsencode(a.path)
    if a.pairs:
        folder = os.path.join(root, b"pairs")
        os.makedirs(folder, exist_ok=True)
        for i in range(a.pairs):
            name = os.path.join(folder, b"p%d" % i)
            with open(name, "wb") as out:
                out.write(b"z" * (i % 1000))
            os.unlink(name)
        print(f"pairs={a.pairs}")
        return

    folders, files = [], []
    for here, dirs, names in os.walk(root):
        dirs.sort()
        folders.append(here)
        for name in sorted(names):
            full = os.path.join(here, name)
            st = os.lstat(full)
            if stat.S_ISREG(st.st_mode) and st.st_nlink == 1:
                files.append(full)

    made = 0
    for i in range(a.folders):
        parent = rnd.choice(folders)
        folder = os.path.join(parent, b"churn-%d" % i)
        os.mkdir(folder)
        for j in range(a.files_per_folder):
            with open(os.path.join(folder, b"f%d.dat" % j), "wb") as out:
                out.write(os.urandom(rnd.randint(0, 65536)) if rnd.random() < 0.2 else b"x" * rnd.randint(0, 65536))
            made += 1

    rnd.shuffle(files)
    written = 0
    for full in files[: a.writes]:
        with open(full, "ab") as out:
            out.write(b"y" * rnd.randint(1, 20000))
        written += 1

    renamed = 0
    for i, full in enumerate(files[a.writes : a.writes + a.renames]):
        if i % 2 == 0:
            target = os.path.join(os.path.dirname(full), b"renamed-%d" % i)
        else:
            target = os.path.join(rnd.choice(folders), b"moved-%d" % i)
        try:
            os.rename(full, target)
            renamed += 1
        except OSError:
            pass

    deleted = 0
    candidates = [f for f in folders if f.count(b"/") - root.count(b"/") >= 2]
    rnd.shuffle(candidates)
    for folder in candidates:
        if deleted >= a.deletes:
            break
        if os.path.isdir(folder) and not os.path.islink(folder):
            shutil.rmtree(folder, ignore_errors=True)
            deleted += 1
    print(f"created={made} in {a.folders} folders, written={written}, renamed={renamed}, deleted_subtrees={deleted}")


if __name__ == "__main__":
    main()
