"""The programs a shell script starts: the words in command position, read the way the shell reads them.

Only the first word of a simple command counts (after assignments, and after the wrappers that run the
rest of their line: sudo, env, exec, timeout, taskset, ...), in every place a command can stand: after
`;`, `&`, `|`, `&&`, `||`, a newline, `(`, `$(`, backquotes, `<(`, the keywords that open a body, a case
pattern, and inside the strings that `sh -c`, `bash -c`, `trap` and `eval` run. Variable names,
arguments, quoted text and here-documents are data: a word there never names a program, whatever a
machine happens to have installed under that name. A function of the script that runs its arguments
("$@" after `shift N`) is followed to the program it is handed.

    commands(text) -> [(word, line)]
"""
import os
import re

BUILTINS = set("""
: . [ alias bg bind break builtin caller cd command compgen complete compopt continue declare dirs
disown echo enable eval exec exit export false fc fg getopts hash help history jobs kill let local
logout mapfile popd printf pushd pwd read readarray readonly return set shift shopt source suspend
test times trap true type typeset ulimit umask unalias unset wait
""".split())

# Keywords after which a command may follow at once, and those that close a compound command.
OPENERS = {"if", "then", "else", "elif", "while", "until", "do", "!", "{", "time"}
CLOSERS = {"fi", "done", "esac", "}"}

# wrapper -> (options that take a value, positional arguments before the command)
WRAPPERS = {
    "sudo": ({"-u", "-g", "-h", "-p", "-C", "-D", "-r", "-t", "-U", "-T", "--user", "--group"}, 0),
    "env": ({"-u", "--unset", "-C", "--chdir", "-S", "--split-string"}, 0),
    "timeout": ({"-s", "-k", "--signal", "--kill-after"}, 1),
    "nice": ({"-n", "--adjustment"}, 0),
    "ionice": ({"-c", "-n", "--class", "--classdata"}, 0),
    "taskset": (set(), 1),
    "nohup": (set(), 0),
    "setsid": (set(), 0),
    "stdbuf": ({"-i", "-o", "-e", "--input", "--output", "--error"}, 0),
    "time": ({"-f", "-o", "--format", "--output"}, 0),
    "xargs": ({"-I", "-n", "-P", "-d", "-E", "-L", "-s", "-a", "--max-args", "--max-procs", "--delimiter",
               "--arg-file", "--max-lines", "--max-chars", "--replace"}, 0),
    "chrt": (set(), 1),
    "flock": ({"-w", "--timeout", "-E", "--conflict-exit-code"}, 1),
    "dbus-run-session": ({"--config-file", "--dbus-daemon"}, 0),
    "test-session": (set(), 0),
}
SHELLS = {"sh", "bash", "dash"}
ASSIGNMENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=")
METACHARS = set("|&;()<> \t\n")


class Word:
    """One shell word: `text` is its value when it is plain text (quoting removed), else None."""

    def __init__(self, text, line, quoted, raw=""):
        self.text, self.line, self.quoted, self.raw = text, line, quoted, raw

    def __repr__(self):
        return f"Word({self.text!r})"


class Reader:
    def __init__(self, text, first_line=1):
        self.s, self.i, self.line = text, 0, first_line
        self.commands = []  # each: list of Word
        self.functions = {}  # name -> arguments it drops before running the rest, or None
        self.heredocs = []  # (delimiter, strip tabs) waiting for the next newline

    # --- characters -------------------------------------------------------------------------
    def peek(self, k=0):
        j = self.i + k
        return self.s[j] if j < len(self.s) else ""

    def advance(self, n=1):
        for _ in range(n):
            if self.i < len(self.s) and self.s[self.i] == "\n":
                self.line += 1
            self.i += 1

    def skip_blanks(self):
        while True:
            c = self.peek()
            if c in " \t":
                self.advance()
            elif c == "\\" and self.peek(1) == "\n":
                self.advance(2)
            elif c == "#":
                while self.peek() not in ("", "\n"):
                    self.advance()
            else:
                return

    def skip_heredocs(self):
        """Called just after a newline: the bodies of the here-documents started on that line."""
        for delimiter, strip in self.heredocs:
            while self.i < len(self.s):
                end = self.s.find("\n", self.i)
                end = len(self.s) if end < 0 else end
                row = self.s[self.i:end]
                self.advance(end - self.i + 1)
                if (row.lstrip("\t") if strip else row) == delimiter:
                    break
        self.heredocs = []

    # --- nested text ------------------------------------------------------------------------
    def nested(self, closing):
        """Commands inside $( ... ), <( ... ) or ( ... ): read in place, up to the closing character."""
        self.parse(closing)
        if self.peek() == closing:
            self.advance()

    def skip_balanced(self, opening, closing):
        depth = 1
        while self.i < len(self.s) and depth:
            c = self.peek()
            if c == "\\":
                self.advance(2)
                continue
            if c == "'":
                self.single_quoted()
                continue
            if c == '"':
                self.double_quoted()
                continue
            depth += (c == opening) - (c == closing)
            self.advance()

    def single_quoted(self):
        self.advance()
        start = self.i
        while self.peek() not in ("", "'"):
            self.advance()
        text = self.s[start:self.i]
        self.advance()
        return text

    def dollar(self):
        """After a `$`: a substitution's commands are read; returns False (the word is no plain text)."""
        self.advance()
        c = self.peek()
        if c == "(" and self.peek(1) == "(":
            self.advance(2)
            self.skip_balanced("(", ")")
            if self.peek() == ")":
                self.advance()
        elif c == "(":
            self.advance()
            self.nested(")")
        elif c == "{":
            self.advance()
            self.skip_balanced("{", "}")
        elif c == "'":
            self.single_quoted()
        else:
            while re.match(r"[\w@*#?$!-]", self.peek() or " "):
                special = not re.match(r"\w", self.peek())
                self.advance()
                if special:
                    break

    def backquoted(self):
        self.advance()
        start, line = self.i, self.line
        while self.peek() not in ("", "`"):
            self.advance(2 if self.peek() == "\\" else 1)
        inner = Reader(self.s[start:self.i].replace("\\`", "`"), line)
        inner.parse()
        self.adopt(inner)
        self.advance()

    def double_quoted(self):
        self.advance()
        out, plain = [], True
        while self.peek() not in ("", '"'):
            c = self.peek()
            if c == "\\":
                out.append(self.peek(1))
                self.advance(2)
            elif c == "$" and self.peek(1) not in ("", '"', " "):
                self.dollar()
                plain = False
            elif c == "`":
                self.backquoted()
                plain = False
            else:
                out.append(c)
                self.advance()
        self.advance()
        return "".join(out) if plain else None

    def adopt(self, other):
        self.commands += other.commands
        for name, dropped in other.functions.items():
            self.functions.setdefault(name, dropped)

    # --- words and operators ----------------------------------------------------------------
    def word(self):
        start, line, out, plain, quoted = self.i, self.line, [], True, False
        while True:
            c = self.peek()
            if c == "" or c in METACHARS:
                # an array assignment's list: name=( ... )
                if c == "(" and out and "".join(out).endswith("=") and ASSIGNMENT.match("".join(out)):
                    self.advance()
                    self.skip_balanced("(", ")")
                    plain = False
                    continue
                break
            if c == "\\":
                if self.peek(1) == "\n":
                    self.advance(2)
                    continue
                out.append(self.peek(1))
                self.advance(2)
            elif c == "'":
                out.append(self.single_quoted())
                quoted = True
            elif c == '"':
                text = self.double_quoted()
                quoted = True
                if text is None:
                    plain = False
                else:
                    out.append(text)
            elif c == "$":
                self.dollar()
                plain = False
            elif c == "`":
                self.backquoted()
                plain = False
            else:
                out.append(c)
                self.advance()
        return Word("".join(out) if plain else None, line, quoted, self.s[start:self.i])

    def operator(self):
        """The control or redirection operator at the cursor, consumed, or None."""
        for op in (";;&", ";;", ";&", "&&", "||", "|&", "<<<", "<<-", "<<", ">>", "&>>", "&>", "<&", ">&",
                   "<>", ">|", "<(", ">(", "|", "&", ";", "(", ")", "<", ">", "\n"):
            if self.s.startswith(op, self.i):
                self.advance(len(op))
                return op
        return None

    # --- commands ---------------------------------------------------------------------------
    def parse(self, closing=None):
        words = []  # the simple command being read
        state = "command"  # command | args | case-word | case-in | pattern | for | skip-test
        function_stack = []  # [name, brace depth at its body, shifts so far]
        brace_depth = 0
        pending_function = None

        def finish():
            nonlocal words
            if words:
                self.commands.append(words)
                for record in function_stack:
                    first = words[0].text
                    if first == "shift":
                        n = words[1].text if len(words) > 1 else "1"
                        record[2] = record[2] + int(n) if record[2] is not None and n and n.isdigit() else None
                    elif words[0].raw in ('"$@"', '"${@}"') and len(words) == 1:
                        # "$@" alone in command position: the function runs what it was handed
                        self.functions[record[0]] = record[2]
            words = []

        while self.i < len(self.s):
            self.skip_blanks()
            c = self.peek()
            if c == "":
                break
            if closing and c == closing and state not in ("pattern",):
                break
            # a digit string right before a redirection is its file descriptor
            m = re.match(r"\d+(?=[<>])", self.s[self.i:])
            if m:
                self.advance(len(m.group(0)))
                c = self.peek()
            op = self.operator() if c in METACHARS else None
            if op is not None:
                if op in ("<", ">", ">>", "<&", ">&", "&>", "&>>", "<>", ">|", "<<<"):
                    self.skip_blanks()
                    self.word()  # the target is data
                    continue
                if op in ("<<", "<<-"):
                    self.skip_blanks()
                    delimiter = self.word()
                    text = delimiter.text if delimiter.text is not None else ""
                    self.heredocs.append((text, op == "<<-"))
                    continue
                if op in ("<(", ">("):
                    self.nested(")")
                    continue
                if op == "(":
                    if state == "args" and len(words) == 1 and self.peek() == ")":
                        # name () { ... }: a function definition
                        self.advance()
                        pending_function = words[0].text
                        words = []
                        state = "command"
                        continue
                    if state == "pattern":
                        continue
                    if self.peek() == "(":
                        self.advance()
                        self.skip_balanced("(", ")")
                        if self.peek() == ")":
                            self.advance()
                        state = "args"
                        continue
                    finish()
                    self.nested(")")
                    state = "args"
                    continue
                if op == ")":
                    if state == "pattern":
                        state = "command"
                    continue
                if op == "\n":
                    finish()
                    self.skip_heredocs()
                    if state in ("args", "for", "skip-test"):
                        state = "command"
                    continue
                finish()
                if op in (";;", ";&", ";;&"):
                    state = "pattern"
                elif state in ("args", "for"):
                    state = "command"
                continue

            word = self.word()
            text = word.text
            if state == "skip-test":
                if text == "]]":
                    state = "args"
                continue
            if state == "for":
                continue
            if state == "case-word":
                state = "case-in"
                continue
            if state == "case-in":
                state = "pattern" if text == "in" else "case-in"
                continue
            if state == "pattern":
                if text == "esac":
                    state = "args"
                continue
            if state == "args":
                if not word.quoted and text in CLOSERS and not words:
                    continue
                words.append(word)
                continue
            # command position
            if not word.quoted and text in OPENERS:
                if text == "{":
                    brace_depth += 1
                    if pending_function:
                        function_stack.append([pending_function, brace_depth, 0])
                        self.functions.setdefault(pending_function, None)
                        pending_function = None
                continue
            if not word.quoted and text in CLOSERS:
                if text == "}":
                    if function_stack and function_stack[-1][1] == brace_depth:
                        function_stack.pop()
                    brace_depth -= 1
                state = "args"
                continue
            if not word.quoted and text == "case":
                state = "case-word"
                continue
            if not word.quoted and text in ("for", "select"):
                state = "for"
                continue
            if not word.quoted and text == "[[":
                state = "skip-test"
                continue
            if not word.quoted and text == "function":
                self.skip_blanks()
                pending_function = self.word().text
                continue
            if not words and ASSIGNMENT.match(word.raw):
                continue
            words.append(word)
            state = "args"
        finish()


def _run_string(text, line, found, functions):
    inner = Reader(text, line)
    inner.parse()
    functions = {**inner.functions, **functions}
    for words in inner.commands:
        _programs(words, found, functions)


def _programs(words, found, functions):
    i = 0
    while i < len(words):
        word = words[i]
        name = word.text
        if name is None:
            # a path of the project's own, "$root/scripts/test-session": only a wrapper matters here
            tail = re.search(r"/([\w.-]+)\"?$", word.raw)
            if not tail or tail.group(1) not in WRAPPERS:
                return
            name = tail.group(1)
        elif name == "":
            return
        elif ASSIGNMENT.match(word.raw):
            i += 1
            continue
        if name in functions:
            dropped = functions[name]
            if dropped is None:
                return
            i += 1 + dropped
            continue
        if name in ("exec", "command"):
            i += 1
            while i < len(words) and (words[i].text or "").startswith("-"):
                i += 2 if words[i].text == "-a" else 1
            continue
        if name in ("trap", "eval"):
            args = [w.text for w in words[i + 1:]]
            script = args[0] if name == "trap" and args else " ".join(a for a in args if a)
            if script:
                _run_string(script, word.line, found, functions)
            return
        if name in BUILTINS:
            return
        if word.text is not None:
            found.append((name, word.line))
        base = os.path.basename(name)
        if base in SHELLS:
            for j in range(i + 1, len(words) - 1):
                if words[j].text == "-c":
                    if words[j + 1].text:
                        _run_string(words[j + 1].text, words[j + 1].line, found, functions)
                    return
            return
        if base not in WRAPPERS:
            return
        takes_value, positional = WRAPPERS[base]
        i += 1
        while i < len(words):
            option = words[i].text
            if base == "env" and ASSIGNMENT.match(words[i].raw):
                i += 1
                continue
            if option is None:
                break
            if option == "--":
                i += 1
                break
            if option.startswith("-") and len(option) > 1:
                if base in ("taskset", "chrt") and option in ("-p", "--pid"):
                    return  # changes a running process
                if base == "taskset" and option in ("-c", "--cpu-list"):
                    i += 1
                    continue
                i += 2 if option.split("=", 1)[0] in takes_value and "=" not in option else 1
                continue
            break
        i += positional


def commands(text):
    """[(program word, line)] of a script's text, in the order they stand."""
    reader = Reader(text)
    reader.parse()
    found = []
    for words in reader.commands:
        _programs(words, found, reader.functions)
    return found
