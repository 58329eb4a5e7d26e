#!/usr/bin/env python3
"""Compiles the recently changed sources of a unity build on their own, as a plain non-unity build would.

A unity batch lends each file the includes of the files before it, so a file that forgot an include builds
in the batch and breaks a plain `cmake -B build`. Checking every file alone costs as much as a second build;
the files a change touched are where a missing include comes from, so only those are checked, with the
flags of the batch that holds them and -fsyntax-only (no code generated). The test programs' precompiled
header lends every unit its includes the same way, batch or not: the check leaves it out.

Usage: check_compiles_alone.py ROOT BUILD_DIR [BASE]
BASE is the commit to compare with (default $MIRAVO_ALONE_BASE, else the newest commit at least
RECENT_HOURS older than HEAD: the last stretch of the session that made HEAD, where its merges and mends land).
"""
import concurrent.futures
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

RECENT_HOURS = 2
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".c")
HEADER_SUFFIXES = (".h", ".hpp")


def git(root, *args):
    return subprocess.run(["git", "-C", str(root), *args], check=True, capture_output=True, text=True).stdout


def default_base(root):
    head_time = int(git(root, "log", "-1", "--format=%ct", "HEAD").strip())
    before = head_time - RECENT_HOURS * 3600
    base = git(root, "rev-list", "-1", f"--before={before}", "HEAD").strip()
    if base or git(root, "rev-parse", "--is-shallow-repository").strip() != "true":
        return base
    # A shallow clone lacks the older commits: its own first commit is the base it has.
    return git(root, "rev-list", "--max-parents=0", "HEAD").splitlines()[0]


def changed_files(root, base):
    """Files changed since BASE, committed or not; every tracked file when there is no base."""
    if not base:
        names = git(root, "ls-files").splitlines()
    else:
        names = git(root, "diff", "--name-only", base).splitlines()
        names += git(root, "ls-files", "--others", "--exclude-standard").splitlines()
    return {(root / n).resolve() for n in names if (root / n).exists()}


def sources_to_check(changed):
    """The changed sources, and for a changed header its own source (which includes it first)."""
    wanted = set()
    for path in changed:
        if path.suffix in SOURCE_SUFFIXES:
            wanted.add(path)
        elif path.suffix in HEADER_SUFFIXES:
            for suffix in SOURCE_SUFFIXES:
                sibling = path.with_suffix(suffix)
                if sibling.exists():
                    wanted.add(sibling)
    return wanted


UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"', re.MULTILINE)


def uses_precompiled_header(entry):
    return "-include-pch" in (entry["command"] if "command" in entry else " ".join(entry["arguments"]))


def batched_sources(build_dir):
    """Every source compiled inside a unity batch or with a precompiled header, with the command that
    compiles it (its batch's)."""
    entries = json.loads((build_dir / "compile_commands.json").read_text())
    batched = {}
    for entry in entries:
        unity = pathlib.Path(entry["file"])
        if "/Unity/unity_" not in entry["file"] or not unity.exists():
            if uses_precompiled_header(entry):
                batched[pathlib.Path(entry["directory"], entry["file"]).resolve()] = (entry, unity)
            continue
        for included in UNITY_INCLUDE.findall(unity.read_text()):
            batched[pathlib.Path(included).resolve()] = (entry, unity)
    return batched


def without_precompiled_header(words):
    """The words less CMake's precompiled-header options: clang's "-Xclang -include-pch -Xclang FILE.pch"
    and "-Xclang -include -Xclang .../cmake_pch.hxx", GCC's "-include .../cmake_pch.hxx"."""
    kept, i = [], 0
    while i < len(words):
        four = words[i:i + 4]
        if len(four) == 4 and four[0] == four[2] == "-Xclang" and (
                four[1] == "-include-pch" or (four[1] == "-include" and four[3].endswith("cmake_pch.hxx"))):
            i += 4
        elif words[i] == "-include" and i + 1 < len(words) and words[i + 1].endswith("cmake_pch.hxx"):
            i += 2
        else:
            kept.append(words[i])
            i += 1
    return kept


def alone_command(entry, unity, source):
    """The batch's command for one source: no launcher, no object or dependency file, syntax only."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    # The compiler by its own name (after a launcher such as ccache); a path that merely ends alike, such
    # as Qt's "mkspecs/linux-g++" include folder, is not one.
    compiler = next(i for i, w in enumerate(words)
                    if re.fullmatch(r"(clang\+\+|g\+\+|c\+\+|clang|gcc|cc)(-[0-9.]+)?", pathlib.Path(w).name))
    words = without_precompiled_header(words[compiler:])
    command, skip = [], False
    for word in words:
        if skip:
            skip = False
            continue
        if word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if word in ("-MD", "-MMD", "-c"):
            continue
        command.append(str(source) if pathlib.Path(word) == unity else word)
    return command + ["-fsyntax-only"]


def check(entry, unity, source):
    result = subprocess.run(alone_command(entry, unity, source), cwd=entry["directory"], capture_output=True,
                            text=True)
    return source, result.returncode, result.stderr


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    root, build_dir = pathlib.Path(argv[1]).resolve(), pathlib.Path(argv[2]).resolve()
    base = argv[3] if len(argv) > 3 else os.environ.get("MIRAVO_ALONE_BASE") or default_base(root)
    if not (build_dir / "compile_commands.json").exists():
        print(f"{build_dir} has no compile_commands.json: configure it first")
        return 2
    batched = batched_sources(build_dir)
    wanted = sorted(s for s in sources_to_check(changed_files(root, base)) if s in batched)
    since = base[:12] if base else "the first commit"
    print(f"checking {len(wanted)} changed sources of unity batches alone (changed since {since})")
    failures = []
    jobs = int(os.environ.get("MIRAVO_ALONE_JOBS", os.cpu_count() or 2))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, status, errors in pool.map(lambda s: check(*batched[s], s), wanted):
            if status != 0:
                failures.append((source, errors))
    for source, errors in failures:
        shown = "\n".join(errors.splitlines()[:12])
        print(f"\n{source.relative_to(root)} does not compile on its own (it leans on its unity batch or the precompiled header):\n{shown}")
    if failures:
        print(f"\n{len(failures)} of {len(wanted)} sources compile only inside their unity batch or with the "
              "precompiled header: include what each one uses")
        return 1
    print(f"all {len(wanted)} compile on their own")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
