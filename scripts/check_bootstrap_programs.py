#!/usr/bin/env python3
"""Every program the private test session and the tests start comes from scripts/bootstrap's own list.

A program counts as installed by the bootstrap when the package that holds it is in the bootstrap's list,
is reached from that list through Depends or Pre-Depends (never Recommends: the bootstrap installs
without them), or is part of every Debian system (Essential, and apt). What this machine happens to have
besides, from another project or a recommended package, is missing on a bare system: the accessibility
bus launcher was, and `scripts/test` stopped before its first test.

Programs are read from the session script and the test scripts (every word that names a program), and
from the tests' sources (the first string of an argument list, `{"espeak-ng", ...`).

    check_bootstrap_programs.py ROOT
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

SCRIPTS = ["scripts/test-session", "scripts/test", ".ci/run"]
SCRIPT_FOLDERS = ["scripts/tests"]
# The first string of an argument vector in C++ ({"prog", ...}) and Python (["prog", ...]): one whose next
# argument is an option, or on a line that starts a process (tables of words look alike otherwise).
ARGV_START = re.compile(r"""[{(\[]\s*["'](/[\w/.-]+|[A-Za-z][\w.+-]*)["']\s*,(\s*["']-)?""")
LAUNCH = re.compile(r"subprocess|Popen|check_output|\brun\(|\bcommand\(|[sS]pawn|Process|\bexec")
SOURCE_SUFFIXES = {".cpp", ".h", ".py", ".sh"}
TEST_FOLDERS = {"tests", "testing", "fixtures"}


def bootstrap_packages(root):
    text = (root / "scripts/bootstrap").read_text()
    body = re.search(r"^DEBIAN_PACKAGES=\((.*?)^\)", text, re.S | re.M)
    if not body:
        sys.exit("scripts/bootstrap has no DEBIAN_PACKAGES list")
    words = []
    for line in body.group(1).splitlines():
        words += line.split("#", 1)[0].split()
    return set(words)


def installed_packages():
    """name -> (depends groups, provides, essential) of every installed package."""
    fields = "${Package}\t${Status}\t${Essential}\t${Pre-Depends}\t${Depends}\t${Provides}\n"
    out = subprocess.run(["dpkg-query", "-W", "-f", fields], capture_output=True, text=True, check=True).stdout
    packages, providers = {}, {}
    for line in out.splitlines():
        name, status, essential, pre, deps, provides = (line.split("\t") + [""] * 6)[:6]
        if not status.endswith(" installed"):
            continue
        groups = []
        for relation in filter(None, (r.strip() for r in (pre + "," + deps).split(","))):
            groups.append([re.split(r"[\s(:]", alt.strip(), maxsplit=1)[0] for alt in relation.split("|")])
        packages[name] = (groups, essential == "yes")
        for p in filter(None, (p.strip() for p in provides.split(","))):
            providers.setdefault(re.split(r"[\s(]", p, maxsplit=1)[0], []).append(name)
    return packages, providers


def closure(seeds, packages, providers):
    """What a bare system would hold: the seeds and, through Depends, the first alternative it can have."""
    seen, stack = set(), list(seeds)
    while stack:
        name = stack.pop()
        if name in seen:
            continue
        if name not in packages:
            candidates = providers.get(name, [])
            if not candidates:
                continue
            name = candidates[0]
            if name in seen:
                continue
        seen.add(name)
        for group in packages[name][0]:
            chosen = next((alt for alt in group if alt in packages or alt in providers), None)
            if chosen:
                stack.append(chosen)
    return seen


def file_owners():
    """path -> package, from dpkg's file lists, with /bin and /usr/bin taken as one (merged /usr)."""
    owners = {}
    info = Path("/var/lib/dpkg/info")
    for listing in info.glob("*.list"):
        package = listing.stem.split(":")[0]
        for path in listing.read_text(errors="replace").splitlines():
            owners.setdefault(path, package)
            for top in ("/bin/", "/sbin/", "/lib/"):
                if path.startswith(top):
                    owners.setdefault("/usr" + path, package)
    return owners


def programs_in_script(path):
    names = set()
    for line in path.read_text().splitlines():
        code = line.split(" #", 1)[0] if not line.lstrip().startswith("#") else ""
        for word in re.findall(r"(?<![\w$.-])(/[\w/.-]+|[A-Za-z][\w.+-]*)(?![\w.=/-])", code):
            names.add(word)
    return names


def source_files(root):
    # The checkout's own files: build folders, wherever they are, hold the running tests' scratch
    # folders, which come and go under a walk.
    listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True)
    if listed.returncode == 0:
        return [root / name for name in listed.stdout.decode(errors="replace").split("\0") if name]
    files = []
    for folder, subfolders, names in os.walk(root):
        top = Path(folder) == root
        subfolders[:] = [d for d in subfolders if d != "node_modules" and not (top and d.startswith("build"))]
        files += [Path(folder) / name for name in names]
    return files


def programs_in_sources(root):
    names = {}
    for path in source_files(root):
        if path.suffix not in SOURCE_SUFFIXES or not TEST_FOLDERS & set(path.relative_to(root).parts[:-1]):
            continue
        if "node_modules" in path.parts or not path.is_file():
            continue
        for line in path.read_text(errors="replace").splitlines():
            for match in ARGV_START.finditer(line):
                if match.group(2) or LAUNCH.search(line):
                    names.setdefault(match.group(1), path.relative_to(root))
    return names


def resolve(name):
    if name.startswith("/"):
        return name if os.path.isfile(name) and os.access(name, os.X_OK) else None
    return shutil.which(name)


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    packages, providers = installed_packages()
    base = {name for name, (_, essential) in packages.items() if essential} | {"apt"}
    listed = bootstrap_packages(root)
    unknown = sorted(p for p in listed if p not in packages and p != "npm")
    have = closure(base | (listed & packages.keys()), packages, providers)
    owners = file_owners()

    wanted = {}
    for script in [root / s for s in SCRIPTS] + [p for f in SCRIPT_FOLDERS for p in sorted((root / f).glob("*.sh"))]:
        if script.exists():
            for name in programs_in_script(script):
                wanted.setdefault(name, script.relative_to(root))
    for name, where in programs_in_sources(root).items():
        wanted.setdefault(name, where)

    problems = [f"{p}: in the bootstrap's list but not installed here (run scripts/bootstrap)" for p in unknown]
    checked = 0
    for name, where in sorted(wanted.items()):
        path = resolve(name)
        if not path or path.startswith(str(root)) or "/.cache/" in path or "/node_modules/" in path:
            continue
        real = os.path.realpath(path)
        owner = owners.get(path) or owners.get(real)
        if owner is None:
            # the project's own build output and the dependency cache are not Debian's to provide
            continue
        checked += 1
        if owner not in have:
            problems.append(f"{name} ({where}) comes from the package {owner}, which scripts/bootstrap does not "
                            f"install (nor anything it installs depends on it): add {owner} to its DEBIAN_PACKAGES")
    if problems:
        print("\n".join(problems))
        return 1
    print(f"{checked} programs, every one from a package the bootstrap installs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
