#!/usr/bin/env python3
"""Prints one fenced code block of the README, so that a test runs the
commands a reader of the README copies.

Usage: readme_block.py README HEADING N
HEADING is a "## " heading's text; N counts the section's blocks from 1.
Ends with status 1 when the section or its N-th block is missing.
"""

import sys


def block(path, heading, n):
    section = None
    blocks = []
    inside = None
    for line in open(path, encoding="utf-8"):
        if inside is None and line.startswith("## "):
            section = line[3:].strip()
            continue
        if section != heading:
            continue
        if line.startswith("```"):
            if inside is None:
                inside = []
            else:
                blocks.append("".join(inside))
                inside = None
        elif inside is not None:
            inside.append(line)
    return blocks[n - 1] if 0 < n <= len(blocks) else None


if __name__ == "__main__":
    text = block(sys.argv[1], sys.argv[2], int(sys.argv[3]))
    if text is None:
        sys.exit("no block %s under '## %s' in %s" % (sys.argv[3], sys.argv[2], sys.argv[1]))
    sys.stdout.write(text)
