#!/usr/bin/env python3
"""Writes a tree of FOLDERS folders of FILES tiny files each (default 1,000 x
1,000: a million files of a few bytes), for measuring what a -r costs per
file rather than per byte. Deterministic; an existing DIR is left alone.

    bench/many_files_tree.py DIR [FOLDERS [FILES]]
"""
import os
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    folders = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    if os.path.exists(root):
        sys.exit(f"{root} exists; not touched")
    os.makedirs(root)
    for d in range(folders):
        folder = os.path.join(root, f"d{d:04d}")
        os.mkdir(folder)
        for f in range(files):
            with open(os.path.join(folder, f"f{f:04d}.txt"), "w") as out:
                out.write(f"{d} {f}\n")


if __name__ == "__main__":
    main()
