#!/usr/bin/env python3
"""Moves source files into the folders of scripts/restructure-map.txt and
rewrites every path that names a moved file.

The map holds rules, one a line:

    OLD_DIR NEW_DIR PATTERN...

A file directly in OLD_DIR whose name matches one of the PATTERNs (shell
wildcards) belongs in NEW_DIR. The first rule of OLD_DIR that matches wins,
and a new place is mapped again until no rule takes it (so a file of a
folder split twice lands in its last folder). A line

    library OLD_DIR NEW_DIR

renames a library folder in the root CMakeLists.txt's list of libraries.

The script `git mv`s every tracked file a rule takes and then rewrites, in
every tracked text file, each path that names a file a rule takes (include
lines, CMake lists, test scripts, documents), so it can be run again on a
tree that gained files in the old folders: those are moved and every
reference to them (and to files moved before) is rewritten; what was done
already is left as it is.

    scripts/restructure.py [--source DIR] [--dry-run]
"""
import argparse
import fnmatch
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MAP = os.path.join(HERE, "restructure-map.txt")
NAME = r"[\w+-][\w.+-]*"


def read_map(path):
    rules, libraries = [], []
    for number, line in enumerate(open(path), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "library":
            if len(words) != 3:
                raise SystemExit("%s:%d: library OLD_DIR NEW_DIR" % (path, number))
            libraries.append((words[1], words[2]))
            continue
        if len(words) < 3:
            raise SystemExit("%s:%d: OLD_DIR NEW_DIR PATTERN..." % (path, number))
        rules.append((words[0].rstrip("/"), words[1].rstrip("/"), words[2:]))
    return rules, libraries


class Mapper:
    def __init__(self, rules):
        self.rules = rules
        self.dirs = sorted({old for old, _, _ in rules}, key=len, reverse=True)

    def step(self, path):
        folder, name = os.path.split(path)
        # A folder's README stays: once the folder groups libraries it is
        # the grouping folder's own.
        if name == "README.md":
            return None
        for old, new, patterns in self.rules:
            if old == folder and any(fnmatch.fnmatchcase(name, p) for p in patterns):
                return new + "/" + name
        return None

    def place(self, path):
        """The last place of path, or None when no rule takes it."""
        seen, moved = set(), None
        while True:
            nxt = self.step(path)
            if nxt is None:
                return moved
            if nxt in seen:
                raise SystemExit("restructure: the rules move %s in a circle" % path)
            seen.add(nxt)
            path = moved = nxt


def rewrite_text(text, mapper, is_dir, is_file):
    """text with every path naming a file a rule takes rewritten (a path
    whose new place holds no file, such as a stale comment's, is left)."""
    if not mapper.dirs:
        return text
    pattern = re.compile(r"(%s)/(%s)" % ("|".join(re.escape(d) for d in mapper.dirs), NAME))
    out, last = [], 0
    for m in pattern.finditer(text):
        start = m.start()
        before = text[start - 1] if start else ""
        if before and (before.isalnum() or before in "_.-"):
            continue
        if before == "/" and not re.search(r"\$\{?\w+\}?$", text[:start - 1]):
            # Part of a longer path (tests/unit/zem/...), not a tree path.
            continue
        path = m.group(0)
        end = m.end()
        while path.endswith("."):  # a sentence's full stop
            path, end = path[:-1], end - 1
        if text[end:end + 1] == "/" or "." not in os.path.basename(path) or is_dir(path):
            continue
        new = mapper.place(path)
        if new is None or not is_file(new):
            continue
        out.append(text[last:start])
        out.append(new)
        last = end
    out.append(text[last:])
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", default=os.path.dirname(HERE))
    parser.add_argument("--map", default=MAP)
    parser.add_argument("--dry-run", action="store_true", help="print the moves and the files rewritten")
    args = parser.parse_args()
    top = args.source
    rules, libraries = read_map(args.map)
    mapper = Mapper(rules)

    files = subprocess.run(["git", "-C", top, "ls-files", "-z"], capture_output=True, check=True,
                           text=True).stdout.split("\0")
    files = [f for f in files if f and os.path.isfile(os.path.join(top, f))]
    moves = [(f, mapper.place(f)) for f in files]
    moves = [(old, new) for old, new in moves if new]
    for old, new in moves:
        if os.path.exists(os.path.join(top, new)):
            raise SystemExit("restructure: %s would move onto %s, which exists" % (old, new))
    for old, new in moves:
        print("move %s -> %s" % (old, new))
        if not args.dry_run:
            os.makedirs(os.path.dirname(os.path.join(top, new)), exist_ok=True)
            subprocess.run(["git", "-C", top, "mv", old, new], check=True)
    moved = dict(moves)
    files = [moved.get(f, f) for f in files]

    skip = {os.path.relpath(os.path.abspath(args.map), top), os.path.relpath(os.path.abspath(__file__), top)}
    is_dir = lambda p: os.path.isdir(os.path.join(top, p))
    after = set(files)
    is_file = lambda p: p in after
    for f in files:
        if f in skip:
            continue
        path = os.path.join(top, f if not args.dry_run else next((o for o, n in moves if n == f), f))
        try:
            raw = open(path, "rb").read()
        except OSError:
            continue
        if b"\0" in raw:
            continue
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            continue
        new = rewrite_text(text, mapper, is_dir, is_file)
        if f == "CMakeLists.txt":
            for old_dir, new_dir in libraries:
                new = re.sub(r"(?m)^(\s+)%s(\s*)$" % re.escape(old_dir), r"\g<1>%s\g<2>" % new_dir, new)
        if new != text:
            print("rewrite %s" % f)
            if not args.dry_run:
                with open(path, "w", encoding="utf-8", newline="") as out:
                    out.write(new)
    return 0


if __name__ == "__main__":
    sys.exit(main())
