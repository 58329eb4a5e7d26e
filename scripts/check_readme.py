#!/usr/bin/env python3
"""Checks that the README names only what exists: the application's command-line switches, its settings
keys and the repository's files; and that its "What it does not do" section states only limits, each item a
sentence with a "not", "no", "never", "cannot", "only" or "without" in it (a feature list grew there once).
Usage: check_readme.py ROOT [README]"""
import os
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".h"}


def code_parts(text):
    """The README's code: inline spans and indented command lines, with the paragraph each stands in."""
    parts = []
    for paragraph in re.split(r"\n\s*\n", text):
        for line in paragraph.splitlines():
            if line.startswith("    ") and not line.lstrip().startswith("-"):
                parts.append((line.strip(), paragraph))
        parts.extend((span, paragraph) for span in re.findall(r"`([^`\n]+)`", paragraph))
    return parts


def switches_named(code):
    """The switches given to Miravo in a piece of code: after the program in a command, or a span of its own."""
    named = []
    for command in re.split(r"&&|\|\||;|\|", code):
        words = command.split()
        if words and words[0].startswith("--"):
            named.extend(w for w in words if w.startswith("--"))
        for i, word in enumerate(words):
            if word == "Miravo" or word.endswith("/Miravo"):
                named.extend(w for w in words[i + 1:] if re.fullmatch(r"--[a-z][a-z-]*", w))
    return named


LIMIT_WORDS = re.compile(r"\b(not|no|never|cannot|only|without|none)\b", re.IGNORECASE)


def items_that_state_no_limit(text):
    """The items of the "What it does not do" section that say what the system does instead of a limit."""
    section = re.search(r"^## What it does not do[^\n]*\n(.*?)(?=^## |\Z)", text, re.MULTILINE | re.DOTALL)
    if not section:
        return []
    items = re.split(r"^- ", section.group(1), flags=re.MULTILINE)[1:]
    return [" ".join(item.split())[:80] for item in items if not LIMIT_WORDS.search(item)]


def repository_path(word):
    """The word as a path in the repository, or None when it is not one (a home, system or build path,
    a placeholder or a pattern)."""
    word = word.rstrip(".,;:)")
    hidden_file = re.fullmatch(r"\.[A-Za-z][\w.-]*", word) and not re.fullmatch(r"\.[a-z0-9]{1,4}", word)
    if "/" not in word and not hidden_file:
        return None
    if word[0] in "~$/<" or word.startswith(("./build", "build/", "DIR/")) or re.search(r"[<>*\[\]]", word):
        return None
    if ":" in word or "://" in word:
        return None
    return word.rstrip("/")


def main(argv):
    root = pathlib.Path(argv[1])
    readme = pathlib.Path(argv[2]) if len(argv) > 2 else root / "README.md"
    text = readme.read_text(encoding="utf-8")
    table = (root / "LorvanApp/CommandLine/CommandLine.cpp").read_text(encoding="utf-8")
    switches = set(re.findall(r'\{"(--[a-z-]+)",\s*\d', table))
    literals = set()
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [d for d in subfolders if not d.startswith(".") and not (folder == str(root) and d == "build")]
        for name in files:
            if os.path.splitext(name)[1] in SOURCE_SUFFIXES:
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as source:
                    literals.update(re.findall(r'"([A-Za-z][A-Za-z0-9_.]*)"', source.read()))
    top_folders = [p for p in root.iterdir() if p.is_dir() and not p.name.startswith(".")]

    problems = []
    for code, paragraph in code_parts(text):
        for switch in switches_named(code):
            if switch not in switches:
                problems.append(f"the switch {switch} (in `{code}`) is not one Miravo knows")
        for word in code.split():
            path = repository_path(word)
            if path and not (root / path).exists() and not any((folder / path).exists() for folder in top_folders):
                problems.append(f"the file {path} (in `{code}`) is not in the repository")
        # A camel-case name, or a plain name where the paragraph speaks of settings, is a settings key.
        is_key = re.fullmatch(r"[a-z]+(?:[A-Z][a-z0-9]*)+", code) or (
            re.fullmatch(r"[a-z][a-z0-9]*", code) and re.search(r"\bsettings?\b", paragraph) and "key" in paragraph)
        if is_key and code not in literals:
            problems.append(f"the settings key {code} is not one the application reads or writes")
    for item in items_that_state_no_limit(text):
        problems.append(f'"What it does not do" holds an item that states no limit: {item}…')
    for problem in problems:
        print(f"{readme.name}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
