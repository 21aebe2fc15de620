#!/usr/bin/env python3
"""Writes the trees of the many-files benchmarks. Deterministic; an existing
folder is left alone.

    bench/many_files_tree.py DIR [FOLDERS [FILES]]
        FOLDERS folders of FILES tiny files each (default 1,000 x 1,000: a
        million files of a few bytes), for measuring what a -r costs per
        file rather than per byte.

    bench/many_files_tree.py --text DIR
        DIR/tree: 100 folders (d000 ...) of 1,000 text files (f0000.txt ...)
        of 3 to 333 words of English prose (the GPL's text, which every
        Debian system has) in a seeded random order: about 105 MB of small
        files that compress as text does. bench/many-files.sh writes it by
        default.
"""
import os
import random
import sys

PROSE = "/usr/share/common-licenses/GPL-3"


def tiny_files(root, folders, files):
    os.makedirs(root)
    for d in range(folders):
        folder = os.path.join(root, f"d{d:04d}")
        os.mkdir(folder)
        for f in range(files):
            with open(os.path.join(folder, f"f{f:04d}.txt"), "w") as out:
                out.write(f"{d} {f}\n")


def text_files(root):
    words = open(PROSE, encoding="utf-8").read().split()
    pick = random.Random(20270101)
    for d in range(100):
        folder = os.path.join(root, f"d{d:03d}")
        os.makedirs(folder)
        for f in range(1000):
            n = pick.randint(20, 2000) // 6
            with open(os.path.join(folder, f"f{f:04d}.txt"), "w") as out:
                out.write(" ".join(pick.choice(words) for _ in range(n)))
                out.write("\n")


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    if args[0] == "--text":
        if len(args) != 2:
            sys.exit(__doc__)
        root = os.path.join(args[1], "tree")
        if os.path.exists(root):
            sys.exit(f"{root} exists; not touched")
        text_files(root)
        return
    root = args[0]
    folders = int(args[1]) if len(args) > 1 else 1000
    files = int(args[2]) if len(args) > 2 else 1000
    if os.path.exists(root):
        sys.exit(f"{root} exists; not touched")
    tiny_files(root, folders, files)


if __name__ == "__main__":
    main()
