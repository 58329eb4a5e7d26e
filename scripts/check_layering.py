#!/usr/bin/env python3
"""Checks that every #include of our own headers, and every link between our targets, follows the layering.

Each source file belongs to the target that compiles it; each header to the target that compiles the
source beside it (or, for a header-only file, the target that owns the most sources in its folder).
An include, "…" or <…>, is allowed when the header's target is the includer's own or reachable through
its links (a library's PRIVATE links stop there: its users may not include those headers), and the edge
between their modules is in the module table below. A link is allowed when the same table and the
speech package's layers allow it: a link is how a wrong edge starts, before any include uses it. Tests
may also use testing libraries, but never another module's tests/. The targets and their links come
from the map CMake writes at configure time.

Usage: check_layering.py SOURCE_DIR TARGET_MAP
"""

import os
import re
import sys
from pathlib import PurePosixPath

# What each module may include besides itself (the arrows of the layering, pointing down only).
LOWER = {
    "platform": set(),
    "textnorm": {"platform"},
    "DuzudAdeve": {"platform", "textnorm"},
    "LorvanCore": {"platform", "textnorm", "DuzudAdeve"},
}
MIDDLE = ("audio", "stt", "polish", "inject", "meet", "LorvanVirel")
for _m in MIDDLE:
    LOWER[_m] = {"platform", "textnorm", "DuzudAdeve", "LorvanCore"}
LOWER["LorvanApp"] = {"platform", "textnorm", "DuzudAdeve", "LorvanCore", *MIDDLE}
# Benchmarks measure any layer, fuzz targets feed any layer's parsers; nothing includes them.
LOWER["bench"] = set(LOWER["LorvanApp"]) | {"LorvanApp"}
LOWER["fuzz"] = set(LOWER["bench"])

# The speech package's layers, lowest first; a layer includes only its own and lower ones.
PACKAGE_LAYERS = {
    "DuzudAdeveCore": 0,
    "DuzudAdeveFastCluster": 0,
    "DuzudAdeveAudio": 1,
    "DuzudAdeveHub": 1,
    "DuzudAdeveASR": 2,
    "DuzudAdeveDiarizer": 2,
    "DuzudAdeveVAD": 2,
    "DuzudAdeveTTS": 2,
    "DuzudAdeve": 3,
}

# Folders whose headers are found without the repository root in front (a library's include/).
INCLUDE_ROOTS = ("DuzudAdeve/include", "textnorm/include")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.MULTILINE)
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".cxx"}
HEADER_SUFFIXES = {".h", ".hh", ".hpp", ".inc"}


def module_of(path):
    """The module a repository-relative path belongs to (its first folder)."""
    return PurePosixPath(path).parts[0]


def is_testing_path(path):
    return "testing" in PurePosixPath(path).parts[:-1]


def is_tests_path(path):
    return "tests" in PurePosixPath(path).parts[:-1]


def is_bench_path(path):
    """Benchmark code: the repository's bench/ or a module's own bench/ folder."""
    return "bench" in PurePosixPath(path).parts[:-1]


class Target:
    def __init__(self, name, kind, folder, sources, dependencies, exported=None):
        self.name = name
        self.kind = kind
        self.folder = folder  # repository-relative folder of the CMakeLists that made it
        self.sources = sources  # repository-relative paths
        self.dependencies = dependencies  # names of direct dependencies
        # the dependencies whose headers the target's users may include too (its PUBLIC/INTERFACE links)
        self.exported = dependencies if exported is None else exported
        self.module = module_of(folder) if folder not in ("", ".") else ""

    @property
    def is_test(self):
        return is_tests_path(self.folder + "/x") or any(is_tests_path(s) for s in self.sources)

    @property
    def is_testing(self):
        return any(is_testing_path(s) for s in self.sources)

    @property
    def is_bench(self):
        return is_bench_path(self.folder + "/x")

    @property
    def is_build_support(self):
        """Compiled from cmake/ alone (the test programs' shared objects): it belongs to no module."""
        return bool(self.sources) and all(module_of(s) == "cmake" for s in self.sources)


def target_names(links, names):
    """Our targets a link list names; generator expressions ($<LINK_ONLY:x>, $<BUILD_INTERFACE:x>) still
    name their targets."""
    return {token for token in re.findall(r"[A-Za-z0-9_.+-]+(?:::[A-Za-z0-9_.+-]+)*", links) if token in names}


def load_targets(source_dir, target_map):
    """Targets from the map the build writes at configure time (cmake/MiravoLayering.cmake): one line
    per target with its name, kind, folder, sources, links and interface links, tab-separated, lists
    with ';'."""
    build = os.path.realpath(os.path.dirname(os.path.abspath(target_map)))
    root = os.path.realpath(source_dir)
    rows = []
    with open(target_map, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 6:
                rows.append(fields)
    names = {row[0] for row in rows}
    targets = {}
    for name, kind, folder, sources, links, interface in rows:
        folder_real = os.path.realpath(folder)
        if not (folder_real == root or folder_real.startswith(root + os.sep)):
            continue  # third-party code built inside the tree
        paths = []
        for source in filter(None, sources.split(";")):
            if "$<" in source:
                continue
            real = os.path.realpath(os.path.join(folder, source))
            if real.startswith(root + os.sep) and not real.startswith(build + os.sep):
                paths.append(os.path.relpath(real, root).replace(os.sep, "/"))
        items = list(filter(None, interface.split(";")))
        passed_on = ";".join(item for item in items if not item.startswith("$<LINK_ONLY:"))
        dependencies = sorted((target_names(links, names) | target_names(interface, names)) - {name})
        exported = sorted(target_names(passed_on, names) - {name})
        relative = os.path.relpath(folder_real, root).replace(os.sep, "/")
        targets[name] = Target(name, kind, relative, paths, dependencies, exported)
    return targets


def closure(targets, name, exported_only=False):
    """The targets whose headers `name` may include: its own links, and what each of those passes on.
    With exported_only, what its users may include through it: only what it passes on."""
    seen = set()
    stack = list(targets[name].exported if exported_only else targets[name].dependencies)
    while stack:
        current = stack.pop()
        if current in seen or current not in targets:
            continue
        seen.add(current)
        stack.extend(targets[current].exported)
    return seen


def owners(targets):
    """The target each of our files belongs to."""
    owner = {}
    by_stem = {}
    folder_counts = {}
    for target in targets.values():
        if target.kind in ("UTILITY", "INTERFACE_LIBRARY") and not target.sources:
            continue
        for source in target.sources:
            path = PurePosixPath(source)
            if path.suffix in SOURCE_SUFFIXES:
                owner.setdefault(source, target.name)
                by_stem.setdefault(str(path.with_suffix("")), target.name)
                if target.kind.endswith("LIBRARY"):
                    # A header-only file among programs belongs to whichever program includes it.
                    counts = folder_counts.setdefault(str(path.parent), {})
                    counts[target.name] = counts.get(target.name, 0) + 1
    # A header-only testing library (a program's handle in its testing/ folder) owns that folder: the
    # helper programs built beside it are not what a test links to use its headers.
    for target in targets.values():
        if target.kind == "INTERFACE_LIBRARY" and not target.sources and is_testing_path(target.folder + "/x"):
            counts = folder_counts.get(target.folder, {})
            if not any(targets[name].kind.endswith("LIBRARY") and targets[name].sources for name in counts):
                folder_counts[target.folder] = {target.name: 1}
    return owner, by_stem, folder_counts


def paired_owner(header, by_stem):
    """The target compiling the source beside the header (include/<lib>/X.h pairs with src/X.cpp)."""
    path = PurePosixPath(header)
    stem = str(path.with_suffix(""))
    candidates = [stem]
    for root in INCLUDE_ROOTS:
        library = PurePosixPath(root).parts[0]
        prefix = root + "/" + library + "/"
        if header.startswith(prefix):
            candidates.append(library + "/src/" + stem[len(prefix):])
    for candidate in candidates:
        if candidate in by_stem:
            return by_stem[candidate]
    return None


def header_owner(header, by_stem, folder_counts):
    """The target a header belongs to: its paired source's, else the one with most sources in its folder
    (or the nearest folder above with sources; include/<lib>/<Area> is read as src/<Area>)."""
    paired = paired_owner(header, by_stem)
    if paired:
        return paired
    path = PurePosixPath(header)
    folders = [path.parent]
    for root in INCLUDE_ROOTS:
        library = PurePosixPath(root).parts[0]
        prefix = root + "/" + library + "/"
        if header.startswith(prefix):
            folders.insert(0, PurePosixPath(library + "/src/" + str(path.parent)[len(prefix):]))
    for folder in folders:
        while str(folder) not in (".", ""):
            counts = folder_counts.get(str(folder))
            if counts:
                return max(sorted(counts), key=lambda n: counts[n])
            folder = folder.parent
    return None


def resolve(source_dir, including_file, name, angle=False):
    """The repository-relative path an include names, or None when it is not one of ours. <…> is not
    looked for beside the including file, as the compiler does not."""
    candidates = [] if angle else [os.path.join(os.path.dirname(including_file), name)]
    candidates.append(name)
    candidates += [os.path.join(root, name) for root in INCLUDE_ROOTS]
    for candidate in candidates:
        if os.path.isfile(os.path.join(source_dir, candidate)):
            return os.path.normpath(candidate).replace(os.sep, "/")
    return None


def module_allows(including, included):
    if including == included:
        return True
    return included in LOWER.get(including, set())


def check(source_dir, targets):
    """Every include that breaks the layering, as readable lines."""
    _, by_stem, folder_counts = owners(targets)
    closures = {name: closure(targets, name) for name in targets}
    passed_on = {name: closure(targets, name, exported_only=True) for name in targets}
    # A target that compiles all of another's sources is a copy of it built with other flags (a build tool's
    # uninstrumented copy of a library): it may include what the original may.
    for target in targets.values():
        sources = set(target.sources)
        for other in targets.values():
            if other is not target and other.sources and set(other.sources) <= sources:
                closures[target.name] |= {other.name} | closures[other.name]
    problems = set()
    # (file, target it is checked against, the file of another target that includes it, or None)
    pending = []
    for target in sorted(targets.values(), key=lambda t: t.name):
        if target.kind in ("UTILITY", "INTERFACE_LIBRARY") and not target.sources:
            continue
        for source in target.sources:
            if PurePosixPath(source).suffix in SOURCE_SUFFIXES | HEADER_SUFFIXES:
                pending.append((source, target, None))
    seen = set()
    while pending:
        path, target, outside = pending.pop()
        if (path, target.name, outside is None) in seen:
            continue
        seen.add((path, target.name, outside is None))
        try:
            with open(os.path.join(source_dir, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        for bracket, name in INCLUDE.findall(text):
            header = resolve(source_dir, path, name, angle=bracket == "<")
            if header is None:
                continue
            reach = passed_on if outside else closures
            problem = judge(path, target, header, by_stem, folder_counts, reach)
            if problem and outside and not judge(path, target, header, by_stem, folder_counts, closures):
                problem = f"{target.name} links it PRIVATE, yet {outside} of another target includes this header"
            if problem:
                problems.add(f"{path} ({target.name}) includes {name}: {problem}")
                continue
            # A header with a source of its own is checked as part of that source's target; a header-only
            # file as part of each target that compiles it. A header reached from another target is a
            # public one: what it includes, its target must pass on (a PUBLIC link).
            # A source file another target includes (a second build of it with other flags) is compiled as
            # part of the includer, against the includer's own links.
            owner = paired_owner(header, by_stem)
            if PurePosixPath(header).suffix in SOURCE_SUFFIXES:
                pending.append((header, target, outside))
            elif owner in targets and owner != target.name:
                pending.append((header, targets[owner], outside or path))
            else:
                pending.append((header, target, outside))
    return sorted(problems)


def judge(path, target, header, by_stem, folder_counts, closures):
    """Why including header from path (compiled in target) breaks the layering, or None."""
    test_side = (target.is_test or target.is_testing or target.is_bench or is_tests_path(path)
                 or is_testing_path(path) or is_bench_path(path))
    if is_tests_path(header):
        if module_of(header) != module_of(path):
            return "another module's tests/ (shared test support belongs in that module's testing/)"
        if not test_side:
            return "production code includes a test file"
        return None  # a module's tests share their own helpers freely
    if is_testing_path(header) and not test_side:
        return "production code includes a testing library"
    if PurePosixPath(header).parts[1:2] == ("src",) and module_of(header) != module_of(path):
        return f"a private header of {module_of(header)}"
    including_module = module_of(path)
    included_module = module_of(header)
    # A module's own benchmarks share the repository's benchmark helpers.
    if not module_allows(including_module, included_module) and not (
            is_bench_path(path) and included_module == "bench"):
        return f"{including_module} may not include {included_module}"
    header_target = header_owner(header, by_stem, folder_counts)
    if header_target is None or header_target == target.name:
        return None
    if header_target not in closures[target.name]:
        return f"{header_target} is not in the link closure of {target.name}"
    layer_from = PACKAGE_LAYERS.get(target.name)
    layer_to = PACKAGE_LAYERS.get(header_target)
    if layer_from is not None and layer_to is not None and layer_to >= layer_from:
        return f"{header_target} is not below {target.name}"
    return None


def is_test_side(target):
    return target.is_test or target.is_testing or target.is_bench


def check_links(targets):
    """Every link between our targets that breaks the layering, as readable lines."""
    problems = []
    for target in sorted(targets.values(), key=lambda t: t.name):
        if target.is_build_support:
            continue
        for name in target.dependencies:
            problem = judge_link(target, targets[name])
            if problem:
                problems.append(f"{target.name} ({target.folder}) links {name}: {problem}")
    return problems


def judge_link(target, dependency):
    """Why target linking dependency breaks the layering, or None."""
    if dependency.is_build_support:
        return None
    if dependency.is_test and dependency.kind == "EXECUTABLE":
        return "a test program"
    if dependency.is_testing and not is_test_side(target):
        return "production code links a testing library"
    if not module_allows(target.module, dependency.module):
        return f"{target.module} may not link {dependency.module}"
    layer_from = PACKAGE_LAYERS.get(target.name)
    layer_to = PACKAGE_LAYERS.get(dependency.name)
    if layer_from is not None and layer_to is not None and layer_to >= layer_from:
        return f"{dependency.name} is not below {target.name}"
    return None


def check_folder_cycles(source_dir):
    """Folders of one library (<Area>/<Sub> below its src/ and include/<lib>/) that include each other, by
    way of any number of others: a library is one target, so the target check cannot see them. The
    area's own files (directly in <Area>/) are its shared layer and take part in no cycle here."""
    problems = []
    for root in INCLUDE_ROOTS:
        library = PurePosixPath(root).parts[0]
        bases = [library + "/src", root + "/" + library]
        edges, example = {}, {}
        for base in bases:
            for folder, _, files in sorted(os.walk(os.path.join(source_dir, base))):
                for name in sorted(files):
                    if PurePosixPath(name).suffix not in SOURCE_SUFFIXES | HEADER_SUFFIXES:
                        continue
                    path = os.path.relpath(os.path.join(folder, name), source_dir).replace(os.sep, "/")
                    here = area_folder(path[len(base) + 1:])
                    if not here:
                        continue
                    with open(os.path.join(source_dir, path), encoding="utf-8", errors="replace") as f:
                        text = f.read()
                    for _, included in INCLUDE.findall(text):
                        if not included.startswith(library + "/"):
                            continue
                        inner = included[len(library) + 1:]
                        inner = inner[len("src/"):] if inner.startswith("src/") else inner
                        there = area_folder(inner)
                        if there and there != here:
                            edges.setdefault(here, set()).add(there)
                            example.setdefault((here, there), f"{path} includes {included}")
        for cycle in strongly_connected(edges):
            ring = sorted(cycle)
            steps = [example[(a, b)] for a in ring for b in ring if (a, b) in example]
            problems.append(f"{library}: the folders {', '.join(ring)} include each other ({'; '.join(steps)}); "
                            f"move what they share below them")
    return problems


def area_folder(inner):
    """<Area>/<Sub> of a path inside a library's src/ or include/<lib>/, or None for the area's own files."""
    parts = PurePosixPath(inner).parts
    return "/".join(parts[:2]) if len(parts) > 2 else None


def strongly_connected(edges):
    """The groups of two or more folders that reach each other (Tarjan's algorithm, iteratively)."""
    index, low, stack, on_stack, groups, counter = {}, {}, [], set(), [], [0]
    nodes = sorted(set(edges) | {b for targets in edges.values() for b in targets})
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(group)
    return groups


def check_all(source_dir, targets):
    return check_links(targets) + check(source_dir, targets) + check_folder_cycles(source_dir)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, target_map = argv[1], argv[2]
    targets = load_targets(source_dir, target_map)
    problems = check_all(source_dir, targets)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} link(s) or include(s) break the layering", file=sys.stderr)
        return 1
    print(f"layering holds across {len(targets)} targets")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
