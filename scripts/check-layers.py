#!/usr/bin/env python3
"""The layer check: every library links only libraries below it.

Reads each library's CMakeLists.txt (pell_library(NAME DEPENDS ...), or an
INTERFACE library with its target_link_libraries), and fails when
  - a library's folder lies inside another library's folder (a folder that
    holds libraries of several layers only groups them);
  - the dependencies form a cycle;
  - a file of a library includes a header of a library that is not one of
    its dependencies (directly or through them);
  - with --build DIR: an object of a library's archive uses a symbol that
    only a library outside its dependencies defines.
Each finding is printed as "path:line: ..." so an editor can jump to it.
"""
import argparse
import os
import re
import subprocess
import sys

ROOTS = ("common", "zem", "cyclesim", "vorbel", "tools")
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|S)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_libraries(top):
    """{folder: (name, [deps])} of every library folder under the roots."""
    libs = {}
    for root in ROOTS:
        for folder, _, files in os.walk(os.path.join(top, root)):
            if "CMakeLists.txt" not in files:
                continue
            text = open(os.path.join(folder, "CMakeLists.txt")).read()
            text = re.sub(r"#.*", "", text)
            m = re.search(r"pell_library\(\s*(\w+)([^)]*)\)", text)
            if m:
                words = m.group(2).split()
                deps = words[words.index("DEPENDS") + 1:] if "DEPENDS" in words else []
            else:
                m = re.search(r"add_library\(\s*(\w+)\s+INTERFACE", text)
                if not m:
                    continue
                link = re.search(r"target_link_libraries\(\s*%s\s+INTERFACE([^)]*)\)" % m.group(1), text)
                deps = link.group(1).split() if link else []
            rel = os.path.relpath(folder, top)
            libs[rel] = (m.group(1), [d for d in deps if d.startswith("pell_")])
    return libs


def closures(libs):
    """{name: set of every library below it}; raises on a cycle."""
    deps = {name: set(d) for name, d in libs.values()}
    done, below = set(), {}

    def visit(name, path):
        if name in path:
            raise SystemExit("layer check: the libraries form a cycle: " + " -> ".join(path + [name]))
        if name in done:
            return below[name]
        result = set()
        for d in deps.get(name, ()):
            if d not in deps:
                raise SystemExit("layer check: %s depends on %s, which is no library of the tree" % (name, d))
            result |= {d} | visit(d, path + [name])
        below[name] = result
        done.add(name)
        return result

    for name in deps:
        visit(name, [])
    return below


def library_of(path, libs):
    """The library of the nearest library folder that holds path."""
    folder = os.path.dirname(path)
    while folder:
        if folder in libs:
            return libs[folder][0]
        folder = os.path.dirname(folder)
    return None


def check_nesting(libs):
    problems = []
    for folder, (name, _) in sorted(libs.items()):
        outer = library_of(folder, libs)
        if outer:
            problems.append("%s/CMakeLists.txt: the folder of %s lies inside the folder of %s"
                            % (folder, name, outer))
    return problems


def library_sources(top, folder, libs):
    """The sources of the library folder and of its sub-folders that are no
    library folders themselves, as paths from top."""
    for sub, dirs, files in os.walk(os.path.join(top, folder)):
        rel = os.path.relpath(sub, top)
        dirs[:] = sorted(d for d in dirs if os.path.join(rel, d) not in libs)
        for entry in sorted(files):
            if SOURCE.search(entry):
                yield os.path.join(rel, entry)


def check_includes(top, libs, below):
    problems = []
    for folder, (name, _) in sorted(libs.items()):
        for path in library_sources(top, folder, libs):
            for number, line in enumerate(open(os.path.join(top, path), errors="replace"), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = library_of(m.group(1), libs)
                if target and target != name and target not in below[name]:
                    problems.append("%s:%d: %s includes %s of %s, which is not below it"
                                    % (path, number, name, m.group(1), target))
    return problems


def archive_symbols(archive):
    """(defined symbols, {object: undefined symbols}) of a static library."""
    defined, undefined = set(), {}
    out = subprocess.run(["nm", "-A", archive], capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r"[^:]+:([^:]+):\s*([0-9a-fA-F]*)\s+([A-Za-z])\s+(\S+)", line)
        if not m:
            continue
        obj, _, kind, symbol = m.groups()
        if kind == "U":
            undefined.setdefault(obj, set()).add(symbol)
        elif kind in "TDBRVWu":
            defined.add(symbol)
    return defined, undefined


def check_symbols(build, libs, below):
    archives = {}
    for folder, (name, _) in libs.items():
        path = os.path.join(build, folder, "lib%s.a" % name)
        if not os.path.exists(path):
            # A library for programs outside the project goes without the prefix.
            path = os.path.join(build, folder, "lib%s.a" % re.sub(r"^pell_", "", name))
        if os.path.exists(path):
            archives[name] = archive_symbols(path)
    owner = {}
    for name, (defined, _) in archives.items():
        for symbol in defined:
            owner.setdefault(symbol, set()).add(name)
    problems = []
    for name, (defined, undefined) in sorted(archives.items()):
        for obj, symbols in sorted(undefined.items()):
            for symbol in sorted(symbols):
                owners = owner.get(symbol)
                if not owners or symbol in defined or owners & (below[name] | {name}):
                    continue
                problems.append("%s(%s): uses %s, defined only in %s, which is not below it"
                                % (name, obj, symbol, ", ".join(sorted(owners))))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--build", help="build folder whose archives are checked too")
    args = parser.parse_args()
    libs = read_libraries(args.source)
    below = closures(libs)
    problems = check_nesting(libs) + check_includes(args.source, libs, below)
    if args.build:
        problems += check_symbols(args.build, libs, below)
    for p in problems:
        print(p)
    if problems:
        print("layer check: %d finding(s); a library may only use the libraries its CMakeLists.txt names "
              "(see ARCHITECTURE.md)" % len(problems))
        return 1
    print("layer check: %d libraries, every include and symbol points down" % len(libs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
