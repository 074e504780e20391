#!/usr/bin/env bash
# The map of the tree stays true of the tree: ARCHITECTURE.md has no line
# over 300 characters and its stack drawing names the library folders of
# PELL_LIBRARY_DIRS, top first, in their order; each library depends only on
# libraries listed before it; every library folder has a
# README.md that names its library and every file of the folder (a
# backquoted name or pattern per file or group of files).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v python3 >/dev/null || { echo "python3 missing"; exit 77; }
python3 - "$root" <<'EOF'
import fnmatch, os, re, sys

root = sys.argv[1]
problems = []

arch = open(os.path.join(root, "ARCHITECTURE.md")).read()
for number, line in enumerate(arch.split("\n"), 1):
    if len(line) > 300:
        problems.append("ARCHITECTURE.md:%d: %d characters (at most 300)" % (number, len(line)))

top = open(os.path.join(root, "CMakeLists.txt")).read()
dirs = re.search(r"set\(PELL_LIBRARY_DIRS\s(.*?)\)", top, re.S).group(1).split()

stack = re.search(r"## The stack\n.*?```\n(.*?)```", arch, re.S)
drawn = [line.split()[0] for line in stack.group(1).strip().split("\n")] if stack else []
if drawn != list(reversed(dirs)):
    problems.append("ARCHITECTURE.md: the stack drawing is not PELL_LIBRARY_DIRS top first:\n  drawn:  %s\n  listed: %s"
                    % (" ".join(drawn), " ".join(reversed(dirs))))

# Each library's DEPENDS names only libraries listed before it.
position = {}
for index, folder in enumerate(dirs):
    cmake = re.sub(r"#.*", "", open(os.path.join(root, folder, "CMakeLists.txt")).read())
    position[re.search(r"(?:pell_library|add_library)\(\s*(\w+)", cmake).group(1)] = index
    call = re.search(r"(?:pell_library|target_link_libraries)\(\s*\w+([^)]*)\)", cmake)
    for dependency in re.findall(r"\bpell_\w+", call.group(1) if call else ""):
        if position.get(dependency, len(dirs)) >= index:
            problems.append("%s: depends on %s, which PELL_LIBRARY_DIRS does not list below it" % (folder, dependency))

for folder in dirs:
    path = os.path.join(root, folder)
    readme = os.path.join(path, "README.md")
    if not os.path.exists(readme):
        problems.append("%s: no README.md" % folder)
        continue
    text = open(readme).read()
    cmake = re.sub(r"#.*", "", open(os.path.join(path, "CMakeLists.txt")).read())
    name = re.search(r"(?:pell_library|add_library)\(\s*(\w+)", cmake).group(1)
    if "`%s`" % name not in text:
        problems.append("%s/README.md: does not name its library `%s`" % (folder, name))
    named = re.findall(r"`([^`\s]+)`", text)
    for entry in sorted(os.listdir(path)):
        if entry in ("CMakeLists.txt", "README.md") or os.path.isdir(os.path.join(path, entry)):
            continue
        if not any(fnmatch.fnmatchcase(entry, pattern) for pattern in named):
            problems.append("%s/README.md: does not name %s" % (folder, entry))

for problem in problems:
    print("FAIL: " + problem)
sys.exit(1 if problems else 0)
EOF
