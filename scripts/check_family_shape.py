#!/usr/bin/env python3
"""Holds every registered model family of the speech package to the family template (DuzudAdeve/README.md).

For each family row of the registry (DUZUDADEVE_FAMILIES in DuzudAdeve/CMakeLists.txt) it reports:
- a configuration type without a public validate();
- a manager with more than MAX_MANAGER_FUNCTIONS public member functions (overloads count), or with
  public data that is not const; a function whose comment starts with "Caller operation:" (an operation
  the family's design promises its callers, not a convenience of the package) is not counted;
- a file of the family's folders (src/<folder>/, include/DuzudAdeve/<folder>/) that includes a header of
  another registered family's folders: what two families share moves below them;
- a model call (prediction, or run on a model or session) without its tensor contract: the comment
  right above the statement names the tensors with their element types and shapes, inputs -> outputs;
- a ...ForTesting function or another process-wide setter in a public header of the family;
- a family without its front-door header include/DuzudAdeve/<folder>/<name>Family.h;
- a row without a configuration type ("-") whose family README.md's family tables do not state as having
  none (the table's "configuration" column starting with "none").

A row of kind "model" is a model object of the text front-end: one object that owns its sessions and runs
them (the manager field), with no front door; "-" stands for the types it does not have.

Usage: check_family_shape.py PACKAGE_DIR ROW...
  ROW: name|area|folder|kind|id|configuration|manager|models, as the registry writes it ("-": none).
Exits 1 with one line per problem, each naming the family, the file and what the template wants.
"""

import os
import re
import sys

# The template's "short public surface": load, what is loaded, run, cleanup and a few more.
MAX_MANAGER_FUNCTIONS = 16

ELEMENT_TYPES = re.compile(r"\b(float16|float32|float64|int8|uint8|int16|int32|int64|bool|double)\b")
SHAPE = re.compile(r"\[[^\]]*\]")
TENSOR_NAME = re.compile(r"\b[A-Za-z_][A-Za-z0-9_]*\s*:")
MODEL_CALL = re.compile(
    r"(?:\.|->)\s*predictions?\s*\(|\b\w*(?:[Mm]odel|[Ss]ession)\w*\s*(?:\.|->)\s*run\s*\(")
TESTING_HOOK = re.compile(r"\b\w+ForTesting\b")
STATIC_SETTER = re.compile(r"\bstatic\s+(?:inline\s+)?void\s+(set[A-Z]\w*)\s*\(")
FREE_SETTER = re.compile(r"^(?:inline\s+)?void\s+(set[A-Z]\w*)\s*\(", re.MULTILINE)
# A declaration whose comment block starts with the marker: the name of the function it declares.
CALLER_OPERATION = re.compile(r"^[ \t]*//[ \t]*Caller operation:[^\n]*\n(?:[ \t]*//[^\n]*\n)*[^;(]*?(~?\w+)\s*\(",
                              re.MULTILINE)
OWN_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]DuzudAdeve/(?:src/)?([^">]+)[">]', re.MULTILINE)


class Family:
    def __init__(self, row):
        fields = row.split("|")
        if len(fields) != 8:
            raise ValueError("a registry row has 8 fields separated by '|': " + row)
        (self.name, self.area, self.folder, self.kind, self.id, self.config, self.manager,
         self.models) = fields


def strip_comments(text):
    """The text with comments and string contents blanked, line breaks kept (so line numbers hold)."""
    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', blank, text, flags=re.DOTALL)


def find_header(package, family, type_name):
    """The public header named after the type: in the family's folder first, then anywhere in its area."""
    include = os.path.join(package, "include", "DuzudAdeve")
    for base in (os.path.join(include, family.folder), os.path.join(include, family.area)):
        for folder, _, files in sorted(os.walk(base)):
            if type_name + ".h" in files:
                return os.path.join(folder, type_name + ".h")
    return None


def class_body(code, type_name):
    """(body, default access) of the type's definition in comment-free code, or None."""
    match = re.search(r"\b(class|struct)\s+" + re.escape(type_name) + r"\b[^;{]*\{", code)
    if not match:
        return None
    depth, start = 1, match.end()
    for i in range(start, len(code)):
        if code[i] == "{":
            depth += 1
        elif code[i] == "}":
            depth -= 1
            if depth == 0:
                return code[start:i], ("public" if match.group(1) == "struct" else "private")
    return None


def members(body, default_access):
    """(access, declaration text) of every member declared at the top level of a class body."""
    access, depth, parens, text, out = default_access, 0, 0, "", []
    for ch in body:
        if depth == 0:
            if ch == "(":
                parens += 1
            elif ch == ")":
                parens -= 1
            if ch == "{" and parens == 0:
                depth = 1
                continue
            if ch == ";" and parens == 0:
                out.append((access, text.strip()))
                text = ""
                continue
            text += ch
            label = re.match(r"^\s*(public|private|protected)\s*:\s*$", text)
            if label and not text.rstrip().endswith("::"):
                access, text = label.group(1), ""
        else:
            if ch == "{":
                depth += 1
            elif ch == "}":
                depth -= 1
                if depth == 0 and parens == 0:
                    # An inline body or a nested type ends the member (a nested type's ';' follows).
                    if text.strip():
                        out.append((access, text.strip()))
                    text = ""
    if text.strip():
        out.append((access, text.strip()))
    return out


def public_functions_and_data(body, default_access, type_name):
    functions, mutable_data = [], []
    for access, declaration in members(body, default_access):
        if access != "public":
            continue
        words = declaration.split()
        if not words or words[0] in ("friend", "using", "typedef", "static_assert", "template"):
            continue
        if re.match(r"^(enum|struct|class|union)\b", declaration):
            continue  # a nested type
        if re.search(r"\boperator\b", declaration) or re.search(r"=\s*(delete|default)\s*$", declaration):
            continue
        if "(" in declaration.split("=")[0]:
            name = re.search(r"(~?[A-Za-z_][A-Za-z0-9_]*|operator\s*\S+)\s*\($",
                             declaration.split("(")[0] + "(")
            name = name.group(1) if name else ""
            if name in (type_name, "~" + type_name):
                continue
            functions.append(name)
        elif not re.match(r"^(static\s+)?(constexpr|const)\b", declaration) and \
                not re.search(r"\bconst\s+[A-Za-z_][\w:<>, ]*\s+\w+$", declaration):
            mutable_data.append(re.split(r"[={]", declaration)[0].split()[-1])
    return functions, mutable_data


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def parsed_type(package, family, type_name, role, problems):
    """(header, body, default access) of one of the family's types, or None after reporting why not."""
    header = find_header(package, family, type_name)
    if not header:
        problems.append(f"{family.name}: no public header {type_name}.h for its {role}")
        return None
    parsed = class_body(strip_comments(read(header)), type_name)
    if not parsed:
        problems.append(f"{family.name}: {rel(package, header)} does not define {type_name}")
        return None
    return (header, *parsed)


def check_config(package, family, problems):
    parsed = parsed_type(package, family, family.config, "configuration", problems)
    if not parsed:
        return
    header, body, access = parsed
    if not any(a == "public" and re.search(r"\bvalidate\s*\(", d) for a, d in members(body, access)):
        problems.append(f"{family.name}: {rel(package, header)}: {family.config} has no public validate(); "
                        f"add one that throws the family's error naming the bad field")


def check_manager(package, family, problems):
    parsed = parsed_type(package, family, family.manager, "manager", problems)
    if not parsed:
        return
    header, body, access = parsed
    functions, mutable_data = public_functions_and_data(body, access, family.manager)
    for name in CALLER_OPERATION.findall(read(header)):
        if name in functions:
            functions.remove(name)
    if len(functions) > MAX_MANAGER_FUNCTIONS:
        problems.append(f"{family.name}: {rel(package, header)}: {family.manager} has {len(functions)} public "
                        f"functions, more than {MAX_MANAGER_FUNCTIONS}; move the family's own steps into "
                        f"src/{family.folder}/ (an internals header) and keep load, run and cleanup public")
    for name in mutable_data:
        problems.append(f"{family.name}: {rel(package, header)}: {family.manager} has public data '{name}' "
                        f"that is not const; keep state behind the manager's implementation")


def check_hooks(package, family, problems):
    headers = set()
    folder = os.path.join(package, "include", "DuzudAdeve", family.folder)
    for root, _, files in os.walk(folder):
        headers.update(os.path.join(root, f) for f in files if f.endswith(".h"))
    for type_name in (family.config, family.manager, family.models):
        header = find_header(package, family, type_name) if type_name != "-" else None
        if header:
            headers.add(header)
    for header in sorted(headers):
        code = strip_comments(read(header))
        reported = set()
        for pattern in (TESTING_HOOK, STATIC_SETTER, FREE_SETTER):
            for match in pattern.finditer(code):
                if line_of(code, match.start()) in reported:
                    continue
                reported.add(line_of(code, match.start()))
                problems.append(f"{family.name}: {rel(package, header)}:{line_of(code, match.start())}: "
                                f"process-wide hook '{match.group(0).rstrip('( ')}' in a public header; hand "
                                f"what a test swaps to the object that uses it (constructor or configuration)")


def statement_start(lines, index):
    """The first line of the statement that holds lines[index]."""
    while index > 0:
        above = lines[index - 1].strip()
        if not above or above.startswith("//") or above.endswith((";", "{", "}")) or above.startswith("#"):
            break
        index -= 1
    return index


def contract_above(lines, start):
    comment = []
    i = start - 1
    while i >= 0 and lines[i].strip().startswith("//"):
        comment.insert(0, lines[i].strip()[2:])
        i -= 1
    return " ".join(comment)


def check_model_calls(package, family, problems):
    folder = os.path.join(package, "src", family.folder)
    for root, _, files in sorted(os.walk(folder)):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            text = read(path)
            code = strip_comments(text)
            lines, code_lines = text.split("\n"), code.split("\n")
            for match in MODEL_CALL.finditer(code):
                index = line_of(code, match.start()) - 1
                start = statement_start(code_lines, index)
                contract = contract_above(lines, start)
                if "->" in contract and ELEMENT_TYPES.search(contract) and SHAPE.search(contract) and \
                        TENSOR_NAME.search(contract):
                    continue
                problems.append(f"{family.name}: {rel(package, path)}:{index + 1}: model call without its tensor "
                                f"contract; put a comment right above the statement naming the inputs and "
                                f"outputs with element types and shapes ('name: float32 [1, N] -> out: ...')")


def family_folders(rows):
    """The folders of the registered families that have a front door (a front-end model object's folder is
    a shared layer below the families), longest first so that a nested folder is found before its parent."""
    folders = {}
    for row in rows:
        family = Family(row)
        if family.kind != "model":
            folders.setdefault(family.folder, family.name)
    return sorted(folders.items(), key=lambda item: -len(item[0]))


def owning_folder(path, folders):
    for folder, name in folders:
        if path.startswith(folder + "/"):
            return folder, name
    return None


def check_cross_family_includes(package, family, folders, problems):
    if family.kind == "model":
        return
    for base in (os.path.join(package, "src"), os.path.join(package, "include", "DuzudAdeve")):
        root_folder = os.path.join(base, family.folder)
        for root, _, files in sorted(os.walk(root_folder)):
            for name in sorted(files):
                path = os.path.join(root, name)
                relative = os.path.relpath(path, base).replace(os.sep, "/")
                if owning_folder(relative, folders) != (family.folder, folders_name(folders, family.folder)):
                    continue  # a nested folder of another family
                code = strip_comments_keep_includes(read(path))
                for match in OWN_INCLUDE.finditer(code):
                    owner = owning_folder(match.group(1), folders)
                    if owner and owner[0] != family.folder:
                        problems.append(f"{family.name}: {rel(package, path)}:{line_of(code, match.start())}: includes "
                                        f"{match.group(0).split(None, 1)[-1].strip()}, a header of the {owner[1]} "
                                        f"family's folder; families never include each other: move what both use "
                                        f"below them (the area's own folder, the hub or Core)")


def folders_name(folders, folder):
    return next(name for f, name in folders if f == folder)


def strip_comments_keep_includes(text):
    """The text with comments blanked and line breaks kept; include names, being in quotes, stay."""
    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))
    return re.sub(r"//[^\n]*|/\*.*?\*/", blank, text, flags=re.DOTALL)


def check_front_door(package, family, problems):
    header = os.path.join(package, "include", "DuzudAdeve", family.folder, family.name + "Family.h")
    if not os.path.isfile(header):
        problems.append(f"{family.name}: no {rel(package, header)} declaring make{family.name}Family(options) "
                        f"for the {family.kind} front door")
    elif not re.search(r"\bmake" + re.escape(family.name) + r"Family\s*\(", strip_comments(read(header))):
        problems.append(f"{family.name}: {rel(package, header)} does not declare make{family.name}Family(options)")


def table_cells(line):
    """The cells of one markdown table line, "\\|" inside a cell kept as a character."""
    return [c.strip().replace("\\|", "|") for c in re.split(r"(?<!\\)\|", line.strip().strip("|"))]


def stated_configurations(package):
    """{family name: its configuration cell} from every table of the package's README.md that has a name
    column and a configuration column."""
    stated, header = {}, None
    path = os.path.join(package, "README.md")
    lines = read(path).split("\n") if os.path.isfile(path) else []
    for i, line in enumerate(lines):
        if not line.lstrip().startswith("|"):
            header = None
            continue
        if header is None:
            following = lines[i + 1] if i + 1 < len(lines) else ""
            if re.match(r"^\s*\|[\s:|-]+\|\s*$", following):
                header = [c.lower() for c in table_cells(line)]
            continue
        if re.match(r"^\s*\|[\s:|-]+\|\s*$", line):
            continue
        name = next((j for j, c in enumerate(header) if c.startswith("name")), None)
        config = next((j for j, c in enumerate(header) if "configuration" in c), None)
        cells = table_cells(line)
        if name is not None and config is not None and max(name, config) < len(cells):
            stated[cells[name].strip("`")] = cells[config]
    return stated


def check_stated_configuration(family, stated, problems):
    if not stated.get(family.name, "").lower().startswith("none"):
        problems.append(f"{family.name}: its registry row names no configuration type, and README.md's family "
                        f"table does not say it has none; name the type, or write 'none' and why in the "
                        f"table's configuration column")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def rel(package, path):
    return os.path.relpath(path, os.path.dirname(os.path.abspath(package)))


def check(package, rows):
    problems = []
    stated = stated_configurations(package)
    folders = family_folders(rows)
    for row in rows:
        family = Family(row)
        check_cross_family_includes(package, family, folders, problems)
        if family.kind != "model":
            check_front_door(package, family, problems)
        if family.config == "-":
            check_stated_configuration(family, stated, problems)
        else:
            check_config(package, family, problems)
        check_manager(package, family, problems)
        check_hooks(package, family, problems)
        check_model_calls(package, family, problems)
    return problems


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check(argv[1], argv[2:])
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s); the family template is in DuzudAdeve/README.md")
        return 1
    print(f"{len(argv) - 2} families keep the template")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
