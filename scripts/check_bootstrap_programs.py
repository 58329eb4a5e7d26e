#!/usr/bin/env python3
"""Every program the private test session and the tests start comes from scripts/bootstrap's own list.

A program counts as installed by the bootstrap when the package that holds it is in the bootstrap's list,
is reached from that list through Depends or Pre-Depends (never Recommends: the bootstrap installs
without them), or is part of every Debian system (Essential, and apt). What this machine happens to have
besides, from another project or a recommended package, is missing on a bare system: the accessibility
bus launcher was, and `scripts/test` stopped before its first test.

The tests that run inside a real desktop (the sources that name scripts/desktop-session, and that script
with its helpers) may also use what scripts/desktop-session installs itself, from its own list.

Programs are read from the session script and the test scripts (the words in command position, as the
shell reads them: shell_commands.py), and from the tests' sources (the first string of an argument list,
`{"espeak-ng", ...`). A name passes when a package of the bootstrap's closure ships a program of that name,
wherever this machine's PATH finds it first: the verdict is the same on a bare system and on a desktop
with more installed.

    check_bootstrap_programs.py ROOT [--admindir DIR]   (DIR: dpkg's database, /var/lib/dpkg by default)
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import shell_commands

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


DESKTOP_SCRIPT = "scripts/desktop-session"
DESKTOP_HELPERS = ["scripts/lib/desktop-keyboard.py"]


def desktop_packages(root):
    """The packages scripts/desktop-session installs for the desktop tests."""
    path = root / DESKTOP_SCRIPT
    if not path.exists():
        return set()
    body = re.search(r"^packages=\((.*?)\)", path.read_text(), re.S | re.M)
    return set(body.group(1).split()) if body else set()


def runs_in_desktop(path):
    return DESKTOP_SCRIPT in path.read_text(errors="replace")


def installed_packages(admindir):
    """name -> (depends groups, essential) of every installed package, and virtual name -> providers."""
    fields = "${Package}\t${Status}\t${Essential}\t${Pre-Depends}\t${Depends}\t${Provides}\n"
    out = subprocess.run(["dpkg-query", f"--admindir={admindir}", "-W", "-f", fields], capture_output=True,
                         text=True, check=True).stdout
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


def file_owners(admindir):
    """path -> package, from dpkg's file lists, with /bin and /usr/bin taken as one (merged /usr)."""
    owners = {}
    info = Path(admindir) / "info"
    for listing in info.glob("*.list"):
        package = listing.stem.split(":")[0]
        for path in listing.read_text(errors="replace").splitlines():
            owners.setdefault(path, package)
            for top in ("/bin/", "/sbin/", "/lib/"):
                if path.startswith(top):
                    owners.setdefault("/usr" + path, package)
    return owners


PROGRAM_FOLDERS = {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/games", "/usr/local/bin", "/usr/local/sbin"}


def provided_programs(have, owners, admindir):
    """Every program name a package of the closure ships in a folder of programs, directly or as one
    of the alternatives behind a name (awk: mawk, gawk, ...), whichever of them this machine chose."""
    folders = PROGRAM_FOLDERS | {p.rstrip("/") for p in os.environ.get("PATH", "").split(":") if p}
    names = {os.path.basename(path) for path, package in owners.items()
             if package in have and os.path.dirname(path) in folders}
    for entry in (Path(admindir) / "alternatives").glob("*"):
        try:
            lines = entry.read_text().split("\n")
        except OSError:
            continue
        # mode, link, then (slave name, slave link) pairs up to a blank line; then for each alternative:
        # its path, its priority and one path per slave
        if len(lines) < 2:
            continue
        head_end = lines.index("", 2) if "" in lines[2:] else len(lines)
        links = [lines[1]] + lines[3:head_end:2]
        block = len(links) + 1
        rows = lines[head_end + 1:]
        for start in range(0, len(rows) - block + 1, block):
            paths = [rows[start]] + rows[start + 2:start + block]
            for link, path in zip(links, paths):
                if path and owners.get(path) in have:
                    names.add(os.path.basename(link))
    return names


def programs_in_script(path):
    return {name for name, _ in shell_commands.commands(path.read_text(errors="replace"))}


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


def programs_in_sources(root, desktop=False):
    names = {}
    for path in source_files(root):
        if path.suffix not in SOURCE_SUFFIXES or not TEST_FOLDERS & set(path.relative_to(root).parts[:-1]):
            continue
        if "node_modules" in path.parts or not path.is_file() or runs_in_desktop(path) != desktop:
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


def main(argv=None):
    args = list(sys.argv[1:] if argv is None else argv)
    admindir = "/var/lib/dpkg"
    if "--admindir" in args:
        at = args.index("--admindir")
        admindir = args[at + 1]
        del args[at:at + 2]
    root = Path(args[0] if args else ".").resolve()
    packages, providers = installed_packages(admindir)
    base = {name for name, (_, essential) in packages.items() if essential} | {"apt"}
    listed = bootstrap_packages(root)
    unknown = sorted(p for p in listed if p not in packages and p != "npm")
    have = closure(base | (listed & packages.keys()), packages, providers)
    owners = file_owners(admindir)
    provided = provided_programs(have, owners, admindir)

    wanted = {}
    for script in [root / s for s in SCRIPTS] + [p for f in SCRIPT_FOLDERS for p in sorted((root / f).glob("*.sh"))]:
        if script.exists():
            for name in programs_in_script(script):
                wanted.setdefault(name, script.relative_to(root))
    for name, where in programs_in_sources(root).items():
        wanted.setdefault(name, where)
    # Inside a real desktop: what the bootstrap brings, and what scripts/desktop-session installs besides.
    in_desktop = {}
    if (root / DESKTOP_SCRIPT).exists():
        for name in programs_in_script(root / DESKTOP_SCRIPT):
            in_desktop.setdefault(name, Path(DESKTOP_SCRIPT))
    for name, where in programs_in_sources(root, desktop=True).items():
        in_desktop.setdefault(name, where)
    desktop_have = closure(base | ((listed | desktop_packages(root)) & packages.keys()), packages, providers)
    desktop_provided = provided_programs(desktop_have, owners, admindir)

    problems = [f"{p}: in the bootstrap's list but not installed here (run scripts/bootstrap)" for p in unknown]
    checked = 0
    checks = [(name, where, have, provided, "scripts/bootstrap", "its DEBIAN_PACKAGES") for name, where in wanted.items()]
    checks += [(name, where, desktop_have, desktop_provided, DESKTOP_SCRIPT, "its packages")
               for name, where in in_desktop.items()]
    for name, where, have, provided, installer, where_listed in sorted(checks):
        if "/" in name and not name.startswith("/"):
            continue  # a path of the project's own, relative to where it runs
        if "/" not in name and name in provided:
            checked += 1
            continue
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
            problems.append(f"{name} ({where}) comes from the package {owner}, which {installer} does not "
                            f"install (nor anything it installs depends on it): add {owner} to {where_listed}")
    if problems:
        print("\n".join(problems))
        return 1
    print(f"{checked} programs, every one from a package the bootstrap installs (or, for the desktop tests, "
          f"{DESKTOP_SCRIPT})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
